#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "support/mcp_client.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A new user's first recording calls: `yelto mcp` in GPU ON mode in front of a model server.
TEST(RecordingMCPProcess, IndexesAsksAndWritesAGuide) {
    for (const char* tool : {"/usr/bin/ffmpeg", "/usr/bin/espeak-ng"})
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    test::TempDir scratch;
    const std::string dir = fs::canonical(scratch.path()).string();
    const std::string demo = dir + "/demo.mp4";
    const JSONValue spec = JSONValue::object(
        {{"out", demo},
         {"hold", 2.0},
         {"frames",
          JSONValue::array({JSONValue::object({{"text", "Settings"}}),
                            JSONValue::object({{"text", "Saved"}, {"paper", "black"}, {"ink", "white"}})})}});
    const auto made = test::runProcess(
        {"/usr/bin/python3", std::string(YELTO_SOURCE_DIR) + "/tests/media/make_video.py"}, *writeJSON(spec));
    ASSERT_EQ(made.status, 0) << made.err;

    test::StandInModelServer model;
    model.whenUserSays(
        "단계 초안",
        R"({"title":"설정 저장","steps":[{"action":"Settings를 누른다","narration":"설정을 엽니다."}]})");
    // The server starts in the recording's folder, as a user's client would start it there.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    test::MCPClient mcp(
        {{"YELTO_DATA_DIR", dir + "/data"}, {"YELTO_GPU", "1"}, {"YELTO_GPU_URL", model.url()}});
    fs::current_path(before);
    const auto text = [](const JSONValue& result) { return test::MCPClient::textOf(result); };

    EXPECT_EQ(text(mcp.call("video_index", {{"path", demo}})),
              "장면 2개를 색인했습니다(설명 2개). video_ask로 물어보세요.");
    const std::string answer =
        text(mcp.call("video_ask", {{"path", demo}, {"question", "저장은 언제?"}, {"k", 1}}));
    EXPECT_EQ(answer.rfind("echo: ", 0), 0u) << answer;
    EXPECT_NE(answer.find("\n\n근거 장면: 00:00:0"), std::string::npos) << answer;

    const std::string guide = text(mcp.call("tutorial_make", {{"path", "demo.mp4"}}));
    EXPECT_EQ(
        guide.rfind("1단계 설명서를 " + dir + "/demo.tutorial/README.md에 만들었습니다.\n\n# 설정 저장\n", 0),
        0u)
        << guide;
    EXPECT_EQ(test::readFile(dir + "/demo.tutorial/step-01.aiff").substr(0, 4), "FORM");
    EXPECT_TRUE(fs::exists(dir + "/demo.tutorial/frame-000020.png"));
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

}  // namespace
}  // namespace yelto
