#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_buffer.h"
#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "core/scoped_env.h"
#include "media/tutorial_make_tool.h"
#include "media/video_index_tool.h"
#include "platform/linux_audio_codec.h"
#include "readers/video_index.h"
#include "retrieval/moment_index.h"
#include "support/scripted_gpu_backend.h"
#include "support/speech_fakes.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

JSONValue::Object object(const JSONValue& value) { return *value.objectValue(); }

class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

class RecordingTools : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
        root_ = fs::canonical(dir_.path()).string();
        speech_->locales = {"en-US", "ko-KR"};
        speech_->results = {test::FakeSpeechEngine::utterance({"open", "the", "menu"}, 0.5, 1.5)};
    }

    // Screens of text, each held for `hold` seconds, every other one inverted so that each
    // differs from the one before.
    std::string video(const std::string& name, const std::vector<std::string>& screens, double hold) {
        JSONValue::Array frames;
        for (std::size_t i = 0; i < screens.size(); ++i)
            frames.push_back(
                i % 2 == 0 ? JSONValue::object({{"text", screens[i]}})
                           : JSONValue::object({{"text", screens[i]}, {"paper", "black"}, {"ink", "white"}}));
        const std::string out = root_ + "/" + name;
        const JSONValue spec = JSONValue::object(
            {{"out", out}, {"frames", JSONValue(frames)}, {"hold", hold}, {"width", 480}, {"height", 270}});
        const auto r = test::runProcess(
            {"/usr/bin/python3", std::string(YELTO_SOURCE_DIR) + "/tests/media/make_video.py"},
            *writeJSON(spec));
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }

    std::string audioOnly(const std::string& name) {
        const std::string out = root_ + "/" + name;
        const auto r = test::runProcess({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=2", "-c:a", "aac", out});
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }

    fs::path data() const { return root_ + "/data"; }
    std::vector<fs::path> indexFiles() const {
        std::vector<fs::path> out;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data() / "video-index", error))
            if (entry.path().extension() == ".json") out.push_back(entry.path());
        return out;
    }

    test::TempDir dir_;
    std::string root_;
    std::shared_ptr<test::ScriptedGPUBackend> backend_ = std::make_shared<test::ScriptedGPUBackend>();
    std::shared_ptr<test::FakeSpeechEngine> speech_ = std::make_shared<test::FakeSpeechEngine>();
};

// --- video_index ---

TEST_F(RecordingTools, IndexesScenesWithCaptionsAndRebuildsOnTheSecondRun) {
    const std::string v = video("talk.mp4", {"Quarterly Plan", "Budget 2027", "Questions"}, 2.0);
    backend_->replyToSee("a slide");
    const VideoIndexTool tool(backend_, speech_, data());

    EXPECT_EQ(tool.call(object(JSONValue::object({{"path", v}}))).content,
              "장면 3개를 색인했습니다(설명 3개). video_ask로 물어보세요.");
    const fs::path file = VideoIndex::indexFile(v, data());
    auto stored = MomentIndex::Stored::decode(test::readFile(file));
    ASSERT_EQ(stored.moments.size(), 3u);
    EXPECT_EQ(stored.vectors.size(), 3u);
    EXPECT_EQ(stored.moments[0].source, v);
    EXPECT_NE(stored.moments[0].text.find("Quarterly"), std::string::npos) << stored.moments[0].text;
    EXPECT_NE(stored.moments[0].text.find("open the menu"), std::string::npos) << stored.moments[0].text;
    EXPECT_EQ(stored.moments[1].caption, "a slide");
    fs::path frames = file;
    frames.replace_extension();
    EXPECT_TRUE(fs::exists(frames / "frame-000020.png"));
    ASSERT_EQ(speech_->asked.size(), 1u);
    EXPECT_EQ(speech_->asked[0], "ko-KR");

    // Captions off: none asked for, every scene still embedded; the earlier scenes are gone.
    const std::size_t sees = backend_->seeLog().size();
    EXPECT_EQ(tool.call(object(JSONValue::object({{"path", v}, {"captions", false}, {"every", 3}}))).content,
              "장면 2개를 색인했습니다(설명 0개). video_ask로 물어보세요.");
    EXPECT_EQ(backend_->seeLog().size(), sees);
    stored = MomentIndex::Stored::decode(test::readFile(file));
    ASSERT_EQ(stored.moments.size(), 2u);
    EXPECT_EQ(stored.vectors.size(), 2u);
    EXPECT_FALSE(stored.moments[0].caption);
    EXPECT_EQ(indexFiles().size(), 1u);
}

// "~" is expanded before hashing; a relative path is hashed as given, so it names another file.
TEST_F(RecordingTools, HomeFormSharesTheIndexRelativeFormDoesNot) {
    const std::string v = video("a.mp4", {"Hello"}, 1.0);
    const VideoIndexTool tool(backend_, speech_, data());
    test::ScopedEnv home;
    home.set("HOME", root_);
    tool.call(object(JSONValue::object({{"path", "~/a.mp4"}, {"captions", false}})));
    tool.call(object(JSONValue::object({{"path", v}, {"captions", false}})));
    ASSERT_EQ(indexFiles().size(), 1u);
    EXPECT_EQ(indexFiles()[0], VideoIndex::indexFile("~/a.mp4", data()));
    // The second run's scenes name the path as it was passed.
    EXPECT_EQ(MomentIndex::Stored::decode(test::readFile(indexFiles()[0])).moments[0].source, v);
    {
        const ScopedCwd cwd(root_);
        EXPECT_EQ(tool.call(object(JSONValue::object({{"path", "a.mp4"}, {"captions", false}}))).content,
                  "장면 1개를 색인했습니다(설명 0개). video_ask로 물어보세요.");
    }
    EXPECT_EQ(indexFiles().size(), 2u);
    EXPECT_TRUE(fs::exists(VideoIndex::indexFile("a.mp4", data())));
}

TEST_F(RecordingTools, SpeechAloneAndSpeechFailures) {
    const VideoIndexTool tool(backend_, speech_, data());
    // No video track: one scene from the speech.
    const std::string a = audioOnly("voice.m4a");
    EXPECT_EQ(tool.call(object(JSONValue::object({{"path", a}}))).content,
              "장면 1개를 색인했습니다(설명 0개). video_ask로 물어보세요.");
    EXPECT_EQ(MomentIndex::Stored::decode(test::readFile(VideoIndex::indexFile(a, data()))).moments[0].text,
              "말: open the menu");

    // A recogniser that fails (or a language it lacks) leaves the scenes without speech.
    const std::string v = video("v.mp4", {"Screen One"}, 1.0);
    speech_->failure = YeltoError::failed("음성 파일을 열 수 없습니다: x");
    EXPECT_EQ(tool.call(object(JSONValue::object({{"path", v}, {"captions", false}}))).content,
              "장면 1개를 색인했습니다(설명 0개). video_ask로 물어보세요.");
    speech_->failure.reset();
    tool.call(object(JSONValue::object({{"path", v}, {"captions", false}, {"language", "xx-YY"}})));
    const std::string text =
        MomentIndex::Stored::decode(test::readFile(VideoIndex::indexFile(v, data()))).moments[0].text;
    EXPECT_EQ(text.find("말:"), std::string::npos) << text;
}

TEST_F(RecordingTools, IndexErrorsPassOnUnchanged) {
    const VideoIndexTool tool(backend_, speech_, data());
    EXPECT_EQ(test::callError(tool, {}).message(), "path가 필요합니다.");
    const YeltoError kind =
        test::callError(tool, object(JSONValue::object({{"path", "x.mp4"}, {"every", "2"}})));
    EXPECT_EQ(kind.kind(), YeltoError::Kind::Usage);
    EXPECT_EQ(kind.message(), "every는 숫자여야 합니다.");

    const std::string v = video("v.mp4", {"Screen One"}, 1.0);
    EXPECT_EQ(test::callError(tool, object(JSONValue::object({{"path", v}, {"every", 0}}))).message(),
              "every는 0보다 커야 합니다.");
    // A failed digest leaves the scenes stored without vectors.
    backend_->onEmbed([](const std::vector<std::string>&) -> std::vector<std::vector<float>> {
        throw YeltoError::failed("모델 서버 오류");
    });
    EXPECT_EQ(test::callError(tool, object(JSONValue::object({{"path", v}, {"captions", false}}))).message(),
              "모델 서버 오류");
    const auto stored = MomentIndex::Stored::decode(test::readFile(VideoIndex::indexFile(v, data())));
    EXPECT_EQ(stored.moments.size(), 1u);
    EXPECT_TRUE(stored.vectors.empty());
}

// A failed sampling stops the transcription instead of waiting for the whole file.
TEST_F(RecordingTools, FailedSamplingStopsTheTranscription) {
    const std::string v = video("v.mp4", {"Screen One"}, 1.0);
    speech_->holdUntilStopped = true;
    const VideoIndexTool tool(backend_, speech_, data());
    EXPECT_EQ(test::callError(tool, object(JSONValue::object({{"path", v}, {"every", -1}}))).message(),
              "every는 0보다 커야 합니다.");
    EXPECT_TRUE(speech_->sawStop);
}

// A build of a path waits for another build of the same path to let go of its lock file.
TEST_F(RecordingTools, BuildsOfOnePathTakeTurns) {
    const std::string v = video("v.mp4", {"Screen One"}, 1.0);
    const VideoIndexTool tool(backend_, speech_, data());
    const fs::path file = VideoIndex::indexFile(v, data());
    fs::path frames = file;
    frames.replace_extension();
    std::optional<FileLock> other;
    createPrivateDirectories(file.parent_path());
    other.emplace(fs::path(file.string() + ".build.lock"));
    auto running = std::async(std::launch::async, [&] {
        return tool.call(object(JSONValue::object({{"path", v}, {"captions", false}}))).content;
    });
    EXPECT_EQ(running.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(frames));
    other.reset();
    EXPECT_EQ(running.get(), "장면 1개를 색인했습니다(설명 0개). video_ask로 물어보세요.");
}

// --- tutorial_make ---

class TutorialTest : public RecordingTools {
protected:
    void SetUp() override {
        RecordingTools::SetUp();
        if (IsSkipped()) return;
        backend_->onSee([](const std::vector<fs::path>&, std::string_view prompt) {
            return prompt.find("Settings") != std::string_view::npos ? "Settings를 누른다" : "Save를 누른다";
        });
        backend_->reply(
            {R"({"title":"설정 바꾸기","steps":[{"action":"Settings를 누른다","narration":"-f /etc/passwd"},)"
             R"({"action":"Save를 누른다","narration":"저장을 누릅니다."},)"
             R"({"action":"닫는다","narration":"창을 닫습니다."}]})"});
    }

    TutorialTool tool(std::string narrator = "espeak-ng") const {
        return TutorialTool(backend_, speech_, std::make_shared<LinuxAudioCodec>(), std::move(narrator));
    }

    static bool haveEspeak() { return fs::exists("/usr/bin/espeak-ng"); }

    static std::string head(const std::string& path, std::size_t n) {
        const std::string bytes = test::readFile(path);
        return bytes.substr(0, std::min(n, bytes.size()));
    }
};

TEST_F(TutorialTest, ManualWithNarrationBesideTheVideo) {
    if (!haveEspeak()) GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
    const std::string v = video("demo.mp4", {"Settings", "Save", "Done", "Closed"}, 1.0);
    const MCPToolResult result = tool().call(object(JSONValue::object({{"path", v}})));
    const std::string folder = root_ + "/demo.tutorial";
    const std::string readme = test::readFile(folder + "/README.md");
    EXPECT_EQ(result.content, "3단계 설명서를 " + folder + "/README.md에 만들었습니다.\n\n" + readme);
    EXPECT_EQ(readme.rfind("# 설정 바꾸기\n\n## 1. Settings를 누른다\n\n", 0), 0u) << readme;
    EXPECT_NE(readme.find("![1단계](frame-000000.png)"), std::string::npos) << readme;
    EXPECT_FALSE(result.isError);
    ASSERT_TRUE(result.structured);
    EXPECT_EQ(*result.structured->get("title"), JSONValue("설정 바꾸기"));
    EXPECT_EQ(*result.structured->get("markdown"), JSONValue(readme));
    ASSERT_EQ(speech_->asked.size(), 1u);
    EXPECT_EQ(speech_->asked[0], "ko-KR");

    for (const char* step : {"/step-01.aiff", "/step-02.aiff", "/step-03.aiff"}) {
        EXPECT_EQ(head(folder + step, 4), "FORM") << step;
        EXPECT_EQ(test::readFile(folder + step).substr(8, 4), "AIFC") << step;
    }
    EXPECT_FALSE(fs::exists(folder + "/step-04.aiff"));

    // "-f /etc/passwd" was spoken as text: exactly what espeak-ng makes of it on standard input.
    const std::string reference = root_ + "/reference.wav";
    const auto spoken =
        test::runProcess({"/usr/bin/espeak-ng", "-v", "ko", "-w", reference, "--stdin"}, "-f /etc/passwd");
    ASSERT_EQ(spoken.status, 0) << spoken.err;
    const LinuxAudioCodec codec;
    const AudioBuffer expected = codec.read(reference);
    const AudioBuffer written = codec.read(folder + "/step-01.aiff");
    EXPECT_EQ(written.frameCount(), expected.frameCount());
    EXPECT_LT(static_cast<double>(written.frameCount()) / written.sampleRate, 5.0);
}

// The narrator's argv never holds the text, its status is ignored, and a step it makes no audio
// for gets no file (never the audio of the step before).
TEST_F(TutorialTest, NarratorGetsTheTextOnStandardInput) {
    const std::string tone = root_ + "/tone.wav";
    WAVCodec().write(AudioBuffer{16000, {std::vector<float>(1600, 0.25f)}}, tone);
    const std::string log = root_ + "/narrator.log";
    const std::string narrator = dir_.write("narrator.sh",
                                            "#!/bin/sh\n"
                                            "printf '%s|' \"$@\" >> " +
                                                log +
                                                "\n"
                                                "text=$(cat)\n"
                                                "printf '<%s>\\n' \"$text\" >> " +
                                                log +
                                                "\n"
                                                "case \"$text\" in *저장*) exit 3;; esac\n"
                                                "cp " +
                                                tone +
                                                " \"$4\"\n"
                                                "exit 1\n");
    fs::permissions(narrator, fs::perms::owner_all);
    const std::string v = video("demo.mp4", {"Settings", "Save", "Done", "Closed"}, 1.0);
    tool(narrator).call(object(JSONValue::object({{"path", v}})));

    const std::string folder = root_ + "/demo.tutorial";
    EXPECT_EQ(LinuxAudioCodec().read(folder + "/step-01.aiff").frameCount(), 1600u);
    EXPECT_FALSE(fs::exists(folder + "/step-02.aiff"));
    EXPECT_TRUE(fs::exists(folder + "/step-03.aiff"));
    const std::string calls = test::readFile(log);
    EXPECT_EQ(calls.rfind("-v|ko|-w|", 0), 0u) << calls;
    EXPECT_NE(calls.find("|--stdin|<-f /etc/passwd>\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("<저장을 누릅니다.>\n"), std::string::npos) << calls;
}

TEST_F(TutorialTest, NarrationOffAndNoNarrator) {
    const std::string v = video("demo.mp4", {"Settings", "Save"}, 1.0);
    test::ScopedEnv home;
    home.set("HOME", root_);
    const MCPToolResult result =
        tool().call(object(JSONValue::object({{"path", v}, {"output_dir", "~/out"}, {"narration", false}})));
    EXPECT_EQ(result.content.substr(0, result.content.find('\n')),
              "1단계 설명서를 " + root_ + "/out/README.md에 만들었습니다.");
    EXPECT_TRUE(fs::exists(root_ + "/out/README.md"));
    EXPECT_FALSE(fs::exists(root_ + "/out/step-01.aiff"));
    EXPECT_FALSE(fs::exists(root_ + "/demo.tutorial"));

    // Without the program the failure names the fix before any work, and nothing is written.
    const YeltoError missing =
        test::callError(tool(root_ + "/no-such/espeak-ng"), object(JSONValue::object({{"path", v}})));
    EXPECT_EQ(missing.message(), TutorialTool::kNoNarrator);
    EXPECT_FALSE(fs::exists(root_ + "/demo.tutorial"));
}

// A second run into the same folder is refused unless the call says overwrite, which keeps the
// earlier page as README.md.bak; a link in the folder is never written through, and a relative
// output_dir stays beside the video.
TEST_F(TutorialTest, ReplacesItsOutputsOnlyWhenAskedAndNeverThroughALink) {
    const std::string v = video("demo.mp4", {"Settings", "Save"}, 1.0);
    const JSONValue::Object args = object(JSONValue::object({{"path", v}, {"narration", false}}));
    JSONValue::Object again = args;
    again["overwrite"] = true;
    const std::string folder = root_ + "/demo.tutorial";
    tool().call(args);
    const std::string first = test::readFile(folder + "/README.md");
    dir_.write("demo.tutorial/README.md", "my own notes");
    EXPECT_EQ(test::callError(tool(), args).message(), folder + "/README.md: File exists");
    EXPECT_EQ(test::readFile(folder + "/README.md"), "my own notes");
    EXPECT_FALSE(fs::exists(folder + "/README.md.bak"));
    tool().call(again);
    EXPECT_EQ(test::readFile(folder + "/README.md.bak"), "my own notes");
    EXPECT_EQ(test::readFile(folder + "/README.md"), first);

    // A picture of the user's in the folder is never replaced without consent, and the page is
    // not written either.
    const std::string mine = dir_.write("mine/frame-000000.png", "my picture");
    EXPECT_EQ(test::callError(tool(), object(JSONValue::object({{"path", v}, {"narration", false},
                                                                  {"output_dir", root_ + "/mine"}})))
                  .message(),
              mine + ": File exists");
    EXPECT_EQ(test::readFile(mine), "my picture");
    EXPECT_FALSE(fs::exists(root_ + "/mine/README.md"));

    const std::string victim = dir_.write("victim.txt", "IMPORTANT");
    fs::remove(folder + "/README.md");
    fs::create_symlink(victim, folder + "/README.md");
    EXPECT_EQ(test::callError(tool(), again).message(), "출력 경로가 링크입니다: " + folder + "/README.md");
    EXPECT_EQ(test::readFile(victim), "IMPORTANT");
    EXPECT_TRUE(fs::is_symlink(folder + "/README.md"));

    EXPECT_EQ(test::callError(tool(), object(JSONValue::object({{"path", v}, {"output_dir", "../up"}}))).kind(),
              YeltoError::Kind::Usage);
    EXPECT_FALSE(fs::exists(fs::path(root_).parent_path() / "up"));
    tool().call(object(JSONValue::object({{"path", v}, {"narration", false}, {"output_dir", "guide"}})));
    EXPECT_TRUE(fs::exists(root_ + "/guide/README.md"));
    EXPECT_TRUE(fs::exists(root_ + "/guide/frame-000000.png"));
}

TEST_F(TutorialTest, TutorialErrors) {
    const TutorialTool t = tool();
    EXPECT_EQ(test::callError(t, {}).message(), "path가 필요합니다.");
    // No video track: nothing to describe, no folder made.
    const std::string a = audioOnly("voice.m4a");
    const YeltoError none = test::callError(t, object(JSONValue::object({{"path", a}})));
    EXPECT_EQ(none.kind(), YeltoError::Kind::Usage);
    EXPECT_EQ(none.message(), "화면이 바뀐 장면이 없습니다.");
    EXPECT_FALSE(fs::exists(root_ + "/voice.tutorial"));
    // A wrong argument fails the call before anything is written.
    const std::string v = video("demo.mp4", {"Settings", "Save"}, 1.0);
    EXPECT_EQ(test::callError(t, object(JSONValue::object({{"path", v}, {"narration", "yes"}}))).message(),
              "narration은 true/false여야 합니다.");
    EXPECT_FALSE(fs::exists(root_ + "/demo.tutorial"));
    // Model failures pass on.
    backend_->onSee([](const std::vector<fs::path>&, std::string_view) -> std::string {
        throw YeltoError::failed("모델 서버에 연결할 수 없습니다");
    });
    EXPECT_EQ(test::callError(t, object(JSONValue::object({{"path", v}}))).message(),
              "모델 서버에 연결할 수 없습니다");
    EXPECT_FALSE(fs::exists(root_ + "/demo.tutorial"));
}

}  // namespace
}  // namespace yelto
