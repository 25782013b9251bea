#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/json.h"
#include "speech/talk_coach.h"
#include "speech/talk_review_tool.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using Words = std::vector<SubtitleWord>;

// Words of one text each, 0.1 s gaps: word i from i × 0.5 to i × 0.5 + 0.4.
Words evenly(const std::vector<std::string>& texts, double step = 0.5, double length = 0.4) {
    Words out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        out.push_back({texts[i], static_cast<double>(i) * step, static_cast<double>(i) * step + length});
    return out;
}

std::vector<std::string> kinds(const TalkReport& report) {
    std::vector<std::string> out;
    for (const auto& issue : report.issues) out.push_back(issue.kind);
    return out;
}

TEST(TalkCoach, EmptyTalkIsKoreanWithOneTip) {
    for (const Words& words : {Words{}, Words{{"...", 0, 1}, {" ,", 1, 2}}}) {
        const TalkReport report = TalkCoach::review(words);
        EXPECT_EQ(report.language, "ko");
        EXPECT_EQ(report.unitName, "음절/분");
        EXPECT_EQ(report.paceTarget, (std::vector<double>{250, 350}));
        EXPECT_EQ(report.score, 0);
        EXPECT_EQ(report.tips, std::vector<std::string>{"말소리를 찾지 못했습니다."});
    }
    TalkOptions range;
    range.paceRange = std::pair{100.0, 200.0};
    EXPECT_EQ(TalkCoach::review({}, range).paceTarget, (std::vector<double>{100, 200}));
}

TEST(TalkCoach, LanguageTieIsKorean) {
    EXPECT_EQ(TalkCoach::review(evenly({"안녕", "하세요", "hello", "there"})).language, "ko");
    EXPECT_EQ(TalkCoach::review(evenly({"안녕", "hello", "there"})).language, "en");
}

TEST(TalkCoach, FillersInContext) {
    struct Case {
        const char* name;
        Words words;
        std::map<std::string, std::int64_t> fillers;
    };
    const Case cases[] = {
        {"음 counts anywhere", evenly({"오늘은", "음", "발표를"}), {{"음", 1}}},
        {"그냥 between ordinary words does not", evenly({"오늘은", "그냥", "발표를"}), {}},
        {"그냥 before 음", evenly({"오늘은", "그냥", "음", "발표를"}), {{"그냥", 1}, {"음", 1}}},
        {"그냥 before 좀 (both soft; 좀 is followed by a plain word)", evenly({"오늘은", "그냥", "좀", "발표를"}), {{"그냥", 1}}},
        {"그냥 with a 0.35 s gap after",
         Words{{"오늘은", 0, 0.4}, {"그냥", 0.5, 0.9}, {"발표를", 1.25, 1.6}},
         {{"그냥", 1}}},
        {"그냥 written with a comma", evenly({"오늘은", "그냥,", "발표를"}), {{"그냥", 1}}},
        {"soft filler first and last", evenly({"그냥", "오늘은", "발표를", "좀"}), {{"그냥", 1}, {"좀", 1}}},
        {"Um and um. share a key", evenly({"Um", "so", "we", "um.", "went"}), {{"um", 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(TalkCoach::review(c.words).fillers, c.fillers) << c.name;
}

TEST(TalkCoach, RepeatsPausesAndSpeakingTime) {
    TalkReport report = TalkCoach::review(evenly({"좋아요", "좋아요", "음", "음"}));
    EXPECT_EQ(report.repeats, 1);  // 음 음: the second is a counted filler
    ASSERT_FALSE(report.issues.empty());
    EXPECT_EQ(report.issues[0], (TalkIssue{"repeat", 0, 0.9, "\"좋아요\" 반복"}));

    report = TalkCoach::review(Words{{"하나", 0, 1}, {"둘", 1.2, 2}, {"셋", 3, 4}});
    EXPECT_DOUBLE_EQ(report.speakingSeconds, 3.0);
    EXPECT_DOUBLE_EQ(report.durationSeconds, 4.0);
    EXPECT_EQ(report.longPauses, 0);

    report = TalkCoach::review(Words{{"하나", 0, 1}, {"둘", 3.5, 4}});
    EXPECT_EQ(report.longPauses, 1);
    EXPECT_EQ(report.issues[0], (TalkIssue{"long_pause", 1, 3.5, "2.5초 쉼"}));
    EXPECT_EQ(report.tips.back(), "1곳에서 2초 넘게 멈췄습니다. 그 부분 내용을 다시 외우세요.");
}

TEST(TalkCoach, SingleInstantWordCapsTheFastPenalty) {
    const TalkReport report = TalkCoach::review(Words{{"안녕하세요", 1, 1}});
    EXPECT_DOUBLE_EQ(report.durationSeconds, 0.0);
    EXPECT_TRUE(report.paceByWindow.empty());
    EXPECT_EQ(report.score, 75);
}

// Korean words of three syllables, one per second, none repeated.
Words talkOf(int seconds) {
    Words out;
    for (int i = 0; i < seconds; ++i) out.push_back({i % 2 ? "라마바" : "가나다", double(i), i + 0.9});
    out.back().end = seconds;
    return out;
}

TEST(TalkCoach, WindowsOf50And65Seconds) {
    EXPECT_EQ(TalkCoach::review(talkOf(50)).paceByWindow.size(), 2u);
    EXPECT_EQ(TalkCoach::review(talkOf(65)).paceByWindow.size(), 2u);
    EXPECT_EQ(TalkCoach::review(talkOf(65)).paceByWindow[0], 180.0);
    const TalkReport slow = TalkCoach::review(talkOf(65));
    EXPECT_EQ(kinds(slow), (std::vector<std::string>{"too_slow", "too_slow"}));
    EXPECT_EQ(slow.issues[0].detail, "180 음절/분");
}

TEST(TalkCoach, SentencesAndSlides) {
    std::vector<std::string> texts(27, "말");
    texts.back() = "했어요";
    texts.push_back("네요");
    texts.push_back("끝");
    TalkReport report = TalkCoach::review(evenly(texts));
    EXPECT_EQ(report.longestSentenceWords, 27);
    EXPECT_EQ(kinds(report).back(), "long_sentence");
    EXPECT_EQ(report.issues.back().detail, "27낱말 문장");
    EXPECT_EQ(report.tips.back(), "가장 긴 문장이 27낱말입니다. 두 문장으로 나누세요.");

    TalkOptions options;
    options.slideTimes = {-5, 40, 10, 1000};
    report = TalkCoach::review(talkOf(65), options);
    EXPECT_EQ(report.slideSeconds, (std::vector<double>{10, 30, 25}));
    EXPECT_TRUE(std::none_of(report.issues.begin(), report.issues.end(),
                             [](const TalkIssue& i) { return i.kind.starts_with("slide"); }));
    options.slideTimes = {2, 60, 61};
    report = TalkCoach::review(talkOf(65), options);
    EXPECT_EQ(report.slideSeconds, (std::vector<double>{2, 58, 1, 4}));
    const std::vector<std::string> k = kinds(report);
    EXPECT_EQ(std::vector<std::string>(k.end() - 4, k.end()),
              (std::vector<std::string>{"slide_short", "slide_long", "slide_short", "slide_short"}));
    EXPECT_EQ(report.issues[k.size() - 3].detail, "슬라이드 2: 58초 (평균 16초)");
}

// A recogniser's unpunctuated transcript: pauses end its sentences, and without pauses no
// sentence length is judged (never a tip to split one "sentence" as long as the whole talk).
TEST(TalkCoach, UnpunctuatedSentencesEndAtPauses) {
    struct Case {
        const char* why;
        std::vector<std::size_t> pausesAfter;  // word indices followed by a 0.8 s pause
        bool finalStop;                        // a full stop on the last word only
        std::int64_t longest;
        bool tip;
    };
    const std::vector<Case> cases = {
        {"no pause, no mark: nothing to judge", {}, false, 73, false},
        {"a full stop at the very end only is no punctuation", {}, true, 73, false},
        {"pauses every twelve words", {11, 23, 35, 47, 59, 71}, false, 12, false},
        {"one pause after word 40 leaves a 40-word stretch", {39}, false, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Words words;
        double t = 0;
        for (std::size_t i = 0; i < 73; ++i) {
            words.push_back({"word" + std::to_string(i), t, t + 0.3});
            t += 0.4;
            if (std::find(c.pausesAfter.begin(), c.pausesAfter.end(), i) != c.pausesAfter.end()) t += 0.8;
        }
        if (c.finalStop) words.back().text += ".";
        const TalkReport report = TalkCoach::review(words);
        EXPECT_EQ(report.longestSentenceWords, c.longest);
        const bool tip = std::any_of(report.tips.begin(), report.tips.end(),
                                     [](const std::string& t) { return t.starts_with("가장 긴 문장이"); });
        const bool issue = std::any_of(report.issues.begin(), report.issues.end(),
                                       [](const TalkIssue& i) { return i.kind == "long_sentence"; });
        EXPECT_EQ(tip, c.tip);
        EXPECT_EQ(issue, c.tip);
    }
}

// 184 English words over exactly 60 s, four of them a counted "um".
Words englishMinute() {
    Words out;
    for (int i = 0; i < 184; ++i) {
        const double start = i * 60.0 / 184;
        // Sentences of ten words keep the longest sentence short.
        const std::string text = i % 46 == 10 ? "um" : "word" + std::to_string(i) + (i % 10 == 9 ? "." : "");
        out.push_back({text, start, start + 0.2});
    }
    out.back().end = 60;
    return out;
}

TEST(TalkCoach, TargetsPenaltiesAndTips) {
    const TalkReport report = TalkCoach::review(englishMinute());
    EXPECT_EQ(report.units, 180);
    EXPECT_DOUBLE_EQ(report.pace, 180.0);
    EXPECT_EQ(report.score, 86);
    EXPECT_EQ(report.tips, (std::vector<std::string>{"말이 빠릅니다(180 낱말/분). 170 이하로 늦추세요.",
                                                     "군말이 분당 4.0번입니다(\"um\" 4번). 말 대신 잠깐 멈추세요."}));

    TalkOptions options;
    options.targetSeconds = 60;
    EXPECT_TRUE(kinds(TalkCoach::review(talkOf(65), options)).back() != "over_time");
    const TalkReport over = TalkCoach::review(talkOf(70), options);
    EXPECT_EQ(over.issues.back(), (TalkIssue{"over_time", 0, 70, "목표 60초, 실제 70초"}));
    EXPECT_EQ(over.tips.front(), "10초 줄이세요. 긴 문장과 슬라이드부터 덜어 내세요.");
    options.targetSeconds = 100;
    EXPECT_EQ(TalkCoach::review(talkOf(70), options).tips.front(), "30초 남습니다. 예시나 요약을 더하세요.");

    // A target of 0 or below is no target: no penalty, never a bonus above 100.
    const TalkReport plain = TalkCoach::review(talkOf(70));
    for (double target : {0.0, -60.0, -1e300}) {
        options.targetSeconds = target;
        const TalkReport report2 = TalkCoach::review(talkOf(70), options);
        EXPECT_EQ(report2.score, plain.score) << target;
        EXPECT_EQ(report2.issues, plain.issues) << target;
    }
}

TEST(TalkCoach, NothingToRemark) {
    Words words;
    for (int i = 0; i < 50; ++i) {
        const char* text = i % 5 == 4 ? "가나다라마다" : i % 2 ? "사아자차카타" : "가나다라마바";
        words.push_back({text, i * 1.2, i * 1.2 + 1.1});
    }
    const TalkReport report = TalkCoach::review(words);
    EXPECT_EQ(report.tips, std::vector<std::string>{"빠르기와 군말이 모두 적정합니다."});
    EXPECT_EQ(report.score, 100);
}

TEST(TalkCoach, WordsFromSegmentsSpreadBySyllables) {
    const Words words = TalkCoach::words({{0, 4, "가나다 x 라", std::nullopt},
                                          {5, 6, "ignored", Words{{"own", 5, 6}}},
                                          {7, 8, "  ", std::nullopt}});
    ASSERT_EQ(words.size(), 4u);
    EXPECT_DOUBLE_EQ(words[0].end, 2.4);
    EXPECT_DOUBLE_EQ(words[1].end, 3.2);
    EXPECT_DOUBLE_EQ(words[2].end, 4.0);
    EXPECT_EQ(words[3], (SubtitleWord{"own", 5, 6}));
}

JSONValue::Object arguments(std::string_view json) { return *parseJSON(json)->objectValue(); }

TEST(TalkReviewTool, EmptyWordsAnswerTheEmptyReport) {
    const TalkReviewTool tool;
    const MCPToolResult result = tool.call(arguments(R"({"words":[]})"));
    EXPECT_EQ(result.content,
              "발표 점수 0/100\n길이 0초, 빠르기 0 음절/분(목표 250~350), 군말 0번(분당 0.0), 긴 쉼 0번\n- 말소리를 찾지 못했습니다.");
    ASSERT_TRUE(result.structured);
    EXPECT_EQ(*result.structured->get("unit_name"), JSONValue("음절/분"));
}

TEST(TalkReviewTool, ReportTextShowsTenIssuesAsMinutesAndSeconds) {
    TalkReport report = TalkCoach::review({});
    report.score = 87;
    report.durationSeconds = 62.4;
    report.pace = 301.2;
    report.fillerCount = 3;
    report.fillerPerMinute = 2.9;
    report.longPauses = 1;
    report.tips = {"a"};
    for (int i = 0; i < 12; ++i) report.issues.push_back({"repeat", 65.9, 125.2, "x"});
    const std::string text = TalkCoach::text(report);
    EXPECT_TRUE(text.starts_with("발표 점수 87/100\n길이 62초, 빠르기 301 음절/분(목표 250~350), 군말 3번(분당 2.9), 긴 쉼 1번\n- a\n"
                                 "  1:05~2:05 repeat: x\n"))
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 1 + 10 - 1);
}

TEST(TalkReviewTool, ChoosesWordsSegmentsOrFile) {
    const TalkReviewTool tool;
    // words win over segments
    EXPECT_TRUE(tool.call(arguments(R"({"words":[],"segments":[{"start":0,"end":9,"text":"가 나"}]})"))
                    .content.starts_with("발표 점수 0/100\n"));
    EXPECT_EQ(test::callError(tool, arguments("{}")).message(), "words, segments, file 중 하나가 필요합니다.");
    EXPECT_EQ(test::callError(tool, arguments(R"({"words":null})")).message(), "words는 배열이어야 합니다.");
    EXPECT_EQ(test::callError(tool, arguments(R"({"words":[{"text":"a","start":0}]})")).message(), "words[0].end가 필요합니다.");
    EXPECT_EQ(test::callError(tool, arguments(R"({"words":[{"text":"a","start":0,"end":1e8}]})")).message(),
              "시각 값은 ±10000000초 이내여야 합니다.");
    EXPECT_EQ(test::callError(tool, arguments(R"({"segments":[{"text":"a b","start":-2e7,"end":1}]})")).message(),
              "시각 값은 ±10000000초 이내여야 합니다.");

    test::TempDir dir;
    const std::string segments = dir.write("segments.json", R"([{"start":0,"end":60,"text":"가나다 라마바 사아자"}])");
    const std::string words = dir.write("words.json", R"([{"start":0,"end":60,"text":"가나다"}])");
    const MCPToolResult fromSegments = tool.call(arguments(R"({"format":"json","file":")" + segments + "\"}"));
    EXPECT_EQ(*fromSegments.structured->get("units"), JSONValue(9));
    EXPECT_EQ(fromSegments.structured->get("pace_by_window")->arrayValue()->size(), 2u);  // three spread words
    const MCPToolResult fromWords = tool.call(arguments(R"({"file":")" + words + "\"}"));
    EXPECT_EQ(*fromWords.structured->get("units"), JSONValue(3));

    for (const std::string& path : {dir.file("missing.json"), dir.path(), std::string("/dev/null")}) {
        const YeltoError error = test::callError(tool, arguments(R"({"file":")" + path + "\"}"));
        EXPECT_EQ(error.kind(), YeltoError::Kind::NotFound) << path;
        EXPECT_EQ(error.message(), "파일을 읽을 수 없습니다: " + path);
    }
    // A byte-order mark, or UTF-16 as Windows editors save it, reads like the plain UTF-8 file.
    using namespace std::string_literals;
    const std::string utf16 = "\xFF\xFE" "[\0{\0\"\0t\0e\0x\0t\0\"\0:\0\"\0\0\xAC\"\0,\0\"\0s\0t\0a\0r\0t\0\"\0:\0"
                              "0\0,\0\"\0e\0n\0d\0\"\0:\0" "1\0}\0]\0"s;
    for (const std::string& path :
         {dir.write("bom.json", "\xEF\xBB\xBF" R"([{"start":0,"end":1,"text":"가"}])"), dir.write("utf16.json", utf16)}) {
        const MCPToolResult marked = tool.call(arguments(R"({"format":"json","file":")" + path + "\"}"));
        EXPECT_EQ(*marked.structured->get("units"), JSONValue(1)) << path;
    }
    const std::string bad = dir.write("bad.json", "{");
    EXPECT_EQ(test::callError(tool, arguments(R"({"file":")" + bad + "\"}")).kind(), YeltoError::Kind::Usage);
}

TEST(TalkReviewTool, PaceRangeTargetAndSlides) {
    const TalkReviewTool tool;
    const std::string words = R"("words":[{"text":"가나다","start":0,"end":10},{"text":"라마","start":20,"end":30}])";
    const auto target = [&](const std::string& extra) {
        return *tool.call(arguments("{" + words + extra + "}")).structured->get("pace_target");
    };
    EXPECT_EQ(target(R"(,"pace_min":200,"pace_max":200)"), JSONValue::array({250, 350}));
    EXPECT_EQ(target(R"(,"pace_min":100,"pace_max":200)"), JSONValue::array({100, 200}));
    EXPECT_EQ(target(R"(,"pace_max":"x")"), JSONValue::array({250, 350}));
    EXPECT_EQ(test::callError(tool, arguments("{" + words + R"(,"pace_min":1,"pace_max":"x"})")).message(),
              "pace_max는 숫자여야 합니다.");
    EXPECT_EQ(*tool.call(arguments("{" + words + R"(,"slide_times":[10,"x",20]})")).structured->get("slide_seconds"),
              JSONValue::array({10, 10, 10}));
    EXPECT_EQ(*tool.call(arguments("{" + words + R"(,"slide_times":"x"})")).structured->get("slide_seconds"),
              JSONValue::array());
}

}  // namespace
}  // namespace yelto
