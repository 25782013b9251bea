#include "speech/live_subtitle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "speech/live_subtitle_tool.h"
#include "support/stated_defaults.h"
#include "support/tool_errors.h"

namespace yelto {

void PrintTo(const LiveLine& l, std::ostream* os) {
    *os << "{" << l.index << ", " << l.heardAt << ", " << l.committedAt << ", " << l.text << "}";
}

namespace {

using Results = std::vector<PartialResult>;

struct LiveCase {
    const char* name;
    Results results;
    LiveSubtitleOptions options;
    std::vector<LiveLine> lines;
    std::string text;
    double meanDelay;
    double p90Delay;
    std::int64_t naiveFlicker;
};

TEST(LiveSubtitler, ReplaysTheRecordedStreams) {
    const LiveCase cases[] = {
        {"sentence end lifts the holdback",
         {{0.0, "hello"}, {0.3, "hello world"}, {0.6, "hello world."}, {0.9, "hello world. next"}},
         {},
         {{1, 0.3, 0.6, "hello world."}, {2, 0.9, 1.8, "next"}},
         "hello world. next",
         0.6,
         0.9,
         0},
        {"a final result commits the sentence",
         {{0.0, "오늘 회의"}, {0.5, "오늘 회의는"}, {1.0, "오늘 회의는 세 가지"}, {1.5, "오늘 회의는 세 가지 안건을"},
          {2.0, "오늘 회의는 세 가지 안건을 다룹니다.", true}},
         {},
         {{1, 2.0, 2.0, "오늘 회의는 세 가지 안건을 다룹니다."}},
         "오늘 회의는 세 가지 안건을 다룹니다.",
         0,
         0,
         1},
        {"committed words are never replaced",
         {{0.0, "the quick"}, {0.4, "the quick brown"}, {0.8, "the quick brown fox"}, {1.2, "the quack brown fox jumps"},
          {3.0, "the quack brown fox jumps over"}},
         {},
         {{1, 1.2, 2.1, "the quick brown fox jumps"}, {2, 3.0, 3.9, "over"}},
         "the quick brown fox jumps over",
         0.9,
         0.9,
         1},
        {"words at committed positions stay uncommitted",
         {{0.0, "a b c"}, {0.2, "a b c d"}, {2.0, "x y"}},
         {},
         {{1, 0.2, 1.1, "a b c d"}},
         "a b c d",
         0.9,
         0.9,
         1},
        {"out of time order is replayed in order",
         {{0.6, "hello world."}, {0.0, "hello"}, {0.9, "hello world. next"}, {0.3, "hello world"}},
         {},
         {{1, 0.3, 0.6, "hello world."}, {2, 0.9, 1.8, "next"}},
         "hello world. next",
         0.6,
         0.9,
         0},
        {"one second apart: every hypothesis flushed by the pause",
         {{0.0, "one"}, {1.0, "one two"}, {2.0, "one two three"}},
         {},
         {{1, 0.0, 0.9, "one"}, {2, 1.0, 1.9, "two"}, {3, 2.0, 2.9, "three"}},
         "one two three",
         0.9,
         0.9,
         0},
        {"agreement 1: only the holdback delays",
         {{0.0, "a b c"}, {0.1, "a b c d"}},
         {.agreement = 1},
         {{1, 0.1, 1.0, "a b c d"}},
         "a b c d",
         0.9,
         0.9,
         0},
        {"a line is cut at the character limit",
         {{0.0, "aaaa bbbb cccc", true}},
         {.maxChars = 9},
         {{1, 0.0, 0.0, "aaaa bbbb"}, {2, 0.0, 0.0, "cccc"}},
         "aaaa bbbb cccc",
         0,
         0,
         0},
        {"no results", {}, {}, {}, "", 0, 0, 0},
    };
    for (const LiveCase& c : cases) {
        const LiveReplayReport report = LiveSubtitler::replay(c.results, c.options);
        ASSERT_EQ(report.lines.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(report.lines[i].index, c.lines[i].index) << c.name;
            EXPECT_NEAR(report.lines[i].heardAt, c.lines[i].heardAt, 1e-9) << c.name;
            EXPECT_NEAR(report.lines[i].committedAt, c.lines[i].committedAt, 1e-9) << c.name;
            EXPECT_EQ(report.lines[i].text, c.lines[i].text) << c.name;
        }
        EXPECT_EQ(report.text, c.text) << c.name;
        EXPECT_DOUBLE_EQ(report.meanDelay, c.meanDelay) << c.name;
        EXPECT_DOUBLE_EQ(report.p90Delay, c.p90Delay) << c.name;
        EXPECT_EQ(report.flicker, 0) << c.name;
        EXPECT_EQ(report.naiveFlicker, c.naiveFlicker) << c.name;
    }
}

TEST(LiveSubtitler, ForcedCommitAfterMaxWait) {
    // Hypotheses that never agree: the oldest word waits 2.5 s, then all but the last word go.
    LiveSubtitler stabiliser;
    stabiliser.push({0.0, "a1"});
    stabiliser.push({0.8, "a2 b"});
    stabiliser.push({1.6, "a3 b c"});
    stabiliser.push({2.4, "a4 b c d"});
    EXPECT_TRUE(stabiliser.committedWords().empty());
    stabiliser.push({3.2, "a5 b c d e"});
    EXPECT_EQ(stabiliser.committedWords(), (std::vector<std::string>{"a5", "b", "c", "d"}));
    EXPECT_TRUE(stabiliser.lines().empty());
}

TEST(LiveSubtitler, EveryHypothesisInTheAgreementWindowCounts) {
    // Words committed after each push. In "older", the first hypothesis disagrees at the second
    // word while the later two agree further; in "expiring", the disagreeing "z" holds commits
    // back until it has left the window of `agreement` hypotheses.
    const std::vector<const char*> older = {"a b c d e f", "a x c d e f", "a x c d e f g", "a x c d e f g h"};
    const std::vector<const char*> expiring = {"p q r s t",       "p z r s t",        "p q r s t u",
                                               "p q r s t u v", "p q r s t u v w", "p q r s t u v w y"};
    struct Case {
        const std::vector<const char*>* texts;
        std::int64_t agreement;
        std::vector<std::size_t> committed;
    };
    const Case cases[] = {
        {&older, 1, {4, 4, 5, 6}},          {&older, 2, {0, 1, 5, 6}},          {&older, 3, {0, 0, 1, 6}},
        {&older, 4, {0, 0, 0, 1}},          {&expiring, 2, {0, 1, 1, 5, 6, 7}}, {&expiring, 3, {0, 0, 1, 1, 6, 7}},
        {&expiring, 4, {0, 0, 0, 1, 1, 6}},
    };
    for (const Case& c : cases) {
        LiveSubtitleOptions options;
        options.agreement = c.agreement;
        LiveSubtitler stabiliser(options);
        std::vector<std::size_t> committed;
        double t = 0;
        for (const char* text : *c.texts) {
            stabiliser.push({t, text});
            t += 0.1;
            committed.push_back(stabiliser.committedWords().size());
        }
        EXPECT_EQ(committed, c.committed) << (*c.texts)[0] << ", agreement " << c.agreement;
    }
}

JSONValue::Object arguments(std::string_view json) { return *parseJSON(json)->objectValue(); }

constexpr const char* kHello =
    R"([{"t":0,"text":"hello"},{"t":0.3,"text":"hello world"},{"t":0.6,"text":"hello world."},)"
    R"({"t":0.9,"text":"hello world. next"}])";

class ScriptedTranslator final : public SubtitleTranslator {
public:
    enum class Mode { echo, short_, fail };
    explicit ScriptedTranslator(Mode mode) : mode_(mode) {}
    mutable std::vector<std::vector<std::string>> calls;
    mutable std::string language;
    std::vector<std::string> translate(const std::vector<std::string>& texts, std::string_view to) const override {
        if (mode_ == Mode::fail) throw YeltoError::failed("번역기 오류");
        calls.push_back(texts);
        language = to;
        std::vector<std::string> out;
        for (const auto& text : texts) out.push_back("<" + text + ">");
        if (mode_ == Mode::short_) out.pop_back();
        return out;
    }

private:
    Mode mode_;
};

TEST(LiveSubtitleTool, TextLinesAndSummary) {
    const LiveSubtitleTool tool;
    const MCPToolResult result = tool.call(arguments(std::string(R"({"partials":)") + kHello + R"(,"translate_to":"en"})"));
    EXPECT_EQ(result.content,
              "  1 [0.6초] hello world.\n  2 [1.8초] next\n평균 지연 0.60초, 90% 지연 0.90초, 깜빡임 0회(그대로 보였다면 0회)");
    ASSERT_TRUE(result.structured);
    EXPECT_EQ(*result.structured->get("naive_flicker"), JSONValue(0));
    EXPECT_FALSE(result.structured->get("lines")->arrayValue()->at(0).get("translation"));

    EXPECT_EQ(tool.call(arguments(R"({"partials":[1,{},{"t":"0","text":"x"},{"t":0,"text":5}]})")).content,
              "평균 지연 0.00초, 90% 지연 0.00초, 깜빡임 0회(그대로 보였다면 0회)");
    EXPECT_EQ(test::callError(tool, arguments(R"({"partials":{}})")).message(), "partials가 필요합니다.");
    EXPECT_EQ(test::callError(tool, arguments(R"({})")).message(), "partials가 필요합니다.");
    EXPECT_EQ(test::callError(tool, arguments(R"({"partials":[],"agreement":"2"})")).message(),
              "agreement는 숫자여야 합니다.");
    // Huge or negative agreements are held to 1 … 2^63 − 1.
    for (const char* agreement : {"1e300", "-5", "0.5"})
        EXPECT_NO_THROW(tool.call(arguments(std::string(R"({"partials":)") + kHello + R"(,"agreement":)" + agreement + "}")));
}

TEST(LiveSubtitleTool, TranslatesAllLinesInOneCallWhenItHasATranslator) {
    auto echo = std::make_shared<ScriptedTranslator>(ScriptedTranslator::Mode::echo);
    const LiveSubtitleTool tool(echo);
    const MCPToolResult result =
        tool.call(arguments(std::string(R"({"partials":)") + kHello + R"(,"translate_to":"ko-KR"})"));
    ASSERT_EQ(echo->calls.size(), 1u);
    EXPECT_EQ(echo->calls[0], (std::vector<std::string>{"hello world.", "next"}));
    EXPECT_EQ(echo->language, "ko-KR");
    EXPECT_EQ(result.content.substr(0, result.content.find("평균")),
              "  1 [0.6초] hello world.\n      → <hello world.>\n  2 [1.8초] next\n      → <next>\n");

    const LiveSubtitleTool shortTool(std::make_shared<ScriptedTranslator>(ScriptedTranslator::Mode::short_));
    const MCPToolResult untranslated =
        shortTool.call(arguments(std::string(R"({"partials":)") + kHello + R"(,"translate_to":"en","format":"json"})"));
    EXPECT_EQ(untranslated.content.find("translation"), std::string::npos);
    EXPECT_NE(untranslated.content.find("\"committed_at\": 0.6"), std::string::npos);

    const LiveSubtitleTool failing(std::make_shared<ScriptedTranslator>(ScriptedTranslator::Mode::fail));
    EXPECT_EQ(test::callError(failing, arguments(std::string(R"({"partials":)") + kHello + R"(,"translate_to":"en"})"))
                  .message(),
              "번역기 오류");
    // Without translate_to nothing is translated.
    EXPECT_NO_THROW(failing.call(arguments(std::string(R"({"partials":)") + kHello + "}")));
}

// Left out, agreement and the longest wait are the ones the description states.
TEST(LiveSubtitleTool, AbsentSettingsAreTheStatedDefaults) {
    const LiveSubtitleTool tool;
    // Hypotheses that never agree on the first word: only the longest wait commits it.
    const JSONValue::Object base = arguments(
        R"({"partials":[{"t":0,"text":"a1"},{"t":0.8,"text":"a2 b"},{"t":1.6,"text":"a3 b c"},)"
        R"({"t":2.4,"text":"a4 b c d"},{"t":3.2,"text":"a5 b c d e"},{"t":4.0,"text":"a6 b c d e f"}]})");
    test::expectAbsentIsStatedDefault(tool, base, "agreement", JSONValue(1));
    test::expectAbsentIsStatedDefault(tool, base, "max_wait", JSONValue(0.1));
}

}  // namespace
}  // namespace yelto
