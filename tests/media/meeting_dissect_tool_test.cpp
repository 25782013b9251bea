#include "media/meeting_dissect_tool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/output.h"
#include "platform/linux_audio_codec.h"
#include "platform/pocketsphinx_engine.h"
#include "support/ocr_fixtures.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGoForward = "/usr/share/pocketsphinx/test/data/goforward.raw";
constexpr const char* kReport =
    R"({"summary":"전진 계획","decisions":[],"action_items":[{"owner":"Kim","task":"go forward","due":null,"time":"00:01"}],)"
    R"("open_questions":["how far"],"topics":["travel"]})";

JSONValue::Object object(const JSONValue& value) { return *value.objectValue(); }

// A recogniser that hears one sentence in any file, or fails as told.
class FakeSpeech final : public SpeechEngine {
public:
    explicit FakeSpeech(std::optional<YeltoError> failure = std::nullopt) : failure_(std::move(failure)) {}
    std::vector<std::string> supportedLocales() const override { return {"en-US"}; }
    std::vector<RecognitionResult> recognize(const fs::path&, std::string_view) const override {
        ++calls;
        if (failure_) throw *failure_;
        return {{{" hello", AudioTimeRange{0.5, 0.3}}, {" team", AudioTimeRange{0.9, 0.3}}}};
    }
    bool authorize() const override { return false; }
    std::vector<PartialResult> listen(std::string_view, double) const override { return {}; }
    mutable std::atomic<int> calls{0};

private:
    std::optional<YeltoError> failure_;
};

class MeetingDissectToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    }

    // A slide held for the length of goforward.raw, with its speech as AAC, or the speech alone.
    std::string recording(const std::string& name, bool withSlide) {
        const std::string slide = dir_.file("slide.png");
        test::renderText(slide, 640, 360, {{"Quarterly Plan", 40, 120, 48}});
        const std::string out = dir_.file(name);
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y"};
        if (withSlide) argv.insert(argv.end(), {"-loop", "1", "-framerate", "5", "-i", slide});
        argv.insert(argv.end(), {"-f", "s16le", "-ar", "16000", "-ac", "1", "-i", kGoForward});
        if (withSlide) argv.insert(argv.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-shortest"});
        argv.insert(argv.end(), {"-c:a", "aac", out});
        const auto r = test::runProcess(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }

    static bool haveSpeech() {
        return fs::is_directory(std::string(PocketSphinxEngine::kDebianModel) + "/en-us") && fs::is_regular_file(kGoForward);
    }

    std::shared_ptr<const SpeechEngine> pocketSphinx() const {
        return std::make_shared<PocketSphinxEngine>(std::make_shared<LinuxAudioCodec>(), dir_.file("data"));
    }

    test::TempDir dir_;
};

TEST_F(MeetingDissectToolTest, TalkWithASlideEndToEnd) {
    if (!haveSpeech()) GTEST_SKIP() << "pocketsphinx-en-us or pocketsphinx-testdata is not installed";
    const std::string talk = recording("talk.mp4", true);
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({kReport});
    const MeetingDissectTool tool(backend, pocketSphinx());

    const MCPToolResult result = tool.call(object(JSONValue::object({{"path", talk}, {"language", "en-US"}})));
    EXPECT_EQ(result.content, "## 요약\n전진 계획\n\n## 할 일\n- [ ] Kim: go forward\n\n## 남은 쟁점\n- how far\n");
    ASSERT_EQ(backend->generateLog().size(), 1u);
    const std::string timeline = backend->generateLog()[0].content("user");
    EXPECT_NE(timeline.find("[00:00] (화면) Quarterly Plan"), std::string::npos) << timeline;
    EXPECT_NE(timeline.find("forward"), std::string::npos) << timeline;
    EXPECT_EQ(*result.structured->get("slides"), JSONValue(1));

    const MCPToolResult json =
        tool.call(object(JSONValue::object({{"path", talk}, {"language", "en-US"}, {"format", "json"}})));
    EXPECT_EQ(json.content.substr(0, 2), "{\n");
    EXPECT_EQ(json.structured, result.structured);

    // Debian ships no Korean model: the default language is refused after the file is found.
    const YeltoError korean = test::callError(tool, object(JSONValue::object({{"path", talk}})));
    EXPECT_EQ(korean.message(), "ko-KR 기기 안 음성 인식을 지원하지 않습니다.");
}

TEST_F(MeetingDissectToolTest, AudioOnlyGivesNoSlides) {
    if (!haveSpeech()) GTEST_SKIP() << "pocketsphinx-en-us or pocketsphinx-testdata is not installed";
    const std::string talk = recording("talk.m4a", false);
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({kReport});
    const MeetingDissectTool tool(backend, pocketSphinx());
    const MCPToolResult result = tool.call(object(JSONValue::object({{"path", talk}, {"language", "en-US"}})));
    EXPECT_EQ(*result.structured->get("slides"), JSONValue(0));
    const std::string timeline = backend->generateLog()[0].content("user");
    EXPECT_EQ(timeline.find("(화면)"), std::string::npos) << timeline;
    EXPECT_NE(timeline.find("forward"), std::string::npos) << timeline;
}

// The slide sampler's failures never reach the caller; the transcript's always do.
TEST_F(MeetingDissectToolTest, SlideFailuresAreSwallowedTranscriptFailuresAreNot) {
    const std::string talk = recording("talk.mp4", true);
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({kReport});
    const MeetingDissectTool tool(backend, std::make_shared<FakeSpeech>());
    for (const JSONValue& every : {JSONValue("3"), JSONValue(0), JSONValue(-1)}) {
        const MCPToolResult result = tool.call(
            object(JSONValue::object({{"path", talk}, {"language", "en-US"}, {"slide_every", every}})));
        EXPECT_EQ(*result.structured->get("slides"), JSONValue(0)) << Output::json(every);
        EXPECT_NE(backend->generateLog().back().content("user").find("hello team"), std::string::npos);
    }
    // A file that is no video: no slides, the transcript still read.
    const std::string text = dir_.write("notes.wav", "not audio at all");
    EXPECT_EQ(*tool.call(object(JSONValue::object({{"path", text}, {"language", "en-US"}})))
                   .structured->get("slides"),
              JSONValue(0));

    const std::size_t calls = backend->generateLog().size();
    const MeetingDissectTool failing(backend, std::make_shared<FakeSpeech>(YeltoError::failed("음성 파일을 열 수 없습니다: x")));
    EXPECT_EQ(test::callError(failing, object(JSONValue::object({{"path", talk}, {"language", "en-US"}, {"slide_every", 0.1}})))
                  .message(),
              "음성 파일을 열 수 없습니다: x");
    const YeltoError kind = test::callError(tool, object(JSONValue::object({{"path", talk}, {"language", 5}})));
    EXPECT_EQ(kind.kind(), YeltoError::Kind::Usage);
    EXPECT_EQ(kind.message(), "language는 문자열이어야 합니다.");
    EXPECT_EQ(backend->generateLog().size(), calls);
}

TEST_F(MeetingDissectToolTest, PathFirst) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    auto speech = std::make_shared<FakeSpeech>();
    const MeetingDissectTool tool(backend, speech);
    const YeltoError missing = test::callError(tool, object(JSONValue::object({{"language", 5}})));
    EXPECT_EQ(missing.kind(), YeltoError::Kind::Usage);
    EXPECT_EQ(missing.message(), "path가 필요합니다.");
    EXPECT_EQ(test::callError(tool, object(JSONValue::object({{"path", dir_.file("gone.mp4")}}))).message(),
              "파일이 없습니다: " + dir_.file("gone.mp4"));
    EXPECT_EQ(speech->calls.load(), 0);
    EXPECT_TRUE(backend->generateLog().empty());
}

}  // namespace
}  // namespace yelto
