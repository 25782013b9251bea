#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/json.h"
#include "media/tutorial_make_tool.h"
#include "media/video_index_tool.h"
#include "platform/linux_audio_codec.h"
#include "readers/video_ask_tool.h"
#include "support/golden_calls.h"
#include "support/scripted_gpu_backend.h"
#include "support/speech_fakes.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

void makeVideo(const std::string& out, const JSONValue::Array& screens) {
    // The second screen inverted, so the two hash far apart.
    JSONValue::Array frames;
    for (std::size_t i = 0; i < screens.size(); ++i)
        frames.push_back(
            i % 2 == 0 ? JSONValue::object({{"text", screens[i]}})
                       : JSONValue::object({{"text", screens[i]}, {"paper", "black"}, {"ink", "white"}}));
    const JSONValue spec = JSONValue::object(
        {{"out", out}, {"frames", JSONValue(frames)}, {"hold", 2.0}, {"width", 480}, {"height", 270}});
    const auto r = test::runProcess(
        {"/usr/bin/python3", std::string(YELTO_SOURCE_DIR) + "/tests/media/make_video.py"}, *writeJSON(spec));
    ASSERT_EQ(r.status, 0) << r.err;
}

// video_index then video_ask over one recording, and tutorial_make over another, the model and
// the recogniser scripted.
TEST(RecordingGoldenCalls, File) {
    for (const char* tool : {"/usr/bin/ffmpeg", "/usr/bin/espeak-ng"})
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    test::TempDir scratch;
    const std::string dir = fs::canonical(scratch.path()).string();
    makeVideo(dir + "/talk.mp4", {"Quarterly Plan", "Budget 2027"});
    makeVideo(dir + "/demo.mp4", {"Settings", "Saved"});

    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyToSee("설정 화면");
    backend->replyWhenUserSays("예산", {"예산 장면은 00:00:02에 나옵니다."});
    backend->replyWhenUserSays(
        "단계 초안",
        {R"({"title":"설정 저장","steps":[{"action":"Settings를 누른다","narration":"설정을 엽니다."}]})"});
    auto speech = std::make_shared<test::FakeSpeechEngine>();
    speech->locales = {"en-US", "ko-KR"};
    speech->results = {test::FakeSpeechEngine::utterance({"budget", "talk"}, 2.5, 3.5)};
    ToolList tools = {std::make_shared<VideoIndexTool>(backend, speech, dir + "/data"),
                      std::make_shared<VideoAskTool>(backend, dir + "/data"),
                      std::make_shared<TutorialTool>(backend, speech, std::make_shared<LinuxAudioCodec>())};
    test::GoldenCalls::run(test::goldenCallsFile("media", "recording_calls"), std::move(tools),
                           {{"dir", dir}});
    EXPECT_EQ(test::readFile(dir + "/demo.tutorial/step-01.aiff").substr(0, 4), "FORM");
}

}  // namespace
}  // namespace yelto
