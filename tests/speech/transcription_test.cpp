#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "speech/transcription.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TimedRun run(std::string text, double start, double end) { return {std::move(text), AudioTimeRange{start, end - start}}; }
TimedRun untimed(std::string text) { return {std::move(text), std::nullopt}; }

struct WordsCase {
    const char* name;
    RecognitionResult runs;
    std::vector<SubtitleWord> words;
};

TEST(TranscriptionWords, BuildsWordsFromRuns) {
    const WordsCase cases[] = {
        {"one word a run", {run(" go", 0.5, 0.7), run(" forward", 0.7, 1.2)}, {{"go", 0.5, 0.7}, {"forward", 0.7, 1.2}}},
        {"the first run starts a word without a space", {run("go", 0.5, 0.7)}, {{"go", 0.5, 0.7}}},
        {"apostrophe run joins, later end kept",
         {run(" don", 1.0, 1.4), run("'t", 1.3, 1.6)},
         {{"don't", 1.0, 1.6}}},
        {"a joining run with an earlier end keeps the word's end",
         {run(" don", 1.0, 1.4), run("'t", 1.0, 1.2)},
         {{"don't", 1.0, 1.4}}},
        {"blank run adds nothing, the next joins", {run(" we", 0, 1), run("   ", 1, 2), run("'re", 2, 3)}, {{"we're", 0, 3}}},
        {"untimed run adds nothing, the next joins", {run(" we", 0, 1), untimed(" x"), run("'re", 2, 3)}, {{"we're", 0, 3}}},
        {"NaN start skipped", {run(" a", kNaN, 1), run(" b", 1, 2)}, {{"b", 1, 2}}},
        {"infinite end skipped", {run(" a", 0, kInf), run(" b", 1, 2)}, {{"b", 1, 2}}},
        {"newline trimmed and starts a word", {run(" a", 0, 1), run("\nb\n", 1, 2)}, {{"a", 0, 1}, {"b", 1, 2}}},
        {"ideographic space starts a word", {run(" 가", 0, 1), run("\u3000나", 1, 2)}, {{"가", 0, 1}, {"나", 1, 2}}},
        {"runs glued without spaces make one word", {run(" 안", 0, 1), run("녕", 1, 2)}, {{"안녕", 0, 2}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Transcription::words(c.runs), c.words) << c.name;
}

struct SegmentsCase {
    const char* name;
    std::vector<SubtitleWord> words;
    std::vector<std::vector<std::string>> texts;  // each segment's words
};

TEST(TranscriptionSegments, SplitsAtPausesAndEnders) {
    const SegmentsCase cases[] = {
        {"0.5 s apart stays", {{"a", 0, 1}, {"b", 1.5, 2}}, {{"a", "b"}}},
        {"0.7 s apart splits", {{"a", 0, 1}, {"b", 1.7, 2}}, {{"a"}, {"b"}}},
        {"exactly 0.6 stays", {{"a", 0, 0}, {"b", 0.6, 1}}, {{"a", "b"}}},
        // 1.6 - 1 is 0.6000000000000001 in doubles: no tolerance.
        {"1.6 - 1 splits", {{"a", 0, 1}, {"b", 1.6, 2}}, {{"a"}, {"b"}}},
        {"? ends", {{"why?", 0, 1}, {"so", 1, 2}}, {{"why?"}, {"so"}}},
        {"full-width ？ does not end", {{"왜？", 0, 1}, {"그래", 1, 2}}, {{"왜？", "그래"}}},
        {"full-width ！ does not end", {{"와！", 0, 1}, {"네", 1, 2}}, {{"와！", "네"}}},
        {"。 ends", {{"はい。", 0, 1}, {"次", 1, 2}}, {{"はい。"}, {"次"}}},
        {". and ! end", {{"one.", 0, 1}, {"two!", 1, 2}, {"three", 2, 3}}, {{"one."}, {"two!"}, {"three"}}},
        {"a pause after an ender makes no empty segment", {{"end.", 0, 1}, {"next", 5, 6}}, {{"end."}, {"next"}}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        const auto segments = Transcription::segments(c.words);
        ASSERT_EQ(segments.size(), c.texts.size()) << c.name;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto& words = *segments[i].words;
            std::vector<std::string> texts;
            for (const auto& w : words) texts.push_back(w.text);
            EXPECT_EQ(texts, c.texts[i]) << c.name;
            EXPECT_EQ(segments[i].start, words.front().start) << c.name;
            EXPECT_EQ(segments[i].end, words.back().end) << c.name;
        }
    }
}

TEST(TranscriptionSegments, TextIsWordsJoinedWithSingleSpaces) {
    const auto segments = Transcription::segments({{"안녕", 0, 1}, {"하세요", 1, 2}, {"don't", 2, 3}});
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].text, "안녕 하세요 don't");
    EXPECT_EQ(segments[0].start, 0);
    EXPECT_EQ(segments[0].end, 3);
}

TEST(TranscriptionLocale, ComparesBCP47Forms) {
    EXPECT_EQ(Transcription::languageTag("en_US"), "en-US");
    EXPECT_EQ(Transcription::languageTag("en-US"), "en-US");
    EXPECT_EQ(Transcription::languageTag("ko_KR"), "ko-KR");
    EXPECT_EQ(Transcription::languageTag(""), "");
    const std::vector<std::string> supported{"de-DE", "en-US"};
    EXPECT_EQ(Transcription::match(supported, "en_US"), "en-US");
    EXPECT_EQ(Transcription::match(supported, "en-US"), "en-US");
    EXPECT_EQ(Transcription::match(supported, "en"), std::nullopt);
    EXPECT_EQ(Transcription::match(supported, "ko-KR"), std::nullopt);
    EXPECT_EQ(Transcription::match(supported, ""), std::nullopt);
    EXPECT_EQ(Transcription::match({"en"}, "en"), "en");
    EXPECT_EQ(Transcription::match({"ko_KR"}, "ko-KR"), "ko_KR");
}

// Answers every file with the same results and remembers what it was asked.
class FakeSpeechEngine final : public SpeechEngine {
public:
    std::vector<std::string> locales{"en-US"};
    std::vector<RecognitionResult> results;
    mutable std::vector<std::filesystem::path> files;

    std::vector<std::string> supportedLocales() const override { return locales; }
    std::vector<RecognitionResult> recognize(const std::filesystem::path& file, std::string_view) const override {
        files.push_back(file);
        return results;
    }
    bool authorize() const override { return false; }
    std::vector<PartialResult> listen(std::string_view, double) const override { return {}; }
};

TEST(Transcribe, GroupsWordsAcrossResults) {
    test::TempDir dir;
    const auto file = dir.write("talk.wav", "x");
    FakeSpeechEngine engine;
    // Result boundaries do not split; runs never merge across results.
    engine.results = {{run(" go", 0, 0.5), run(" forward", 0.5, 1)}, {run("ten", 1.2, 1.5), run(" meters.", 1.5, 2)},
                      {run(" next", 2.1, 2.5)}};
    const auto segments = Transcription::transcribe(engine, file, "en_US");
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, "go forward ten meters.");
    EXPECT_EQ(segments[0].start, 0);
    EXPECT_EQ(segments[0].end, 2);
    EXPECT_EQ(segments[1].text, "next");
    EXPECT_EQ(engine.files, std::vector<std::filesystem::path>{file});
}

TEST(Transcribe, NoSpeechIsAnEmptyList) {
    test::TempDir dir;
    FakeSpeechEngine engine;
    EXPECT_TRUE(Transcription::transcribe(engine, dir.write("quiet.wav", "x"), "en-US").empty());
}

TEST(Transcribe, Failures) {
    test::TempDir dir;
    FakeSpeechEngine engine;
    const auto file = dir.write("a.wav", "x");
    auto e = test::errorOf([&] { Transcription::transcribe(engine, dir.file("none.wav"), "en-US"); });
    EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(e.message(), "파일이 없습니다: " + dir.file("none.wav"));
    e = test::errorOf([&] { Transcription::transcribe(engine, file, "ko-KR"); });
    EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
    EXPECT_EQ(e.message(), "ko-KR 기기 안 음성 인식을 지원하지 않습니다.");
    e = test::errorOf([&] { Transcription::transcribe(engine, file, "en"); });
    EXPECT_EQ(e.message(), "en 기기 안 음성 인식을 지원하지 않습니다.");
    EXPECT_TRUE(engine.files.empty());
}

TEST(Transcribe, WhatIsNotARegularFileNeverReachesTheEngine) {
    test::TempDir dir;
    FakeSpeechEngine engine;
    const std::string fifo = dir.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.wav"));
    for (const std::string& path : {fifo, dir.file("folder.wav"), std::string("/dev/zero")}) {
        const auto e = test::errorOf([&] { Transcription::transcribe(engine, path, "en-US"); });
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed) << path;
        EXPECT_EQ(e.message(), "음성 파일을 열 수 없습니다: " + path);
    }
    EXPECT_TRUE(engine.files.empty());
}

TEST(Transcribe, ExpandsTheHomeFolder) {
    test::TempDir home;
    home.write("rec.wav", "x");
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::setenv("HOME", home.path().c_str(), 1);
    FakeSpeechEngine engine;
    engine.results = {{run(" hi", 0, 1)}};
    const auto segments = Transcription::transcribe(engine, "~/rec.wav", "en-US");
    const auto missing = test::errorOf([&] { Transcription::transcribe(engine, "~/none.wav", "en-US"); });
    ::setenv("HOME", saved.c_str(), 1);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(engine.files, std::vector<std::filesystem::path>{home.file("rec.wav")});
    EXPECT_EQ(missing.message(), "파일이 없습니다: ~/none.wav");
}

}  // namespace
}  // namespace yelto
