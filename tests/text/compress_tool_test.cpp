#include "text/compress_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/output.h"
#include "support/stated_defaults.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "text/compressor.h"

namespace yelto {
namespace {

const std::string kWorkedExample =
    "start job 17\nstep 1 ok\nstep 2 ok\nstep 3 ok\nretry 1 timeout after 30s\n"
    "retry 2 timeout after 60s\nstep 4 ok\nstep 5 ok\nstep 6 ok\ndone";

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', pos);
        out.push_back(text.substr(pos, lf - pos));
        if (lf == std::string::npos) return out;
        pos = lf + 1;
    }
}

using test::callError;

TEST(CompressTool, TextHasHeaderThenLayout) {
    const CompressTool tool;
    const MCPToolResult r = tool.call({{"text", kWorkedExample}, {"max_lines", 2}});
    EXPECT_FALSE(r.isError);
    EXPECT_FALSE(r.structured.has_value());
    // All ten lines fall in head or tail; the first failure and the head's first line survive the
    // limit.
    EXPECT_EQ(r.content,
              "원문 10줄 약 33토큰 → 2줄 약 24토큰\n"
              "L1: start job 17\n"
              "… 3줄 생략\n"
              "L5: retry 1 timeout after 30s  (비슷한 줄 2번)\n"
              "… 5줄 생략");
}

TEST(CompressTool, JSONFormat) {
    const CompressTool tool;
    const MCPToolResult r = tool.call({{"text", kWorkedExample}, {"context", 1}, {"format", "json"}});
    ASSERT_TRUE(r.structured.has_value());
    CompressOptions options;
    options.context = 1;
    const JSONValue expected = Compressor::compress(kWorkedExample, options).toJSON();
    EXPECT_EQ(*r.structured, expected);
    EXPECT_EQ(r.content, Output::json(expected));
    for (const char* key : {"original_lines", "original_chars", "kept_lines", "estimated_tokens_before",
                            "estimated_tokens_after", "lines"})
        EXPECT_NE(r.structured->get(key), nullptr) << key;
    EXPECT_EQ(r.structured->get("summary"), nullptr);
}

TEST(CompressTool, ArgumentBounds) {
    const CompressTool tool;
    const std::string text = "a error\nb\nc error\nd\ne";
    // max_lines 0 keeps one line; a negative context means none.
    const MCPToolResult one = tool.call({{"text", text}, {"max_lines", 0}});
    EXPECT_EQ(splitLines(one.content)[0].find("원문 5줄 약 "), 0u);
    EXPECT_NE(one.content.find("→ 1줄 약 "), std::string::npos);
    const MCPToolResult none =
        tool.call({{"text", text}, {"context", -3}, {"keywords", JSONValue::array({"zz"})}});
    CompressOptions zero;
    zero.context = 0;
    zero.keywords = {"zz"};
    EXPECT_EQ(none.content.substr(none.content.find('\n') + 1), Compressor::compress(text, zero).text());
    // Without summarize, goal is never read.
    EXPECT_NO_THROW(tool.call({{"text", text}, {"summarize", false}, {"goal", 7}}));
}

TEST(CompressTool, ArgumentErrors) {
    const CompressTool tool;
    struct Case {
        JSONValue::Object args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "text 또는 path가 필요합니다."},
        {{{"text", 3}}, "text는 문자열이어야 합니다."},
        {{{"text", "x"}, {"keywords", 1}}, "keywords는 문자열 배열이어야 합니다."},
        {{{"text", "x"}, {"max_lines", 1.5}}, "max_lines는 정수여야 합니다."},
        {{{"text", "x"}, {"context", "2"}}, "context는 정수여야 합니다."},
        {{{"text", "x"}, {"summarize", "yes"}}, "summarize는 true/false여야 합니다."},
        {{{"text", "x"}, {"summarize", true}, {"goal", 7}}, "goal은 문자열이어야 합니다."},
    };
    for (const auto& c : cases) {
        const YeltoError e = callError(tool, c.args);
        EXPECT_EQ(e.kind(), YeltoError::Kind::Usage) << c.message;
        EXPECT_EQ(e.message(), c.message);
    }
}

TEST(CompressTool, SummaryComesFirstAndIsCounted) {
    std::string seenText;
    std::optional<std::string> seenGoal;
    std::int64_t seenSentences = 0;
    const CompressTool tool(
        [&](std::string_view text, const std::optional<std::string>& goal, std::int64_t n) {
            seenText = text;
            seenGoal = goal;
            seenSentences = n;
            return std::string("재시도 끝에 완료.");
        });
    const MCPToolResult r = tool.call({{"text", kWorkedExample},
                                       {"max_lines", 2},
                                       {"summarize", true},
                                       {"goal", "실패 원인"},
                                       {"format", "json"}});
    EXPECT_EQ(seenText, "start job 17\nretry 1 timeout after 30s");
    EXPECT_EQ(seenGoal, "실패 원인");
    EXPECT_EQ(seenSentences, 3);
    const CompressResult result = CompressResult::fromJSON(*r.structured);
    EXPECT_EQ(result.summary, "재시도 끝에 완료.");
    EXPECT_TRUE(result.text().starts_with("요약: 재시도 끝에 완료.\n\nL1: start job 17\n"));
    EXPECT_EQ(result.estimatedTokensAfter, Compressor::estimateTokens(result.text()));

    const MCPToolResult text = tool.call({{"text", kWorkedExample}, {"max_lines", 2}, {"summarize", true}});
    EXPECT_EQ(text.content, "원문 10줄 약 33토큰 → 2줄 약 " + std::to_string(result.estimatedTokensAfter) +
                                "토큰\n" + result.text());
}

TEST(CompressTool, SummaryWithoutModelFails) {
    const CompressTool tool;
    const YeltoError e = callError(tool, {{"text", "x"}, {"summarize", true}});
    EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
}

TEST(CompressTool, LongLogFromPath) {
    test::TempDir dir;
    std::string log;
    std::vector<std::string> wanted;
    for (int i = 1; i <= 50000; ++i) {
        if (i % 1000 == 500) {
            log += "ld: undefined reference to `init_" + std::to_string(i) + "'\r\n";
            wanted.push_back("L" + std::to_string(i) + ": ld: undefined reference to `init_" +
                             std::to_string(i) + "'");
        } else if (i % 97 == 0) {
            log += "warning: unused variable 'v" + std::to_string(i) + "'\r\n";
        } else {
            log += "[" + std::to_string(i) + "] compiling unit_" + std::to_string(i * 7) + ".cpp\r\n";
        }
    }
    const std::string path = dir.write("build.log", log);
    const CompressTool tool;
    const MCPToolResult r =
        tool.call({{"path", path}, {"keywords", JSONValue::array({"undefined"})}, {"max_lines", 50}});
    const std::vector<std::string> lines = splitLines(r.content);
    EXPECT_EQ(lines[0],
              "원문 50000줄 약 " + std::to_string(Compressor::estimateTokens(log)) + "토큰 → 50줄 약 " +
                  std::to_string(Compressor::estimateTokens(r.content.substr(lines[0].size() + 1))) + "토큰");
    std::vector<std::string> kept;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].starts_with("L")) {
            kept.push_back(lines[i]);
        } else {
            EXPECT_TRUE(lines[i].starts_with("… ") && lines[i].ends_with("줄 생략")) << lines[i];
        }
    }
    EXPECT_EQ(kept, wanted);

    const YeltoError missing = callError(tool, {{"path", dir.file("none.log")}});
    EXPECT_EQ(missing.kind(), YeltoError::Kind::NotFound);
}

// Left out, each limit is the one the description states.
TEST(CompressTool, AbsentLimitsAreTheStatedDefaults) {
    // Lines unlike one another, so none folds into a run of similar lines; two carry a signal.
    const std::vector<std::string> words = {"apple",  "river",  "stone",  "cloud",  "tiger",
                                            "lemon",  "piano",  "rocket", "forest", "silver",
                                            "window", "garden", "shadow"};
    std::string log;
    for (std::size_t i = 0; i < 300; ++i) {
        if (i % 97 == 50) log += "ERROR failed ";
        log += words[i % 13] + " " + words[(i * 7 + 3) % 13] + " " + words[(i / 13) % 13] + " ";
        for (std::size_t n = i, k = 0; k < 3; ++k, n /= 26) log += static_cast<char>('a' + n % 26);
        log += "\n";
    }
    const CompressTool tool;
    test::expectAbsentIsStatedDefault(tool, {{"text", log}}, "max_lines", JSONValue(20));
    test::expectAbsentIsStatedDefault(tool, {{"text", log}, {"max_lines", 30}}, "context", JSONValue(0));
}

}  // namespace
}  // namespace yelto
