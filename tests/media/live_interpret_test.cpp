#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_buffer.h"
#include "core/error.h"
#include "core/json.h"
#include "media/live_interpret_tool.h"
#include "media/local_subtitle_translator.h"
#include "model/on_device_model.h"
#include "platform/pocketsphinx_engine.h"
#include "speech/live_subtitle_tool.h"
#include "support/golden_calls.h"
#include "support/scripted_gpu_backend.h"
#include "support/speech_fakes.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

constexpr const char* kGoForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

JSONValue::Object args(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return JSONValue::Object(members);
}

JSONValue::Object replayArgs(const std::vector<PartialResult>& partials, const char* format) {
    JSONValue::Array items;
    for (const auto& p : partials)
        items.emplace_back(JSONValue::Object{{"t", p.t}, {"text", p.text}, {"final", p.final}});
    return {{"partials", std::move(items)}, {"format", std::string(format)}};
}

// Two sentences, each ended by a final result.
const std::vector<PartialResult> kTwoLines = {{0.4, "good", false},         {0.8, "good morning", false},
                                              {1.0, "good morning.", true}, {3.2, "see", false},
                                              {3.6, "see you", false},      {4.0, "see you later.", true}};

struct LiveFixture : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<test::FakeSpeechEngine> engine = std::make_shared<test::FakeSpeechEngine>();
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();

    LiveFixture() {
        engine->allowed = true;
        engine->partials = kTwoLines;
    }
    LiveInterpretTool tool(bool gpuOn = true) const {
        return LiveInterpretTool(
            engine, std::make_shared<LocalServerModel>(
                        backend, dir.path(), gpuOn ? Environment{{"YELTO_GPU", "1"}} : Environment{}));
    }
};

TEST_F(LiveFixture, ListensForTheClampedTime) {
    const struct {
        std::optional<double> seconds;
        double listened;
    } cases[] = {{std::nullopt, 30}, {1, 3}, {3, 3}, {12.5, 12.5}, {600, 600}, {5000, 600}, {-2, 3}};
    for (const auto& c : cases) {
        engine->listened.clear();
        JSONValue::Object a{{"locale", "en-US"}};
        if (c.seconds) a["seconds"] = *c.seconds;
        tool().call(a);
        ASSERT_EQ(engine->listened.size(), 1u);
        EXPECT_EQ(engine->listened[0], c.listened) << (c.seconds ? *c.seconds : -1);
    }
    EXPECT_EQ(LiveInterpretTool::listeningSeconds(std::nan("")), 3);
}

TEST_F(LiveFixture, PermissionThenLocaleBeforeListening) {
    engine->allowed = false;
    // Without the opt-in the locale is not even looked at.
    for (const char* locale : {"ko-KR", "en-US"})
        EXPECT_EQ(test::servedCallError(tool(), args({{"seconds", 3.0}, {"locale", locale}})).message(),
                  "음성 인식 권한이 없습니다. 데이터 폴더의 settings.json에서 \"microphone\"을 true로 바꿔 "
                  "허용하세요.");
    engine->allowed = true;
    EXPECT_EQ(test::servedCallError(tool(), args({})).message(), "ko-KR 기기 안 음성 인식을 쓸 수 없습니다.");
    EXPECT_EQ(test::servedCallError(tool(), args({{"locale", "en"}})).message(),
              "en 기기 안 음성 인식을 쓸 수 없습니다.");
    EXPECT_TRUE(engine->listened.empty());
    EXPECT_EQ(test::servedCallError(tool(), args({{"locale", 5}})).message(),
              "locale은 문자열이어야 합니다.");
    EXPECT_TRUE(engine->listened.empty());
    // The locale the caller wrote reaches the engine.
    tool().call(args({{"locale", "en_US"}}));
    EXPECT_EQ(engine->asked, std::vector<std::string>{"en_US"});
}

TEST_F(LiveFixture, LaterArgumentsAreCheckedAfterListening) {
    for (const auto& [name, message] : {std::pair{"translate_to", "translate_to는 문자열이어야 합니다."},
                                        std::pair{"output", "output은 문자열이어야 합니다."}}) {
        engine->listened.clear();
        EXPECT_EQ(test::servedCallError(tool(), args({{"locale", "en-US"}, {name, 1.0}})).message(), message);
        EXPECT_EQ(engine->listened.size(), 1u) << name;
    }
}

TEST_F(LiveFixture, AnswersAsTheReplayToolWithoutTranslations) {
    for (const char* format : {"text", "json"}) {
        const auto own = tool().call(args({{"locale", "en-US"}, {"format", format}}));
        const auto replayed = LiveSubtitleTool().call(replayArgs(kTwoLines, format));
        EXPECT_EQ(own, replayed) << format;
    }
    const auto text = tool().call(args({{"locale", "en-US"}}));
    EXPECT_TRUE(text.content.starts_with("  1 [1.0초] good morning.\n  2 [4.0초] see you later.\n평균 지연 "))
        << text.content;
    // No lines: no model request, only the summary line.
    engine->partials = {};
    EXPECT_EQ(tool().call(args({{"locale", "en-US"}, {"translate_to", "ko"}})).content,
              "평균 지연 0.00초, 90% 지연 0.00초, 깜빡임 0회(그대로 보였다면 0회)");
    EXPECT_TRUE(backend->generateLog().empty());
}

TEST_F(LiveFixture, ListsTranslationsInBothFormats) {
    backend->reply({"2. 나중에 봐요.\n1. 좋은 아침."});
    const std::string listing = "1 good morning.\n   → 좋은 아침.\n2 see you later.\n   → 나중에 봐요.";
    for (const char* format : {"text", "json"}) {
        const auto result =
            tool().call(args({{"locale", "en-US"}, {"translate_to", "ko"}, {"format", format}}));
        EXPECT_EQ(result.content, listing) << format;
        EXPECT_FALSE(result.isError);
        ASSERT_TRUE(result.structured);
        const JSONValue* lines = result.structured->get("lines");
        ASSERT_TRUE(lines && lines->arrayValue() && lines->arrayValue()->size() == 2);
        EXPECT_EQ(*(*lines->arrayValue())[1].get("translation")->stringValue(), "나중에 봐요.");
        EXPECT_EQ(*(*lines->arrayValue())[0].get("committed_at")->numberValue(), 1.0);
        EXPECT_EQ(*result.structured->get("text")->stringValue(), "good morning. see you later.");
    }
    const auto log = backend->generateLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].content("system"), LocalSubtitleTranslator::instructions("ko"));
    EXPECT_EQ(log[0].content("user"), "1. good morning.\n2. see you later.");
}

TEST_F(LiveFixture, AShortReplyLeavesEveryLineUntranslated) {
    backend->reply({"1. 좋은 아침."});
    const std::string out = dir.file("live.srt");
    const auto result = tool().call(args({{"locale", "en-US"}, {"translate_to", "ko"}, {"output", out}}));
    EXPECT_EQ(result, LiveSubtitleTool().call(replayArgs(kTwoLines, "text")));
    EXPECT_EQ(test::readFile(out),
              "1\n00:00:00,000 --> 00:00:03,000\ngood morning.\n\n2\n00:00:01,000 --> 00:00:06,000\nsee you "
              "later.\n");
}

TEST_F(LiveFixture, ModelErrorsEndTheCallAndWriteNothing) {
    const std::string out = dir.file("never.srt");
    backend->failWhenUserSays("good", YeltoError::failed("server down"));
    EXPECT_EQ(test::callError(tool(), args({{"locale", "en-US"}, {"translate_to", "ja"}, {"output", out}}))
                  .message(),
              "server down");
    EXPECT_FALSE(std::filesystem::exists(out));
    // GPU ON mode off: the model's own refusal, as it comes.
    const auto off =
        test::callError(tool(false), args({{"locale", "en-US"}, {"translate_to", "ja"}, {"output", out}}));
    EXPECT_EQ(off.kind(), YeltoError::Kind::Failed);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(LiveInterpretCues, StartAtThePreviousCommit) {
    const auto line = [](std::int64_t index, double at,
                         std::optional<std::string> translation = std::nullopt) {
        return LiveLine{index, at - 0.5, at, "line " + std::to_string(index), std::move(translation)};
    };
    const struct {
        std::vector<LiveLine> lines;
        std::vector<SubtitleCue> cues;
    } cases[] = {
        {{}, {}},
        {{line(1, 1.0), line(2, 4.0)}, {{1, 0.0, 3.0, {"line 1"}}, {2, 1.0, 6.0, {"line 2"}}}},
        {{line(1, 9.9, "하나"), line(2, 10.0, "둘")}, {{1, 0.0, 11.9, {"하나"}}, {2, 9.9, 12.0, {"둘"}}}},
        // A cue lasts at least 0.8 s even when its line was committed long before.
        {{line(1, 5.0), line(2, 1.0)}, {{1, 0.0, 7.0, {"line 1"}}, {2, 5.0, 5.8, {"line 2"}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(LiveInterpretTool::cues(c.lines), c.cues);
}

TEST_F(LiveFixture, WritesTheSRTBelowTheHomeFolderAndReplaces) {
    const char* home = std::getenv("HOME");
    const std::string saved = home ? home : "";
    setenv("HOME", dir.path().c_str(), 1);
    dir.write("live.srt", "old");
    backend->reply({"1. 좋은 아침.\n2. 나중에 봐요."});
    const auto result =
        tool().call(args({{"locale", "en-US"}, {"translate_to", "ko"}, {"output", "~/live.srt"}}));
    engine->partials = {};
    tool().call(args({{"locale", "en-US"}, {"output", "~/empty.srt"}}));
    if (home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(
        test::readFile(dir.file("live.srt")),
        "1\n00:00:00,000 --> 00:00:03,000\n좋은 아침.\n\n2\n00:00:01,000 --> 00:00:06,000\n나중에 봐요.\n");
    EXPECT_EQ(test::readFile(dir.file("empty.srt")), "");
}

// The real recogniser hearing goforward.raw from a fake microphone at a fake clock.
TEST(LiveInterpretOnPocketSphinx, HearsGoForward) {
    if (!std::filesystem::is_directory(std::string(PocketSphinxEngine::kDebianModel) + "/en-us"))
        GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    if (!std::filesystem::is_regular_file(kGoForward))
        GTEST_SKIP() << "pocketsphinx-testdata is not installed";
    test::TempDir data;
    auto clock = std::make_shared<test::FakeClock>();
    const auto samples = test::rawSamples(kGoForward);
    auto engine = std::make_shared<PocketSphinxEngine>(
        std::make_shared<WAVCodec>(), data.path(),
        [clock, samples] { return std::make_unique<test::FakeMicrophone>(samples, clock); }, clock);
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({"1. 앞으로 10미터 가세요"});
    const LiveInterpretTool tool(
        engine, std::make_shared<LocalServerModel>(backend, data.path(), Environment{{"YELTO_GPU", "1"}}));
    EXPECT_EQ(test::servedCallError(tool, args({{"seconds", 3.0}, {"locale", "en-US"}})).message(),
              "음성 인식 권한이 없습니다. 데이터 폴더의 settings.json에서 \"microphone\"을 true로 바꿔 "
              "허용하세요.");
    EXPECT_EQ(clock->frames.load(), 0u);

    data.write("settings.json", R"({"microphone": true})");
    const auto result = tool.call(args({{"seconds", 4.0}, {"locale", "en-US"}, {"translate_to", "한국어"}}));
    EXPECT_EQ(result.content, "1 go forward ten meters\n   → 앞으로 10미터 가세요");
    const JSONValue* lines = result.structured->get("lines");
    ASSERT_TRUE(lines && lines->arrayValue() && lines->arrayValue()->size() == 1);
    const double committed = *(*lines->arrayValue())[0].get("committed_at")->numberValue();
    EXPECT_GT(committed, 1.5);
    EXPECT_LE(committed, 4.0);
    // Four seconds of 1024-sample blocks.
    EXPECT_EQ(clock->frames.load(), 63u * 1024u);
}

// The tool through the server's line handling, without the opt-in.
TEST(LiveInterpretGoldenCalls, File) {
    test::TempDir dir;
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    const ToolList tools = {std::make_shared<LiveInterpretTool>(
        std::make_shared<PocketSphinxEngine>(std::make_shared<WAVCodec>(), dir.path()),
        std::make_shared<LocalServerModel>(backend, dir.path(), Environment{}))};
    test::GoldenCalls::run(test::goldenCallsFile("media", "live_interpret_calls"), tools);
}

}  // namespace
}  // namespace yelto
