#include "context/token_diet_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "context/token_diet.h"
#include "text/regex.h"

namespace yelto {
namespace {

using SlimScan::Span;

// The patterns the scanners stand for, as the plain reference.
const Regex& licenseRegex() {
    static const Regex regex(SlimScan::leadingCommentPattern);
    return regex;
}
const Regex& uriRegex() {
    static const Regex regex(SlimScan::dataURIPattern);
    return regex;
}
const Regex& longValueRegex() {
    static const Regex regex(SlimScan::longValuePattern);
    return regex;
}
const Regex& punctuationRegex() {
    static const Regex regex(SlimScan::punctuationPattern);
    return regex;
}

std::vector<Span> reference(const Regex& regex, const std::string& text) {
    const RegexScan scan = regex.findAll(text, {.utf8Ranges = true, .groups = false});
    EXPECT_TRUE(scan.complete());
    std::vector<Span> out;
    for (const RegexMatch& match : scan.matches)
        out.push_back({match.utf8Range->start, match.utf8Range->end});
    return out;
}

// Texts built from pieces that meet every branch of the patterns.
std::string randomText(std::mt19937& random) {
    static const std::vector<std::string> pieces = {
        "data:",   "DATA:", "image/png", ";base64,",     ";BASE64,", "base64,", ",",  " ",  "\t",   "\n",
        "\r\n",    "\r",    "\"",        "\\",           "\\\"",     "<",       ">",  "=",  "==",   "[",
        "]",       "{",     "}",         "//",           "#",        "--",      "/*", "*/", "<!--", "-->",
        "é",       "한",    "e\xCC\x81", "\xE2\x80\xA8", "_",        "-",       "+",  "/",  "x",    "Ab9",
        "\xC2\x85"};
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size());
    std::uniform_int_distribution<int> count(1, 40);
    std::uniform_int_distribution<int> runLength(190, 215);
    std::string text;
    const int n = count(random);
    for (int i = 0; i < n; ++i) {
        const std::size_t p = pick(random);
        if (p == pieces.size())
            text += std::string(static_cast<std::size_t>(runLength(random)), "aZ9+/_-"[random() % 7]);
        else
            text += pieces[p];
    }
    return text;
}

TEST(SlimScan, AgreesWithThePatternsOnRandomTexts) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomText(random);
        SCOPED_TRACE(::testing::PrintToString(text));
        ASSERT_EQ(SlimScan::dataURIs(text), reference(uriRegex(), text));
        ASSERT_EQ(SlimScan::longValues(text), reference(longValueRegex(), text));
        ASSERT_EQ(SlimScan::punctuation(text), reference(punctuationRegex(), text));
        const RegexFirst first = licenseRegex().findFirst(RegexSubject(text), 0, true);
        ASSERT_EQ(SlimScan::leadingComment(text),
                  first.match ? std::optional<std::size_t>(first.match->utf8Range->end) : std::nullopt);
    }
}

TEST(SlimScan, LeadingCommentCases) {
    const std::pair<std::string, std::optional<std::size_t>> cases[] = {
        {"// a\n// b\nx", 9}, {"  # a\r\n  # b", 12},    {"// a\n  // b\rc", 7},   {"-- a", 4},
        {"/* a */ b", 7},     {"/* open", std::nullopt}, {"x // a", std::nullopt}, {"// a\rb", std::nullopt},
        {"// a\r", 4},        {"<!-- a --> b", 10},
    };
    for (const auto& [text, end] : cases) EXPECT_EQ(SlimScan::leadingComment(text), end) << text;
}

TEST(PromptSlimmer, LargeInputsKeepTheirMarkers) {
    const std::size_t twoMB = std::size_t{2} << 20;
    // A 2 MB base64 run (and the same as a data URI payload).
    const std::string run(twoMB, 'Q');
    const SlimResult value = PromptSlimmer::slim("a " + run + " b", {});
    EXPECT_EQ(value.text, "a [긴 값 " + std::to_string(twoMB) + "자 생략] b");
    const SlimResult uri = PromptSlimmer::slim("data:x;base64," + run, {});
    EXPECT_EQ(uri.text, "[data URI " + std::to_string(3 * twoMB / 4096) + "KB 생략]");

    // A 2 MB JSON string as the first element of a long array, and inside pretty JSON.
    std::string words;
    while (words.size() < twoMB) words += "ab \\\" cd ";
    const std::string array = "[\"" + words + "\",\"b\",\"c\",\"d\",\"e\",\"f\"]";
    const SlimResult strings = PromptSlimmer::slim(array, {});
    EXPECT_EQ(strings.text, "[\"" + words + "\",\"b\",\"c\",\"… 3개 더\"]");
    const std::string pretty = "x\n{\n  \"k\": \"" + words + "\"\n}\ny";
    EXPECT_EQ(PromptSlimmer::slim(pretty, {}).text, pretty);

    // 10,000 nested brackets around a long array: the inner array is cut; the nest is deeper than
    // the JSON reader's limit, so across lines it is not one JSON value and its lines are slimmed.
    const std::string open(10'000, '['), close(10'000, ']');
    const SlimResult nested = PromptSlimmer::slim(open + "1,2,3,4,5,6" + close, {});
    EXPECT_EQ(nested.text, open + "1,2,3,\"… 3개 더\"" + close);
    EXPECT_EQ(nested.changes, std::vector<std::string>{"JSON 배열 1개 축약"});
    const SlimResult lines = PromptSlimmer::slim(open + "\n\t1\n" + close, {});
    EXPECT_EQ(lines.text, open + "\n 1\n" + close);

    // An unclosed 2 MB block comment at the start, and a 2 MB line-comment header.
    const std::string comment = "/* Copyright " + words + "x";
    EXPECT_EQ(PromptSlimmer::slim(comment, {}).text, comment);
    const SlimResult header = PromptSlimmer::slim("// Copyright " + words + "\nx", {});
    EXPECT_EQ(header.text, "[라이선스 머리말 생략]\nx");
}

}  // namespace
}  // namespace yelto
