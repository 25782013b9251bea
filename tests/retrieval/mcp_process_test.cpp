#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

// A new user's first calls: `yelto mcp` in GPU ON mode in front of a model server.
TEST(RetrievalMCPProcess, IndexesSearchesDigestsAndResearchesThroughTheServer) {
    test::StandInModelServer model;
    model.whenUserSays("인용문", "## 요약\n15일 [rules/vacation.md:1]\n## 근거\n추측 [rules/x.md:3]\n## 빈틈\n없음");
    test::TempDir notes, fresh, data;
    notes.write("rules/vacation.md", "휴가 규정 휴가는 15일");
    notes.write("build.md", "빌드 방법");
    fresh.write("rules/vacation.md", "휴가는 15일");
    test::ChildProcess mcp({test::yeltoBinary(), "mcp", "--no-warmup"},
                           {{"YELTO_DATA_DIR", data.path()}, {"YELTO_GPU", "1"}, {"YELTO_GPU_URL", model.url()}});
    int id = 0;
    const auto call = [&](const std::string& tool, JSONValue::Object arguments) {
        const JSONValue request = JSONValue::object(
            {{"jsonrpc", "2.0"},
             {"id", ++id},
             {"method", "tools/call"},
             {"params", JSONValue::object({{"name", tool}, {"arguments", JSONValue(std::move(arguments))}})}});
        mcp.write(*writeJSON(request) + "\n");
        const auto line = mcp.readLine(120s);
        EXPECT_TRUE(line) << mcp.errors();
        const auto reply = parseJSON(line.value_or(""));
        EXPECT_TRUE(reply) << line.value_or("");
        const JSONValue* text = reply ? reply->get("result") : nullptr;
        text = text ? text->get("content") : nullptr;
        return text && text->arrayValue() ? *text->arrayValue()->at(0).get("text")->stringValue() : std::string();
    };
    EXPECT_EQ(call("deep_index", {{"path", notes.path()}}), "파일 추가 2 · 갱신 0 · 삭제 0 · 유지 0 · 총 2구간");
    EXPECT_EQ(call("deep_index", {{"path", notes.path()}}), "파일 추가 0 · 갱신 0 · 삭제 0 · 유지 2 · 총 2구간");
    const std::string root = std::filesystem::canonical(notes.path()).string();
    EXPECT_TRUE(call("deep_search", {{"path", notes.path()}, {"query", "휴가 규정"}, {"k", 5}})
                    .starts_with(root + "/rules/vacation.md:1-1 · 유사도 "));
    EXPECT_NE(call("long_digest", {{"path", notes.path()}, {"question", "빌드는?"}, {"format", "json"}})
                  .find("\"sources\": [\n    \"build.md:1-1\""),
              std::string::npos);
    const std::string report = call("deep_research", {{"root", fresh.path()}, {"question", "휴가는 며칠?"}});
    EXPECT_NE(report.find("⚠️ 출처 미확인 · 추측 [rules/x.md:3]"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("\n\n읽은 구간 1개 · 출처 미확인 1건")) << report;
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

}  // namespace
}  // namespace yelto
