#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/json.h"
#include "ocr/picture.h"
#include "platform/image_source.h"
#include "readers/time_machine.h"
#include "readers/video_index.h"
#include "support/mcp_client.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Moment capture(double time, std::string label, std::string app, std::string window, std::string text,
               std::optional<std::string> image = std::nullopt) {
    return Moment{"screen", time, std::move(label), std::move(app), std::move(window), std::move(text), std::nullopt, std::move(image)};
}

// A new user's calls to `yelto mcp` in GPU ON mode in front of a model server.
TEST(HistoryMCPProcess, TimeMachineVideoAndBigEye) {
    test::StandInModelServer model;
    model.whenUserSays("질문: 노란 배너", "견적서 금액은 330,000원입니다 [2025-03-04 14:05]");
    model.whenUserSays("질문: 매출은?", "3억 원 [00:12:30]");
    model.whenUserSays("작업: ", "합친 글");
    test::TempDir data, home, tmp;
    test::MCPClient mcp({{"YELTO_DATA_DIR", data.path()}, {"YELTO_GPU", "1"}, {"YELTO_GPU_URL", model.url()},
                         {"HOME", home.path()}, {"TMPDIR", tmp.path()}});
    const auto text = [&](const std::string& tool, JSONValue::Object arguments) {
        return test::MCPClient::textOf(mcp.call(tool, std::move(arguments)));
    };

    EXPECT_EQ(text("timemachine_search", {{"query", "노란 배너 견적서 금액"}}),
              "타임머신 기록이 없습니다. `yelto timemachine record`로 기록을 시작하세요.\n\n근거:\n");

    // What the recorder leaves: two days of two captures, one with its image.
    const std::string shot = data.write("timemachine/2025-03-04/140500.png", "png");
    TimeMachine::index("2025-03-03", nullptr, data.path())
        .add({capture(1741000000, "2025-03-03 10:00", "Terminal", "빌드", "make test"),
              capture(1741000060, "2025-03-03 10:01", "Terminal", "빌드", "ctest")});
    TimeMachine::index("2025-03-04", nullptr, data.path())
        .add({capture(1741100000, "2025-03-04 14:05", "Mail", "견적서", "합계 330,000원", shot),
              capture(1741100060, "2025-03-04 14:06", "Safari", "뉴스", "오늘의 날씨")});
    EXPECT_EQ(text("timemachine_digest", {{"days", 2}}), "2025-03-04: 설명 1개, 임베딩 2개\n2025-03-03: 설명 0개, 임베딩 2개");
    ASSERT_EQ(model.requestsTo("see").size(), 1u);
    const std::string found = text("timemachine_search", {{"query", "노란 배너 견적서 금액"}});
    EXPECT_EQ(found.rfind("견적서 금액은 330,000원입니다 [2025-03-04 14:05]\n\n근거:\n- [2025-03-04 14:05] Mail 견적서\n- [", 0), 0u) << found;

    // A video indexed under ~/talk.mp4.
    MomentIndex(nullptr, VideoIndex::indexFile(home.path() + "/talk.mp4", data.path()))
        .add(VideoIndex::moments("~/talk.mp4", {{0, "목차"}, {750, "매출은? 3억"}}, {}, 1000));
    const std::string answered = text("video_ask", {{"path", "~/talk.mp4"}, {"question", "매출은?"}});
    EXPECT_EQ(answered, "3억 원 [00:12:30]\n\n근거 장면: 00:12:30, 00:00:00");
    EXPECT_EQ(text("video_ask", {{"path", "~/other.mp4"}, {"question", "매출은?"}}), "먼저 video_index로 이 영상을 색인하세요.");

    // A 5000 × 3000 screenshot read in six tiles, then from the cache.
    const std::string wide = data.file("wide.png");
    ImageSource::savePNG(Picture::blank(5000, 3000), wide);
    model.http().clearLog();
    const JSONValue first = mcp.call("big_eye", {{"path", wide}, {"mode", "text"}, {"format", "json"}});
    const JSONValue* result = first.get("structuredContent");
    ASSERT_TRUE(result) << test::MCPClient::textOf(first);
    EXPECT_EQ(*result->get("tiles"), JSONValue(6));
    EXPECT_EQ(*result->get("cached"), JSONValue(false));
    EXPECT_EQ(*result->get("text"), JSONValue("합친 글"));
    const auto sees = model.requestsTo("see");
    ASSERT_EQ(sees.size(), 6u);
    for (const auto& s : sees) EXPECT_EQ(*s.json().get("max_tokens"), JSONValue(1536)) << s.json().get("max_tokens");
    EXPECT_EQ(model.requestsTo("generate").size(), 1u);
    EXPECT_NE(model.requestsTo("generate")[0].lastUserMessage().find("[조각 6/6]"), std::string::npos);
    model.http().clearLog();
    const JSONValue again = mcp.call("big_eye", {{"path", wide}, {"mode", "text"}, {"format", "json"}});
    EXPECT_EQ(*again.get("structuredContent")->get("cached"), JSONValue(true));
    EXPECT_EQ(*again.get("structuredContent")->get("tiles"), JSONValue(0));
    EXPECT_EQ(model.requestCount(), 0u);
    EXPECT_TRUE(fs::is_empty(tmp.path()));

    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

}  // namespace
}  // namespace yelto
