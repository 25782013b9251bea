#include "text/json_repair.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "json_literal.h"
#include "text/unicode.h"

using namespace yelto;

namespace {

using test::J;

std::string nested(int depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

struct RepairCase {
    const char* name;
    std::string input;
    std::optional<std::string> value;  // expected value as JSON; nullopt: nothing read
    std::vector<std::string> fixes;
};

const std::string kFence = "코드 블록 제거";
const std::string kLeading = "앞 설명 제거";
const std::string kBlock = "블록 주석 제거";
const std::string kLine = "줄 주석 제거";
const std::string kKey = "키에 따옴표 추가";
const std::string kSingle = "작은따옴표 변환";
const std::string kSmart = "스마트 따옴표 변환";
const std::string kControl = "문자열 제어 문자 이스케이프";
const std::string kBackslash = "끝 역슬래시 복원";
const std::string kQuote = "닫는 따옴표 추가";
const std::string kComma = "끝 쉼표 제거";
const std::string kBracket = "닫는 ] 추가";
const std::string kBrace = "닫는 } 추가";
const std::string kBool = "불리언 소문자 변환";
const std::string kTrailing = "첫 JSON 뒤의 내용 제거";
const std::string kCut = "잘린 항목 제거";

const std::vector<RepairCase> kCases = {
    // Nothing to read
    {"empty", "", std::nullopt, {}},
    {"white space only", " \n\t\u3000", std::nullopt, {}},
    {"fence and nothing else", "```json```", std::nullopt, {}},
    {"scalar followed by text", "42 and more", std::nullopt, {}},
    {"capitalised literal", "TRUE", std::nullopt, {}},
    {"missing comma", "[1 2]", std::nullopt, {}},
    {"missing colon", "{\"a\" 1}", std::nullopt, {}},
    {"bare word value", "{a: hello}", std::nullopt, {}},
    {"empty element", "[1,,2]", std::nullopt, {}},
    {"leading zero", "[01]", std::nullopt, {}},
    {"number too large", "[1e999]", std::nullopt, {}},
    {"unknown escape", "[\"\\q\"]", std::nullopt, {}},
    {"raw control character", "[\"a\x01\"]", std::nullopt, {}},

    // Well-formed input
    {"object", "{\"a\": [1, 2.5, \"x/y\"], \"b\": null}", R"({"a":[1,2.5,"x/y"],"b":null})", {}},
    {"scalar", "  -1.5e3 ", "-1500", {}},
    {"escapes pass through", "[\"\\u00e9\\n\\\"\"]", R"(["é\n\""])", {}},
    {"unicode white space between tokens", "\u00a0[1,\u3000 2]\u2029", "[1,2]", {}},
    {"later duplicate key wins", "{\"a\": 1, \"a\": 2}", R"({"a":2})", {}},

    // Fences and prose
    {"json fence", "```json\n[1]\n```", "[1]", {kFence}},
    {"fence tag in capitals, no closing fence", "```JSON\n{\"a\": 1}", R"({"a":1})", {kFence}},
    {"fence without tag and prose after", "```\n{\"a\": 1}\n```\nHope this helps!", R"({"a":1})", {kFence}},
    {"other fence tag is leading prose", "```python\n[1]\n```", "[1]", {kFence, kLeading}},
    {"prose before", "Sure! {a: 1,}", R"({"a":1})", {kLeading, kKey, kComma}},
    {"bracket in prose fails, then the object",
     "See [the docs] or {\"ok\": true}",
     R"({"ok":true})",
     {kLeading}},
    {"scalar with text is dropped for a later start", "42 and [1]", "[1]", {kLeading}},
    {"notes of failed starts are dropped", "{a: 'x' b} [1]", "[1]", {kLeading}},

    // Comments
    {"line comment after the value", "[1] // done", "[1]", {kLine}},
    {"block and line comments", "{/* c */\"a\": 1 // x\n}", R"({"a":1})", {kBlock, kLine}},
    {"unclosed block comment", "[1] /* note", "[1]", {kBlock}},
    {"comment end must follow its opening", "[1 /*/ 2 */]", "[1]", {kBlock}},
    {"lone slash is not a comment", "[1 / 2]", std::nullopt, {}},

    // Quotes and strings
    {"single quotes with escaped apostrophe", "{'a': 'it\\'s'}", R"({"a":"it's"})", {kSingle, kSingle}},
    {"double quote inside single quotes", "['say \"hi\"']", R"(["say \"hi\""])", {kSingle}},
    {"typographic quotes",
     "{\u201ca\u201d: \u2018b\u2019, \u201dc\u201d: \u2019d\u2019}",
     R"({"a":"b","c":"d"})",
     {kSmart, kSmart, kSmart, kSmart}},
    {"raw tab and line feed", "[\"a\tb\nc\rd\"]", R"(["a\tb\nc\rd"])", {kControl, kControl, kControl}},
    {"raw tab before an escape", "[\"a\tb\\n\"]", R"(["a\tb\n"])", {kControl}},
    {"lone backslash at the end", "[\"abc\\", R"(["abc\\"])", {kBackslash, kQuote, kBracket}},
    {"string left open", "{\"a\": \"hel", R"({"a":"hel"})", {kQuote, kBrace}},

    // Keys and literals
    {"numeric bare key", "{1: 2}", R"({"1":2})", {kKey}},
    {"python literals",
     "[True, False, None, undefined, NaN]",
     "[true,false,null,null,null]",
     {kBool, kBool, "None을 null로 변환", "undefined를 null로 변환", "NaN을 null로 변환"}},
    {"None alone", "None", "null", {"None을 null로 변환"}},

    // Truncation and commas
    {"nested arrays cut off", "[1, [2, 3", "[1,[2,3]]", {kBracket, kBracket}},
    {"trailing comma at the end", "[1, 2,", "[1,2]", {kComma, kBracket}},
    {"lone opening brace", "{", "{}", {kBrace}},
    {"trailing commas in both kinds", "{\"a\": [1,], \"b\": 2,}", R"({"a":[1],"b":2})", {kComma, kComma}},
    // A closing bracket of the other kind closes what was left open inside it, in order.
    {"array left open before the brace", "{\"a\":1,\"b\":[1,2,}", R"({"a":1,"b":[1,2]})", {kComma, kBracket}},
    {"object left open before the bracket", "[1, {\"a\": 2]", R"([1,{"a":2}])", {kBrace}},
    {"two left open before the brace", "{\"a\": [[1, 2}", R"({"a":[[1,2]]})", {kBracket, kBracket}},
    {"empty array left open", "{\"a\": [}", R"({"a":[]})", {kBracket}},
    {"a top-level bracket of the other kind is no fix", "[1, 2}", std::nullopt, {}},
    // A reply cut off inside its last member or element: that piece goes, the rest is kept.
    {"cut inside a key", "{\"name\": \"Kim\", \"ag", R"({"name":"Kim"})", {kCut, kBrace}},
    {"cut after a bare key", "{\"k\": 1, name", R"({"k":1})", {kCut, kBrace}},
    {"cut after the colon", "{\"name\": \"Kim\", \"age\": ", R"({"name":"Kim"})", {kCut, kBrace}},
    {"cut inside a literal", "{\"a\": [1, 2, tr", R"({"a":[1,2]})", {kCut, kBracket, kBrace}},
    {"cut inside a number", "[1, 2.", "[1]", {kCut, kBracket}},
    {"cut inside a later object keeps the array", "[{\"a\":1},{\"b\":2},{\"c", R"([{"a":1},{"b":2},{}])",
     {kCut, kBrace, kBracket}},
    // Only the end of the input cuts: the same words before more text, or a word no literal
    // begins with, are still errors.
    {"a bare word that begins no literal", "[1, 2, x", std::nullopt, {}},
    {"a cut word before more text", "{\"a\": tr, \"b\": 1}", std::nullopt, {}},

    // Text after the value
    {"text after an array", "[1] and more", "[1]", {kTrailing}},
    {"second object is removed", "{\"a\": 1}\n{\"b\": 2}", R"({"a":1})", {kTrailing}},
    {"inner array of a failed start", "[[1] x", "[1]", {kLeading, kTrailing}},
    {"nested failed starts, then a value", "[[[[1 x {\"a\": 1}", R"({"a":1})", {kLeading}},

    // Depth
    {"256 nested arrays", nested(256), nested(256), {}},
    {"256 open arrays closed by the end", std::string(256, '['), nested(256),
     std::vector<std::string>(256, kBracket)},
    {"257 nested arrays", nested(257), std::nullopt, {}},
    {"a value inside 256 arrays", nested(256, "1"), std::nullopt, {}},
    {"too deep stops every later start", nested(257) + " {\"a\": 1}", std::nullopt, {}},
};

class RepairTable : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairTable, ValueAndNotes) {
    const RepairCase& c = GetParam();
    const RepairResult r = JSONRepair::repair(c.input);
    if (!c.value) {
        EXPECT_FALSE(r.value) << writeJSON(*r.value).value_or("?");
        EXPECT_TRUE(r.fixes.empty());
        EXPECT_FALSE(r.repairedText);
        return;
    }
    ASSERT_TRUE(r.value);
    EXPECT_EQ(writeJSON(*r.value), *c.value);
    EXPECT_EQ(r.fixes, c.fixes);
    // With fixes the text is the compact value; without, the input exactly as given.
    EXPECT_EQ(r.repairedText, c.fixes.empty() ? c.input : *c.value);
}

INSTANTIATE_TEST_SUITE_P(JSONRepair, RepairTable, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(JSONRepair, RepairedTextSortsKeysAndKeepsTheHouseNumberForm) {
    const RepairResult r = JSONRepair::repair("{b: 1.0, a: [1e2, 0.1, -0.0, 1e15], c: 'x/y'}");
    EXPECT_EQ(r.repairedText, R"({"a":[100,0.1,0,1e+15],"b":1,"c":"x/y"})");
}

TEST(JSONRepair, IntegersPastTheDoubleRangeOfExactnessKeepTheirDigits) {
    const struct {
        const char* input;
        const char* repaired;
    } cases[] = {
        // 2^64 - 1 and a 22-digit ID: the nearest doubles end in ...168 and ...144.
        {"{id: 18446744073709551615}", R"({"id":18446744073709551615})"},
        {"[1234567890123456789012,]", "[1234567890123456789012]"},
        {"{n: -9007199254740993}", R"({"n":-9007199254740993})"},
        // Below 2^53, and numbers with a fraction or an exponent, keep the house form.
        {"{n: 9007199254740991, f: 1.0, e: 1e20}", R"({"e":1e+20,"f":1,"n":9007199254740991})"},
    };
    for (const auto& c : cases) EXPECT_EQ(JSONRepair::repair(c.input).repairedText, c.repaired) << c.input;
    // The value itself carries the digits, so a well-formed reply written again keeps them.
    const RepairResult wellFormed = JSONRepair::repair(R"({"id": 12345678901234567890})");
    ASSERT_TRUE(wellFormed.value);
    EXPECT_EQ(JSONRepair::compact(*wellFormed.value), R"({"id":12345678901234567890})");
}

TEST(JSONRepair, WellFormedInputKeepsItsOwnTextIncludingWhiteSpace) {
    const std::string input = "\n  {\"b\": 1, \"a\": 2}  \n";
    const RepairResult r = JSONRepair::repair(input);
    EXPECT_EQ(r.value, J(R"({"a":2,"b":1})"));
    EXPECT_EQ(r.repairedText, input);
}

TEST(JSONRepair, InvalidUTF8IsReadAsReplacementCharacters) {
    const RepairResult r = JSONRepair::repair("['a\xff']");
    ASSERT_TRUE(r.value);
    EXPECT_EQ(*r.value, J("[\"a\uFFFD\"]"));
}

TEST(JSONRepair, WhiteSpaceIsTheUnicodeWhiteSpaceProperty) {
    int seen = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (!Unicode::isWhitespace(cp)) continue;
        ++seen;
        std::string text = "[1,";
        Unicode::appendUTF8(text, cp);
        text += "2]";
        const RepairResult r = JSONRepair::repair(text);
        ASSERT_TRUE(r.value) << std::hex << static_cast<unsigned>(cp);
        EXPECT_TRUE(r.fixes.empty());
    }
    EXPECT_GT(seen, 20);
    for (char32_t cp : {U'\u200B', U'\uFEFF', U'\u180E'}) {
        std::string text = "[1,";
        Unicode::appendUTF8(text, cp);
        EXPECT_FALSE(JSONRepair::repair(text + "2]").value) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(JSONRepair, HostileInputsEndWithTheirExactResult) {
    // Each of these made a naive search rescan the rest of the text from every bracket.
    const std::size_t n = 200000;
    // Only the last brace, closed by the end of the input, reads.
    const RepairResult braces = JSONRepair::repair(std::string(n, '{'));
    EXPECT_EQ(braces.value, JSONValue::object());
    EXPECT_EQ(braces.fixes, (std::vector<std::string>{kLeading, kBrace}));
    EXPECT_FALSE(JSONRepair::repair(std::string(n, '[')).value);
    EXPECT_FALSE(JSONRepair::repair(std::string(n, '"')).value);

    std::string comments;
    for (std::size_t i = 0; i < n / 3; ++i) comments += "[//";
    EXPECT_FALSE(JSONRepair::repair(comments + "\n x").value);

    // Brackets inside one long block comment, then a long array that fails at its end: the
    // element starts learnt from the first start fail every later one at once.
    std::string blocks;
    for (std::size_t i = 0; i < n / 3; ++i) blocks += "[/*";
    std::string tail = "*/ ";
    for (std::size_t i = 0; i < n / 2; ++i) tail += "1,";
    const RepairResult r = JSONRepair::repair(blocks + tail + "x {\"found\": true}");
    ASSERT_TRUE(r.value);
    EXPECT_EQ(*r.value, J(R"({"found":true})"));

    // Nested starts sharing one failure.
    std::string deep = std::string(255, '[');
    for (std::size_t i = 0; i < n / 2; ++i) deep += "1,";
    const RepairResult d = JSONRepair::repair(deep + "x [2]");
    ASSERT_TRUE(d.value);
    EXPECT_EQ(*d.value, J("[2]"));
}

TEST(JSONRepair, GivesUpWhenFailedStartsHaveScannedFarMoreThanTheText) {
    // Every start rescans the same long run of spaces before failing; past the work bound the
    // search ends with nothing read instead of reaching the object at the end.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "[/*";
    text += "*/" + std::string(100000, ' ') + "x {\"a\": 1}";
    EXPECT_EQ(JSONRepair::repair(text), RepairResult());
}

TEST(RepairResult, SerialisedFormLeavesOutAbsentFields) {
    const RepairResult read(J("[1]"), {kFence}, "[1]");
    EXPECT_EQ(writeJSON(read.toJSON()), R"({"fixes":["코드 블록 제거"],"repairedText":"[1]","value":[1]})");
    EXPECT_EQ(RepairResult::fromJSON(read.toJSON()), read);

    const RepairResult nothing;
    EXPECT_EQ(writeJSON(nothing.toJSON()), R"({"fixes":[]})");
    EXPECT_EQ(RepairResult::fromJSON(J(R"({"fixes":[]})")), nothing);

    // A null value is a value.
    EXPECT_EQ(RepairResult::fromJSON(J(R"({"value":null,"fixes":[]})"))->value, JSONValue());
    EXPECT_FALSE(RepairResult::fromJSON(J(R"({"value":1})")));
    EXPECT_FALSE(RepairResult::fromJSON(J(R"({"fixes":[1]})")));
    EXPECT_FALSE(RepairResult::fromJSON(J(R"({"fixes":[],"repairedText":2})")));
}

TEST(RepairResult, EqualityComparesAllThreeFields) {
    const RepairResult a(J("[1]"), {}, "[1]");
    EXPECT_EQ(a, RepairResult(J("[1]"), {}, "[1]"));
    EXPECT_NE(a, RepairResult(J("[1]"), {}, " [1]"));
    EXPECT_NE(a, RepairResult(J("[1]"), {kFence}, "[1]"));
    EXPECT_NE(a, RepairResult(J("[2]"), {}, "[1]"));
}

}  // namespace
