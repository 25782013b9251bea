#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/output.h"
#include "media/local_subtitle_translator.h"
#include "media/pronounce_record_tool.h"
#include "media/speech_engine.h"
#include "media/subtitle_from_audio_tool.h"
#include "media/talk_rehearse_tool.h"
#include "model/on_device_model.h"
#include "support/golden_calls.h"
#include "support/scripted_gpu_backend.h"
#include "support/speech_fakes.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using test::FakeSpeechEngine;

std::shared_ptr<const OnDeviceModel> modelOver(std::shared_ptr<test::ScriptedGPUBackend> backend, const test::TempDir& dir,
                                               bool gpuOn) {
    return std::make_shared<LocalServerModel>(std::move(backend), dir.path(),
                                              gpuOn ? Environment{{"YELTO_GPU", "1"}} : Environment{});
}

JSONValue::Object args(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return JSONValue::Object(members);
}

struct SubtitleFixture : ::testing::Test {
    test::TempDir dir;
    std::string audio = dir.write("talk.wav", "x");
    std::shared_ptr<FakeSpeechEngine> engine = std::make_shared<FakeSpeechEngine>();
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();

    SubtitleFromAudioTool tool(bool gpuOn = true) const { return SubtitleFromAudioTool(engine, modelOver(backend, dir, gpuOn)); }
};

TEST_F(SubtitleFixture, RendersTheChosenFormat) {
    engine->results = {FakeSpeechEngine::utterance({"go", "forward", "ten", "meters"}, 0.5, 1.9)};
    const auto vtt = tool().call(args({{"path", audio}, {"language", "en_US"}, {"to", "vtt"}}));
    EXPECT_EQ(vtt.content, "WEBVTT\n\n1\n00:00:00.500 --> 00:00:01.900\ngo forward ten meters\n");
    EXPECT_FALSE(vtt.structured);
    EXPECT_EQ(engine->asked, std::vector<std::string>{"en_US"});
    // The format name is case-sensitive; anything but "vtt" is SRT.
    for (const char* to : {"VTT", "srt"}) {
        EXPECT_EQ(test::servedCallError(tool(), args({{"path", "/none"}, {"to", to}})).message(), "파일이 없습니다: /none");
        EXPECT_EQ(tool().call(args({{"path", audio}, {"language", "en-US"}, {"to", to}})).content,
                  "1\n00:00:00,500 --> 00:00:01,900\ngo forward ten meters\n");
    }
}

TEST_F(SubtitleFixture, ErrorsInTheirOrder) {
    engine->results = {FakeSpeechEngine::utterance({"hello"}, 0, 1)};
    EXPECT_EQ(test::servedCallError(tool(), args({{"language", "en-US"}})).message(), "path가 필요합니다.");
    // Korean, the default, has no model here: never a made-up transcript.
    EXPECT_EQ(test::servedCallError(tool(), args({{"path", audio}})).message(), "ko-KR 기기 안 음성 인식을 지원하지 않습니다.");
    // A mistyped later argument is reported only once the transcription succeeded.
    EXPECT_EQ(test::servedCallError(tool(), args({{"path", audio}, {"output", 5}})).message(),
              "ko-KR 기기 안 음성 인식을 지원하지 않습니다.");
    EXPECT_EQ(test::servedCallError(tool(), args({{"path", audio}, {"language", "en-US"}, {"output", 5}})).message(),
              "output은 문자열이어야 합니다.");
    EXPECT_EQ(test::servedCallError(tool(), args({{"path", audio}, {"language", "en-US"}, {"to", 1}})).message(),
              "to는 문자열이어야 합니다.");
    EXPECT_EQ(test::servedCallError(tool(), args({{"path", dir.file("none.wav")}, {"language", "en-US"}})).message(),
              "파일이 없습니다: " + dir.file("none.wav"));
}

TEST_F(SubtitleFixture, NoSpeechGivesTheEmptyRendering) {
    EXPECT_EQ(tool().call(args({{"path", audio}, {"language", "en-US"}})).content, "");
    EXPECT_EQ(tool().call(args({{"path", audio}, {"language", "en-US"}, {"to", "vtt"}})).content, "WEBVTT\n\n");
    const std::string out = dir.file("sub/empty.vtt");
    EXPECT_EQ(tool().call(args({{"path", audio}, {"language", "en-US"}, {"to", "vtt"}, {"output", out}})).content,
              "자막 0개 저장: " + out);
    EXPECT_EQ(test::readFile(out), "WEBVTT\n\n");
}

TEST_F(SubtitleFixture, TranslatesThroughTheLocalModel) {
    engine->results = {FakeSpeechEngine::utterance({"good", "morning"}, 0, 1),
                       FakeSpeechEngine::utterance({"see", "you"}, 3, 4)};
    backend->reply({"1. 좋은 아침\n2. 또 봐요"});
    const auto result = tool().call(args({{"path", audio}, {"language", "en-US"}, {"translate_to", "한국어"}}));
    EXPECT_EQ(result.content,
              "1\n00:00:00,000 --> 00:00:01,000\n좋은 아침\n\n2\n00:00:03,000 --> 00:00:04,000\n또 봐요\n");
    ASSERT_EQ(backend->generateLog().size(), 1u);
    EXPECT_EQ(backend->generateLog()[0].content("system"), LocalSubtitleTranslator::instructions("한국어"));
    EXPECT_EQ(backend->generateLog()[0].content("user"), "1. good morning\n2. see you");

    // GPU ON mode off: the model is unavailable. An empty target asks nothing of it.
    EXPECT_EQ(test::callError(tool(false), args({{"path", audio}, {"language", "en-US"}, {"translate_to", "ja"}})).message(),
              LocalSubtitleTranslator::kUnavailable);
    EXPECT_EQ(tool(false).call(args({{"path", audio}, {"language", "en-US"}, {"translate_to", ""}})).content,
              "1\n00:00:00,000 --> 00:00:01,000\ngood morning\n\n2\n00:00:03,000 --> 00:00:04,000\nsee you\n");

    // A model error ends the call and writes nothing.
    auto failing = std::make_shared<test::ScriptedGPUBackend>();
    failing->failWhenUserSays("good", YeltoError::failed("server down"));
    const SubtitleFromAudioTool broken(engine, modelOver(failing, dir, true));
    const std::string out = dir.file("never.srt");
    EXPECT_EQ(test::callError(broken, args({{"path", audio}, {"language", "en-US"}, {"translate_to", "ja"}, {"output", out}}))
                  .message(),
              "server down");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(SubtitleFixture, ShowsFiveWarningsAndCountsAll) {
    // Seven fast utterances: each cue reads faster than 17 characters a second.
    for (int i = 0; i < 7; ++i)
        engine->results.push_back(
            FakeSpeechEngine::utterance({"extraordinarily", "complicated"}, i * 2.0, i * 2.0 + 0.3));
    const auto shown = tool().call(args({{"path", audio}, {"language", "en-US"}}));
    const auto notes = shown.content.substr(shown.content.find("\n주의: ") + 9);
    EXPECT_EQ(notes.rfind("#1 ", 0), 0u) << notes;
    EXPECT_NE(notes.find("; #5 "), std::string::npos);
    EXPECT_EQ(notes.find("#6"), std::string::npos);

    const std::string out = dir.file("fast.srt");
    const auto written = tool().call(args({{"path", audio}, {"language", "en-US"}, {"output", out}}));
    EXPECT_EQ(written.content, "자막 7개 저장: " + out + " · 주의 7건");
    EXPECT_EQ(test::readFile(out), shown.content.substr(0, shown.content.find("\n주의: ")));
}

TEST_F(SubtitleFixture, NeverWritesOverTheRecording) {
    engine->results = {FakeSpeechEngine::utterance({"hello"}, 0, 1)};
    std::filesystem::create_symlink(audio, dir.file("link.wav"));
    for (const std::string& out : {audio, dir.file("link.wav"), dir.path() + "/./talk.wav"}) {
        EXPECT_EQ(test::callError(tool(), args({{"path", audio}, {"language", "en-US"}, {"output", out}})).message(),
                  "output이 원본 파일과 같습니다: " + out);
        EXPECT_EQ(test::readFile(audio), "x");
    }
    // Another existing file is replaced whole.
    const std::string other = dir.write("old.srt", "old");
    tool().call(args({{"path", audio}, {"language", "en-US"}, {"output", other}}));
    EXPECT_EQ(test::readFile(other), "1\n00:00:00,000 --> 00:00:01,000\nhello\n");
}

TEST_F(SubtitleFixture, WritesBelowTheHomeFolder) {
    engine->results = {FakeSpeechEngine::utterance({"hello"}, 0, 1)};
    const char* home = std::getenv("HOME");
    const std::string saved = home ? home : "";
    setenv("HOME", dir.path().c_str(), 1);
    const auto result = tool().call(args({{"path", audio}, {"language", "en-US"}, {"output", "~/subs/a.srt"}}));
    if (home) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
    EXPECT_EQ(result.content, "자막 1개 저장: " + dir.path() + "/subs/a.srt");
    EXPECT_EQ(test::readFile(dir.file("subs/a.srt")), "1\n00:00:00,000 --> 00:00:01,000\nhello\n");
}

TEST(PronounceRecordTool, PicksTheLocaleFromTheTarget) {
    EXPECT_EQ(PronounceRecordTool::defaultLocale("go forward"), "en-US");
    EXPECT_EQ(PronounceRecordTool::defaultLocale("go 앞"), "ko-KR");
    EXPECT_EQ(PronounceRecordTool::defaultLocale("ㄱㄴ 가"), "en-US");  // jamo alone
    EXPECT_EQ(PronounceRecordTool::defaultLocale("\xed\x9e\xa3"), "ko-KR");  // U+D7A3, the last syllable
    EXPECT_EQ(PronounceRecordTool::defaultLocale("\xed\x9e\xb0"), "en-US");  // U+D7B0, jamo extended
}

TEST(PronounceRecordTool, ScoresTheSegmentsJoined) {
    test::TempDir dir;
    const std::string audio = dir.write("read.wav", "x");
    auto engine = std::make_shared<FakeSpeechEngine>();
    engine->results = {FakeSpeechEngine::utterance({"go", "forward"}, 0, 1),
                       FakeSpeechEngine::utterance({"ten", "meters"}, 2, 3)};
    const PronounceRecordTool tool(engine);
    const auto text = tool.call(args({{"target", "Go forward ten meters."}, {"path", audio}}));
    EXPECT_EQ(text.content.substr(text.content.find('\n')), "\n들은 말: go forward ten meters\n- 정확하게 읽었습니다.");
    EXPECT_EQ(text.content.rfind("발음 점수 100/100 (낱말 정확도 100%)", 0), 0u) << text.content;
    ASSERT_TRUE(text.structured);
    const auto json = tool.call(args({{"target", "Go forward ten meters."}, {"path", audio}, {"format", "json"}}));
    EXPECT_EQ(json.structured, text.structured);
    EXPECT_EQ(parseJSON(json.content), json.structured);
    EXPECT_EQ(engine->asked, (std::vector<std::string>{"en-US", "en-US"}));

    engine->results.clear();
    engine->locales = {"en-US", "ko-KR"};
    tool.call(args({{"target", "앞으로"}, {"path", audio}}));
    tool.call(args({{"target", "앞으로"}, {"path", audio}, {"locale", "en-US"}}));
    EXPECT_EQ(engine->asked.back(), "en-US");
    EXPECT_EQ(engine->asked[2], "ko-KR");
}

TEST(PronounceRecordTool, ReportsMissingArgumentsFirst) {
    const PronounceRecordTool tool(std::make_shared<FakeSpeechEngine>());
    EXPECT_EQ(test::servedCallError(tool, args({{"path", 3}})).message(), "target과 path가 필요합니다.");
    EXPECT_EQ(test::servedCallError(tool, args({{"target", "hi"}})).message(), "target과 path가 필요합니다.");
    EXPECT_EQ(test::servedCallError(tool, args({{"target", "hi"}, {"path", 3}})).message(), "path는 문자열이어야 합니다.");
    EXPECT_EQ(test::servedCallError(tool, args({{"target", "안녕"}, {"path", "/none.wav"}})).message(),
              "파일이 없습니다: /none.wav");
}

TEST(TalkRehearseTool, ReviewsTheTranscribedWords) {
    test::TempDir dir;
    const std::string audio = dir.write("talk.wav", "x");
    auto engine = std::make_shared<FakeSpeechEngine>();
    engine->results = {FakeSpeechEngine::utterance({"so", "um", "today", "we", "talk"}, 0, 3),
                       FakeSpeechEngine::utterance({"about", "speech."}, 40, 42)};
    const TalkRehearseTool tool(engine);
    const auto json = [&](JSONValue::Object a) { return *tool.call(a).structured->objectValue(); };
    const auto plain = json(args({{"path", audio}, {"locale", "en-US"}}));
    EXPECT_EQ(engine->asked, std::vector<std::string>{"en-US"});
    EXPECT_EQ(Output::json(plain.at("duration_seconds")), "42");
    EXPECT_EQ(Output::json(plain.at("filler_count")), "2");  // "so" and "um"
    EXPECT_EQ(plain.at("slide_seconds"), JSONValue::Array{});

    // Numbers of slide_times kept in order, other elements skipped; a string is no list.
    const auto slides = json(args({{"path", audio}, {"locale", "en-US"}, {"slide_times", JSONValue::Array{30.0, "x", 35.5}}}));
    const auto joined = json(args({{"path", audio}, {"locale", "en-US"}, {"slide_times", "30,35"}}));
    EXPECT_NE(slides.at("slide_seconds"), plain.at("slide_seconds"));
    EXPECT_EQ(joined.at("slide_seconds"), plain.at("slide_seconds"));
    EXPECT_EQ(test::servedCallError(tool, args({{"path", audio}, {"slide_times", JSONValue::Array{"x"}}})).message(),
              "ko-KR 기기 안 음성 인식을 지원하지 않습니다.");
    // target_seconds is read after the transcription.
    EXPECT_EQ(test::servedCallError(tool, args({{"path", audio}, {"target_seconds", "60"}})).message(),
              "ko-KR 기기 안 음성 인식을 지원하지 않습니다.");
    EXPECT_EQ(test::servedCallError(tool, args({{"path", audio}, {"locale", "en-US"}, {"target_seconds", "60"}})).message(),
              "target_seconds는 숫자여야 합니다.");
    EXPECT_EQ(test::servedCallError(tool, args({{"locale", "en-US"}})).message(), "path가 필요합니다.");
    const auto text = tool.call(args({{"path", audio}, {"locale", "en-US"}, {"target_seconds", 60}}));
    EXPECT_EQ(text.content.rfind("발표 점수 ", 0), 0u) << text.content;

    engine->results.clear();
    const auto silent = json(args({{"path", audio}, {"locale", "en-US"}}));
    EXPECT_EQ(Output::json(silent.at("units")), "0");
}

constexpr const char* kGoForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

// goforward.raw as a WAV file in the folder, by ffmpeg; empty when a fixture is missing.
std::string goForwardWAV(const test::TempDir& dir, std::string& missing) {
    if (!std::filesystem::is_regular_file(kGoForward)) missing = "pocketsphinx-testdata is not installed";
    else if (!std::filesystem::is_directory("/usr/share/pocketsphinx/model/en-us/en-us")) missing = "pocketsphinx-en-us is not installed";
    if (!missing.empty()) return "";
    const std::string wav = dir.file("goforward.wav");
    if (!std::filesystem::is_regular_file("/usr/bin/ffmpeg")) missing = "ffmpeg is not installed";
    if (!missing.empty()) return "";
    const auto made = test::runProcess({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "s16le", "-ar", "16000", "-ac", "1",
                                        "-i", kGoForward, wav});
    if (made.status != 0) missing = "ffmpeg could not convert goforward.raw: " + made.err;
    return made.status == 0 ? wav : "";
}

// The tools on this machine's engine, through the server's line handling.
TEST(SubtitleGoldenCalls, File) {
    test::TempDir dir;
    std::string missing;
    const std::string wav = goForwardWAV(dir, missing);
    if (wav.empty()) GTEST_SKIP() << missing;
    const auto engine = Media::speechEngine(dir.path());
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({"1. 앞으로 10미터 가세요"});
    ToolList tools = {std::make_shared<SubtitleFromAudioTool>(engine, modelOver(backend, dir, true)),
                      std::make_shared<PronounceRecordTool>(engine), std::make_shared<TalkRehearseTool>(engine)};
    test::GoldenCalls::run(test::goldenCallsFile("media", "subtitle_calls"), std::move(tools),
                           {{"dir", std::filesystem::canonical(dir.path()).string()}});
}

}  // namespace
}  // namespace yelto
