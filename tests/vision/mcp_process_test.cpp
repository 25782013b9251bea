#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "core/json.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

// `yelto mcp` as a new user meets best_cut and photo_search, with an empty data directory.
TEST(VisionMCPProcess, DoneWhenCases) {
    test::TempDir data, home;
    test::ChildProcess mcp({test::yeltoBinary(), "mcp", "--no-warmup"},
                           {{"YELTO_DATA_DIR", data.path()}, {"HOME", home.path()}});
    int id = 0;
    const auto call = [&](const std::string& tool, const std::string& arguments) {
        mcp.write(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                  R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments + "}}\n");
        const auto line = mcp.readLine(60s);
        EXPECT_TRUE(line) << mcp.errors();
        const auto reply = parseJSON(line.value_or(""));
        const JSONValue* content = reply ? reply->get("result") : nullptr;
        content = content ? content->get("content") : nullptr;
        return content && content->arrayValue() ? *content->arrayValue()->at(0).get("text")->stringValue()
                                                : line.value_or("");
    };
    const std::string photos =
        R"({"photos":[{"id":"a","width":4000,"height":3000,"date":"2025-07-01T10:00:00Z","sharpness":0.9},)"
        R"({"id":"b","width":4000,"height":3000,"date":"2025-07-01T10:00:02Z","sharpness":0.2}]})";
    EXPECT_EQ(call("best_cut", photos), "총 2장 · 1묶음 · 보관 1장 · 제외 1장\n베스트컷 a · 제외 b(흔들림)");
    std::string spaced = photos;
    spaced.replace(spaced.find("2025-07-01T10:00:02Z"), 20, "2025-07-01 10:00:02");
    EXPECT_EQ(call("best_cut", spaced), "b 사진의 date는 ISO 8601이어야 합니다.");

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string year = std::to_string(local.tm_year + 1900 - 1);
    EXPECT_EQ(call("photo_search", R"({"query":"작년 여름 바다","photos":[{"id":"p1","path":"/p/1.jpg","date":")" + year +
                                       R"(-07-10T10:00:00","labels":[{"label":"beach","confidence":0.9}]}]})"),
              "사진 1장\n/p/1.jpg  (beach, 날짜)");
    EXPECT_EQ(call("photo_search", R"({"query":"바다"})"),
              "색인한 사진이 없습니다. 이 컴퓨터에서 photo_index로 폴더를 먼저 색인하세요.");
}

}  // namespace
}  // namespace yelto
