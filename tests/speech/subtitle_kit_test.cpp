#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "speech/subtitle_kit.h"

namespace yelto {

void PrintTo(const SubtitleWord& w, std::ostream* os) { *os << "{" << w.text << ", " << w.start << ", " << w.end << "}"; }
void PrintTo(const SubtitleCue& c, std::ostream* os) {
    *os << "{" << c.index << ", " << c.start << ", " << c.end << ", " << c.text() << "}";
}
void PrintTo(const TranscriptSegment& s, std::ostream* os) { *os << "{" << s.start << ", " << s.end << ", " << s.text << "}"; }

namespace {

using Words = std::vector<SubtitleWord>;

TranscriptSegment segment(double start, double end, std::string text, std::optional<Words> words = std::nullopt) {
    return {start, end, std::move(text), std::move(words)};
}

TEST(TimedWords, AlignsSpreadsOrKeepsWords) {
    struct Case {
        const char* name;
        TranscriptSegment segment;
        Words expected;
    };
    const Words twoWords = {{"안녕", 0, 0.4}, {"하세요", 0.5, 1.2}};
    const Case cases[] = {
        {"one word per token", segment(0, 2, "안녕 하세요", twoWords), twoWords},
        {"one token consumes two words", segment(0, 2, "안녕하세요", twoWords), {{"안녕하세요", 0, 1.2}}},
        {"token keeps an unconsumed remainder",
         segment(0, 2, "안녕하세요! 네", Words{{"안녕", 0, 0.4}, {"하세요", 0.5, 1.2}, {"네", 1.5, 2}}),
         {{"안녕하세요!", 0, 1.2}, {"네", 1.5, 2}}},
        {"a token that consumes no word stops the alignment: spread",
         segment(0, 7, "안녕하세요! 네", Words{{"안녕", 0, 0.4}, {"하세요", 0.5, 1.2}, {"x", 1.3, 1.4}, {"네", 1.5, 2}}),
         {{"안녕하세요!", 0, 6}, {"네", 6, 7}}},
        {"first token does not begin with the word: spread",
         segment(10, 20, "hello world", Words{{"hi", 0, 1}, {"there", 1, 2}, {"x", 2, 3}}),
         {{"hello", 10, 15}, {"world", 15, 20}}},
        {"words left unconsumed: spread", segment(0, 3, "a b", Words{{"a", 0, 1}, {"b", 1, 2}, {"c", 2, 3}}),
         {{"a", 0, 1.5}, {"b", 1.5, 3}}},
        {"whitespace-only text keeps the words", segment(0, 2, " \n ", twoWords), twoWords},
        {"no words and no text", segment(0, 2, ""), {}},
        {"end before start: zero length at the start", segment(5, 3, "a bb"), {{"a", 5, 5}, {"bb", 5, 5}}},
        {"spread by grapheme clusters", segment(0, 3, "각 e\u0301e"), {{"각", 0, 1}, {"e\u0301e", 1, 3}}},
        {"trimmed word texts align", segment(0, 2, "ab", Words{{" a\n", 0, 1}, {"b ", 1, 2}}), {{"ab", 0, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(SubtitleKit::timedWords(c.segment), c.expected) << c.name;
}

TEST(SubtitleTime, SecondsParsesTwoOrThreeFields) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"00:01:02,5", 62.5},   {"1:02", 62.0},        {"12.5", std::nullopt},   {"1:2:3:4", std::nullopt},
        {"00:-1:00", std::nullopt}, {" 00:00:01.000 ", 1.0}, {"75:00", 4500.0}, {"0.5:00", 30.0},
        {"00:00:01,500", 1.5},  {"00:00:01.500", 1.5}, {"a:00", std::nullopt},   {"1:", std::nullopt},
        {"\t00:01\t", 1.0},     {"00:01\n", std::nullopt}, {"inf:00", std::nullopt}, {"1e400:00", std::nullopt},
        {"1e-400:01", 1.0},     {"00:00:1e20", std::nullopt},
        // A minus sign makes a time before the start even when the field reads as zero.
        {"-00:00:01,000", std::nullopt}, {"-0:05", std::nullopt}, {"00:-0:05", std::nullopt}, {"+00:01", 1.0},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SubtitleKit::seconds(text), expected) << text;
}

TEST(SubtitleTime, TimestampRoundsHalvesAwayAndKeepsHours) {
    using enum SubtitleKit::Format;
    const std::tuple<double, SubtitleKit::Format, const char*> cases[] = {
        {3723.4567, srt, "01:02:03,457"}, {0.5, vtt, "00:00:00.500"},  {-3, srt, "00:00:00,000"},
        {90000, srt, "25:00:00,000"},     {1.9995, srt, "00:00:02,000"}, {0.0025, srt, "00:00:00,003"},
        {360000000, vtt, "100000:00:00.000"}, {std::nan(""), srt, "00:00:00,000"}, {1e300, srt, "00:00:00,000"},
    };
    for (const auto& [value, format, expected] : cases) EXPECT_EQ(SubtitleKit::timestamp(value, format), expected);
}

TEST(SubtitleText, NormalizedAndKorean) {
    EXPECT_EQ(SubtitleKit::normalized("\xEF\xBB\xBF\xEF\xBB\xBF" "a"), "a");
    EXPECT_EQ(SubtitleKit::normalized("a\r\n\rb"), "a\n\nb");
    EXPECT_EQ(SubtitleKit::normalized("a\xEF\xBB\xBF"), "a\xEF\xBB\xBF");

    const std::pair<const char*, bool> cases[] = {
        {"Hello 세계", false}, {"안녕 hi", false}, {"안녕하세요 hi", true}, {"", false},
        {"123 !?", false},    {"ㄱㄴ", true},      {"\u1100\u1161", true}, {"가\u0301", false},
    };
    for (const auto& [text, korean] : cases) EXPECT_EQ(SubtitleKit::isKorean(text), korean) << text;
}

TEST(SubtitleBuild, LineBreakBalancesTwoLines) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(SubtitleKit::lineBreak(V{"a", "bb", "ccc"}, 5, 2), 2u);
    EXPECT_EQ(SubtitleKit::lineBreak(V{"aa", "bb"}, 3, 2), 1u);
    EXPECT_EQ(SubtitleKit::lineBreak(V{"aa", "bb"}, 5, 2), std::nullopt);
    EXPECT_EQ(SubtitleKit::lineBreak(V{"aa", "bb"}, 3, 1), std::nullopt);
    EXPECT_EQ(SubtitleKit::lineBreak(V{"aaaaaa"}, 3, 2), std::nullopt);
    // A tie takes the smaller k.
    EXPECT_EQ(SubtitleKit::lineBreak(V{"a", "b", "c", "d"}, 3, 2), 2u);
    EXPECT_EQ(SubtitleKit::lineBreak(V{"ab", "c", "de"}, 3, 2), 1u);
}

std::vector<std::vector<std::string>> linesOf(const std::vector<SubtitleCue>& cues) {
    std::vector<std::vector<std::string>> out;
    for (const auto& cue : cues) out.push_back(cue.lines);
    return out;
}

TEST(SubtitleBuild, CutsKoreanWordsByDurationAndLines) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += (i ? " " : "") + std::string("가나다");
    SubtitleOptions options;
    auto cues = SubtitleKit::build({segment(0, 30, text)}, options);
    ASSERT_EQ(cues.size(), 5u);
    for (const auto& cue : cues)
        EXPECT_EQ(cue.lines, (std::vector<std::string>{"가나다 가나다 가나다", "가나다 가나다 가나다"}));
    EXPECT_EQ(cues[1].index, 2);
    EXPECT_DOUBLE_EQ(cues[1].start, 6.0);
    EXPECT_DOUBLE_EQ(cues[0].end, 5.92);  // the gap shortens the earlier cue

    options.maxDuration = 20;
    cues = SubtitleKit::build({segment(0, 30, text)}, options);
    ASSERT_GE(cues.size(), 3u);
    EXPECT_EQ(cues[0].lines, (std::vector<std::string>{"가나다 가나다 가나다 가나다", "가나다 가나다 가나다 가나다"}));
}

TEST(SubtitleBuild, ForcedCutsFallBackToSentenceThenClauseMarks) {
    const SubtitleOptions options{.maxCharsPerLine = 20, .maxLines = 1};
    const auto cues = SubtitleKit::build({segment(0, 10, "Yes. I think we should go to the park today")}, options);
    ASSERT_GE(cues.size(), 2u);
    EXPECT_EQ(cues[0].lines, std::vector<std::string>{"Yes."});
    EXPECT_EQ(cues[1].lines, std::vector<std::string>{"I think we should go"});
    const auto clause = SubtitleKit::build({segment(0, 10, "Well, I think we should go to the park today")}, options);
    EXPECT_EQ(clause[0].lines, std::vector<std::string>{"Well,"});

    const std::string wide(50, 'x');
    const auto own = SubtitleKit::build({segment(0, 6, "a " + wide + " b")}, SubtitleOptions{});
    EXPECT_EQ(linesOf(own), (std::vector<std::vector<std::string>>{{"a"}, {wide}, {"b"}}));
}

TEST(SubtitleBuild, TimingKeepsGapsAndDurationLimits) {
    const SubtitleOptions options;
    auto cues = SubtitleKit::build({segment(0, 2, "a", Words{{"a", 0, 2}}), segment(2, 4, "b", Words{{"b", 2, 4}})},
                                   options);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_DOUBLE_EQ(cues[0].end, 1.92);
    EXPECT_DOUBLE_EQ(cues[1].start, 2.0);

    cues = SubtitleKit::build({segment(1, 3, "a", Words{{"a", 1, 3}}), segment(0, 2, "b", Words{{"b", 1.02, 2}})},
                              options);
    EXPECT_DOUBLE_EQ(cues[1].start, 1 + 0.001 + 0.08);
    EXPECT_DOUBLE_EQ(cues[0].end, 1.001);

    cues = SubtitleKit::build({segment(1, 1.2, "a")}, options);
    EXPECT_DOUBLE_EQ(cues[0].end, 1.8);
    cues = SubtitleKit::build({segment(0, 9, "long")}, options);
    EXPECT_DOUBLE_EQ(cues[0].end, 6.0);
    EXPECT_TRUE(SubtitleKit::build({segment(0, 1, " ")}, options).empty());
}

TEST(SubtitleCheck, WarnsSpeedLineLengthAndOverlap) {
    const std::vector<std::string> korean25 = {"가나다라마바사아자차카타", "파하가나다라마바사아자차"};  // 25 with the space
    const std::string wide(43, 'a');
    const std::vector<SubtitleCue> cues = {
        {1, 0, 2, korean25},
        {2, 10, 10 + 25.0 / 12, korean25},
        {3, 20, 21, {std::string(18, 'a')}},
        {4, 30, 40, {"ok", wide, wide}},
        {5, 39, 41, {"fine"}},
        {6, 50, 50, {"x"}},
    };
    EXPECT_EQ(SubtitleKit::check(cues, SubtitleOptions{}),
              (std::vector<std::string>{"#1 CPS 초과 (12.0)", "#3 CPS 초과 (17.0)", "#4 줄 길이 초과 (42자)", "#5 시간 겹침",
                                        "#6 CPS 초과 (17.0)"}));
    EXPECT_EQ(SubtitleKit::check({{7, 0, 1, {"abc"}}}, SubtitleOptions{.maxCharsPerLine = 0, .maxCPS = 15.5}),
              (std::vector<std::string>{"#7 줄 길이 초과 (1자)"}));
    EXPECT_EQ(SubtitleKit::check({{7, 0, 0.1, {"abc"}}}, SubtitleOptions{.maxCPS = 15.5}),
              (std::vector<std::string>{"#7 CPS 초과 (15.5)"}));
}

TEST(SubtitleCheck, MarkupIsNotRead) {
    // Each cue reads well once its tags are left out; counted with them, each would warn.
    const std::string line40 = std::string(40, 'a');
    const std::vector<SubtitleCue> clean = {
        {1, 0, 3, {"<i>" + line40 + "</i>"}},
        {2, 10, 13, {"<font color=\"#ffff00\">" + line40 + "</font>"}},
        {3, 20, 23, {"{\\an8}" + line40}},
        {4, 30, 33, {"<v Roger>Hello <00:00:31.000>there, <b>friend</b>"}},
    };
    EXPECT_EQ(SubtitleKit::check(clean, SubtitleOptions{}), std::vector<std::string>{});
    // What only looks like a tag is text: each keeps its seven characters.
    for (const char* text : {"2<3,5>1", "x<y a>z", "<>abcde", "a<br>cd"})
        EXPECT_EQ(SubtitleKit::check({{1, 0, 0.4, {text}}}, SubtitleOptions{}), std::vector<std::string>{"#1 CPS 초과 (17.0)"})
            << text;
    const std::string korean19 = "가나다라마바사아자차카타파하가나다라마";
    // The tags' Latin letters no longer outweigh the Hangul: the Korean width of 18 applies.
    EXPECT_EQ(SubtitleKit::check({{1, 0, 10, {"<font face=\"Webdings\" color=\"yellow\">" + korean19 + "</font>"}}},
                                 SubtitleOptions{}),
              std::vector<std::string>{"#1 줄 길이 초과 (18자)"});
}

TEST(SubtitleRender, SRTAndVTTBlocks) {
    const std::vector<SubtitleCue> one = {{1, 0.5, 2.25, {"가", "나"}}};
    EXPECT_EQ(SubtitleKit::render(one, SubtitleKit::Format::srt), "1\n00:00:00,500 --> 00:00:02,250\n가\n나\n");
    EXPECT_EQ(SubtitleKit::render(one, SubtitleKit::Format::vtt),
              "WEBVTT\n\n1\n00:00:00.500 --> 00:00:02.250\n가\n나\n");
    EXPECT_EQ(SubtitleKit::render({}, SubtitleKit::Format::srt), "");
    EXPECT_EQ(SubtitleKit::render({}, SubtitleKit::Format::vtt), "WEBVTT\n\n");
    const std::vector<SubtitleCue> two = {{1, 0, 1, {"a"}}, {2, 1, 2, {"b"}}};
    EXPECT_EQ(SubtitleKit::render(two, SubtitleKit::Format::srt),
              "1\n00:00:00,000 --> 00:00:01,000\na\n\n2\n00:00:01,000 --> 00:00:02,000\nb\n");
    EXPECT_EQ(SubtitleKit::parse(SubtitleKit::render(one, SubtitleKit::Format::srt)), one);
    EXPECT_EQ(SubtitleKit::parse(SubtitleKit::render(one, SubtitleKit::Format::vtt)), one);
}

TEST(SubtitleParse, BlocksNotesIdentifiersAndSettings) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<SubtitleCue> expected;
    };
    const Case cases[] = {
        {"VTT cue without identifier, with settings",
         "WEBVTT\n\n00:01.000 --> 00:02.000 align:start\n텍스트\n",
         {{1, 1, 2, {"텍스트"}}}},
        {"index and timing only", "1\n00:00:01,000 --> 00:00:02,000\n", {}},
        {"numeric and non-numeric identifiers",
         "3\n00:01 --> 00:02\na\n\nabc\n00:03 --> 00:04\nb\n\n+7\n00:05 --> 00:06\nc\n",
         {{3, 1, 2, {"a"}}, {2, 3, 4, {"b"}}, {7, 5, 6, {"c"}}}},
        {"NOTE, STYLE and bad timings are skipped",
         "WEBVTT\n\nNOTE 00:01 --> 00:02\nx\n\nSTYLE\n::cue {}\n\n00:01 --> 00:02 --> 00:03\ny\n\nx --> 00:02\nz\n\n"
         "00:09 --> 00:10\nkept\n",
         {{1, 9, 10, {"kept"}}}},
        {"BOM and CR LF read like the clean text", "\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,500\r\n안녕\r\n  둘째 \r\n",
         {{1, 1, 2.5, {"안녕", "  둘째 "}}}},
        {"end before start is kept as read", "00:05 --> 00:01\nback\n", {{1, 5, 1, {"back"}}}},
        // Files that lost the blank line between cues: the next number and timing line start a cue.
        {"no blank line between cues",
         "1\n00:00:01,000 --> 00:00:02,000\nfirst\n2\n00:00:03,000 --> 00:00:04,000\nsecond\nmore\n",
         {{1, 1, 2, {"first"}}, {2, 3, 4, {"second", "more"}}}},
        {"a separator line holding only spaces",
         "1\n00:00:01,000 --> 00:00:02,000\nfirst\n \t\n2\n00:00:03,000 --> 00:00:04,000\nsecond\n",
         {{1, 1, 2, {"first"}}, {2, 3, 4, {"second"}}}},
        {"VTT cues without identifiers or blank lines",
         "WEBVTT\n\n00:01.000 --> 00:02.000\na\n00:03.000 --> 00:04.000 align:end\nb\n",
         {{1, 1, 2, {"a"}}, {2, 3, 4, {"b"}}}},
        {"a number line without a timing line below stays text",
         "1\n00:01 --> 00:02\nThe answer is\n42\n \nend\n", {{1, 1, 2, {"The answer is", "42", " ", "end"}}}},
        {"an arrow that is no timing line stays text", "1\n00:01 --> 00:02\nA --> B\n", {{1, 1, 2, {"A --> B"}}}},
        {"lines of spaces above a cue", "WEBVTT\n\n   \n\n    \n1\n00:01.000 --> 00:02.000 line:84%\nfirst\n",
         {{1, 1, 2, {"first"}}}},
        {"a cue would be left with no text: read as written",
         "1\n00:01 --> 00:02\n2\n00:03 --> 00:04\nb\n", {{1, 1, 2, {"2", "00:03 --> 00:04", "b"}}}},
        {"a last line that looks like a timing line stays text",
         "1\n00:01 --> 00:02\nsee\n00:05 --> 00:06\n\n2\n00:03 --> 00:04\n00:05 --> 00:06\nx\n",
         {{1, 1, 2, {"see", "00:05 --> 00:06"}}, {2, 3, 4, {"00:05 --> 00:06", "x"}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(SubtitleKit::parse(c.text), c.expected) << c.name;
    // "\n\n" cuts blocks, so a third line feed starts the next block with an empty line.
    EXPECT_EQ(SubtitleKit::parse("1\n00:01 --> 00:02\nx\n\n\n2\n00:03 --> 00:04\ny\n"),
              (std::vector<SubtitleCue>{{1, 1, 2, {"x"}}, {2, 3, 4, {"y"}}}));
}

TEST(SubtitleShift, ClampsStartAndEnd) {
    const auto shifted = SubtitleKit::shift({{1, 2, 4, {"a"}}, {2, -1, -3, {"b"}}}, -5);
    EXPECT_DOUBLE_EQ(shifted[0].start, 0);
    EXPECT_DOUBLE_EQ(shifted[0].end, 0.001);
    const auto same = SubtitleKit::shift({{1, -1, -3, {"b"}}}, 0);
    EXPECT_DOUBLE_EQ(same[0].start, 0);
    EXPECT_DOUBLE_EQ(same[0].end, 0.001);
    EXPECT_EQ(same[0].lines, std::vector<std::string>{"b"});
}

TEST(SubtitleTranscript, ReadsTimedLinesAndSubtitles) {
    const auto segments =
        SubtitleKit::transcript("[00:00:01.0 - 00:00:03.5] 안녕하세요\n화자1 [0:01-0:03]네\n[00:01 - 00:03]\n"
                                "[00:01 ~ 00:03] 텍스트\n]][0:04 - 0:05]x\nno times\n");
    EXPECT_EQ(segments, (std::vector<TranscriptSegment>{{1, 3.5, " 안녕하세요", std::nullopt},
                                                        {1, 3, "네", std::nullopt},
                                                        {4, 5, "x", std::nullopt}}));
    EXPECT_EQ(SubtitleKit::transcript("1\n00:00:01,000 --> 00:00:02,000\n가\n나\n"),
              (std::vector<TranscriptSegment>{{1, 2, "가 나", std::nullopt}}));
    // Rebuilt cues are cut anew, so the transcript of a subtitle file holds its words, not its tags.
    EXPECT_EQ(SubtitleKit::transcript("1\n00:00:01,000 --> 00:00:02,000\n{\\an8}<font color=\"red\">Hello</font>\n"
                                      "<i>there</i> 2<3\n"),
              (std::vector<TranscriptSegment>{{1, 2, "Hello there 2<3", std::nullopt}}));
}

class ScriptedTranslator final : public SubtitleTranslator {
public:
    mutable std::vector<std::size_t> calls;
    std::size_t shortOnCall = 99;
    bool fail = false;
    std::vector<std::string> translate(const std::vector<std::string>& texts, std::string_view language) const override {
        if (fail) throw YeltoError::failed("번역 실패");
        EXPECT_EQ(language, "EN-us");
        calls.push_back(texts.size());
        std::vector<std::string> out;
        for (const auto& text : texts) out.push_back("T " + text + " done well");
        if (calls.size() == shortOnCall) out.pop_back();
        return out;
    }
};

TEST(SubtitleTranslate, BatchesOf32AndKeepsAMismatchedBatch) {
    std::vector<SubtitleCue> cues;
    for (int i = 1; i <= 40; ++i) cues.push_back({i, double(i), i + 0.5, {"c" + std::to_string(i)}});
    ScriptedTranslator translator;
    translator.shortOnCall = 2;
    const auto out = SubtitleKit::translate(cues, "EN-us", translator, SubtitleOptions{.maxCharsPerLine = 8});
    EXPECT_EQ(translator.calls, (std::vector<std::size_t>{32, 8}));
    EXPECT_EQ(out[0].lines, (std::vector<std::string>{"T c1", "done well"}));
    EXPECT_EQ(out[0].start, 1);
    EXPECT_EQ(out[32].lines, std::vector<std::string>{"c33"});

    ScriptedTranslator none;
    EXPECT_TRUE(SubtitleKit::translate({}, "EN-us", none, SubtitleOptions{}).empty());
    EXPECT_TRUE(none.calls.empty());
    ScriptedTranslator failing;
    failing.fail = true;
    EXPECT_THROW(SubtitleKit::translate(cues, "EN-us", failing, SubtitleOptions{}), YeltoError);
}

class FixedTranslator final : public SubtitleTranslator {
public:
    explicit FixedTranslator(std::string answer) : answer_(std::move(answer)) {}
    std::vector<std::string> translate(const std::vector<std::string>& texts, std::string_view) const override {
        return std::vector<std::string>(texts.size(), answer_);
    }

private:
    std::string answer_;
};

TEST(SubtitleTranslate, KoreanTargetWidthAndEmptyTranslation) {
    const std::vector<SubtitleCue> cue = {{1, 0, 1, {"a"}}};
    const FixedTranslator twenty("가나다라마바 사아자차카타 파하가나다");  // 19 characters
    EXPECT_EQ(SubtitleKit::translate(cue, "ko_KR", twenty, SubtitleOptions{})[0].lines.size(), 2u);
    EXPECT_EQ(SubtitleKit::translate(cue, "한국어", twenty, SubtitleOptions{})[0].lines.size(), 2u);
    EXPECT_EQ(SubtitleKit::translate(cue, "ja", twenty, SubtitleOptions{})[0].lines.size(), 1u);
    EXPECT_EQ(SubtitleKit::translate(cue, "ko", FixedTranslator(" "), SubtitleOptions{})[0].lines,
              std::vector<std::string>{""});
}

}  // namespace
}  // namespace yelto
