#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transform/example_synth.h"

namespace yelto {
namespace {

using T = SynthTokenKind::Kind;

TEST(ParsedDate, ReadsTheLayoutsItKnows) {
    struct Case {
        const char* text;
        int year, month, day;  // 0: no date
    } cases[] = {
        {"2024-02-29", 2024, 2, 29}, {"2000-02-29", 2000, 2, 29}, {"2023-02-29", 0, 0, 0}, {"1900-02-29", 0, 0, 0},
        {"2024-04-31", 0, 0, 0},     {"2024-13-01", 0, 0, 0},     {"0999-01-01", 0, 0, 0}, {"03/05/2024", 2024, 3, 5},
        {"2024/03/05", 2024, 3, 5},  {"05.03.2024", 0, 0, 0},     {"05-03-2024", 0, 0, 0}, {"2024-3-5", 2024, 3, 5},
        {"2024-003-05", 0, 0, 0},    {"+2024-03-05", 0, 0, 0},    {"2024 - 03 - 05", 0, 0, 0},
        {"2024년 3월 5일", 2024, 3, 5}, {"2024년3월5일", 2024, 3, 5}, {" 2024 년 3 월 5 일 ", 2024, 3, 5},
        {"3월 5일 2024년", 0, 0, 0},   {"2024년 13월 5일", 0, 0, 0}, {"", 0, 0, 0},           {"2024년 월 5일", 0, 0, 0},
        {"\n2024.03.05\t", 2024, 3, 5},
    };
    for (const auto& c : cases) {
        const auto d = ParsedDate::parse(c.text);
        if (c.year == 0) {
            EXPECT_FALSE(d) << c.text;
        } else {
            ASSERT_TRUE(d) << c.text;
            EXPECT_EQ(*d, (ParsedDate{c.year, c.month, c.day})) << c.text;
        }
    }
}

TEST(ParsedDate, WritesEveryLayout) {
    const ParsedDate d{2024, 3, 5};
    const std::vector<std::string> expected = {"2024-03-05", "2024.03.05",    "03/05/2024",
                                               "2024/03/05", "2024년 3월 5일", "2024년 03월 05일"};
    std::vector<std::string> got;
    for (SynthDateFormat f : SynthDate::allCases) got.push_back(d.format(f));
    EXPECT_EQ(got, expected);
}

TEST(ParsedNumber, ReadsSignGroupsAndFractions) {
    struct Case {
        const char* text;
        const char* value;  // nullptr: no number
        bool negative;
    } cases[] = {
        {"1,234.5", "1234.5", false}, {"+7", "7", false}, {".5", "0.5", false}, {"5.", "5", false},
        {"-0", "0", false},           {" -3 ", "3", true}, {"1,23", nullptr, false}, {"1234,567", nullptr, false},
        {",123", nullptr, false},     {"1.2.3", nullptr, false}, {"1e5", nullptr, false}, {"12a", nullptr, false},
        {"", nullptr, false},         {"-", nullptr, false}, {".", nullptr, false}, {"--1", nullptr, false},
        {"١٢", nullptr, false},
    };
    for (const auto& c : cases) {
        const auto n = ParsedNumber::parse(c.text);
        if (!c.value) {
            EXPECT_FALSE(n) << c.text;
            continue;
        }
        ASSERT_TRUE(n) << c.text;
        EXPECT_EQ(n->value.toString(), c.value) << c.text;
        EXPECT_EQ(n->negative, c.negative) << c.text;
    }
    // A very long text keeps 38 digits and never fails on its length alone.
    const auto longer = ParsedNumber::parse("0." + std::string(60, '3'));
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->value.toString(), "0." + std::string(38, '3'));
}

TEST(ParsedNumber, WritesFormats) {
    struct Case {
        const char* text;
        SynthNumberFormat format;
        const char* out;
    } cases[] = {
        {"1234567", {true, {}, {}}, "1,234,567"},  {"42", {false, 5, {}}, "00042"},
        {"3.14159", {false, {}, 2}, "3.14"},       {"3", {false, {}, 2}, "3.00"},
        {"2.5", {false, {}, 0}, "3"},              {"-1234.5", {true, {}, 2}, "-1,234.50"},
        {"-0.4", {false, {}, 0}, "-0"},            {"1234", {true, 6, {}}, "001,234"},
        {"12.50", {false, {}, {}}, "12.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParsedNumber::parse(c.text)->format(c.format), c.out) << c.text;
    EXPECT_EQ(ParsedNumber::addCommas("123"), "123");
    EXPECT_EQ(ParsedNumber::addCommas("1000"), "1,000");
    EXPECT_EQ(ParsedNumber::addCommas("123456"), "123,456");
    EXPECT_TRUE(ParsedNumber::parse("12.00")->isInteger());
    EXPECT_FALSE(ParsedNumber::parse("12.01")->isInteger());
}

TEST(Tokenizer, FindsRunsOfEachKindAndCandidateLiterals) {
    const SynthChars chars("Ab12 cd-3");
    const auto all = Tokenizer::allTokens(chars);
    using R = std::vector<SynthRange>;
    std::vector<std::pair<SynthTokenKind, R>> expected = {
        {SynthTokenKind::of(T::digits), R{{2, 4}, {8, 9}}},  {SynthTokenKind::of(T::letters), R{{0, 2}, {5, 7}}},
        {SynthTokenKind::of(T::upper), R{{0, 1}}},           {SynthTokenKind::of(T::lower), R{{1, 2}, {5, 7}}},
        {SynthTokenKind::of(T::whitespace), R{{4, 5}}},      {SynthTokenKind::of(T::punctuation), R{{7, 8}}},
        {SynthTokenKind::literal("-"), R{{7, 8}}},
    };
    EXPECT_EQ(all, expected);

    const auto hangul = Tokenizer::allTokens(SynthChars("홍길동"));
    ASSERT_EQ(hangul.size(), 1u);
    EXPECT_EQ(hangul[0].first, SynthTokenKind::of(T::letters));
    EXPECT_EQ(hangul[0].second, (R{{0, 3}}));
    // Literal occurrences never overlap; an empty literal has none.
    EXPECT_EQ(Tokenizer::matches(SynthChars("a---b"), SynthTokenKind::literal("--")), (R{{1, 3}}));
    EXPECT_TRUE(Tokenizer::matches(SynthChars("abc"), SynthTokenKind::literal("")).empty());
    // Characters are clusters: an accented letter written with a combining mark is one letter.
    EXPECT_EQ(Tokenizer::matches(SynthChars("e\u0301t\u3000x"), SynthTokenKind::of(T::whitespace)), (R{{2, 3}}));
    EXPECT_EQ(Tokenizer::matches(SynthChars("ÀB"), SynthTokenKind::of(T::upper)), (R{{1, 2}}));
}

TEST(SynthLabels, CaseChangesAndLabels) {
    EXPECT_EQ(SynthCase::apply(SynthCaseTransform::upper, "straße"), "STRASSE");
    EXPECT_EQ(SynthCase::apply(SynthCaseTransform::title, "o'neil"), "O'Neil");
    EXPECT_EQ(SynthCase::apply(SynthCaseTransform::title, "hello wORLD"), "Hello World");
    EXPECT_EQ(SynthCase::apply(SynthCaseTransform::title, "abc1def"), "Abc1Def");
    EXPECT_EQ(SynthCase::apply(SynthCaseTransform::title, "x-ray"), "X-Ray");
    EXPECT_EQ(SynthNumberFormat{}.koreanLabel(), "기본 숫자");
    EXPECT_EQ((SynthNumberFormat{true, {}, 2}).koreanLabel(), "천 단위 쉼표·소수점 2자리");
    EXPECT_EQ((SynthNumberFormat{false, 3, {}}).koreanLabel(), "0 채우기 3자리");
    EXPECT_EQ(SynthTokenKind::literal("-").koreanLabel(), "'-'");
    EXPECT_EQ(SynthTokenKind::literal("").koreanLabel(), "''");
    EXPECT_EQ(SynthDate::koreanLabel(SynthDateFormat::koreanPadded), "yyyy년 MM월 dd일");
    EXPECT_EQ(SynthDate::koreanLabel(SynthDateFormat::korean), "yyyy년 M월 d일");
    EXPECT_FALSE(SynthDate::fromRawValue("isodash"));
    EXPECT_EQ(SynthDate::fromRawValue("isoDash"), SynthDateFormat::isoDash);
    EXPECT_EQ(SynthCase::fromRawValue("title"), SynthCaseTransform::title);
}

TEST(SynthJSON, ShapesLeaveOutAbsentMembers) {
    EXPECT_EQ(writeJSON(SynthJSON::atom(SynthAtom::columnAtom(0))), R"({"column":{"_0":0}})");
    EXPECT_EQ(writeJSON(SynthJSON::atom(SynthAtom::columnAtom(0, SynthCaseTransform::title))),
              R"({"column":{"_0":0,"_1":"title"}})");
    EXPECT_EQ(writeJSON(SynthJSON::atom(SynthAtom::splitAtom(0, " ", -1))),
              R"({"split":{"column":0,"delimiter":" ","index":-1}})");
    EXPECT_EQ(writeJSON(SynthJSON::numberFormat({})), R"({"thousand_separator":false})");
    EXPECT_EQ(writeJSON(SynthJSON::atom(SynthAtom::substringAtom(1, SynthPosition::absolute(0), SynthPosition::absolute(2),
                                                                 SynthCaseTransform::upper))),
              R"({"substring":{"case_change":"upper","column":1,"end":{"absolute":{"_0":2}},"start":{"absolute":{"_0":0}}}})");
    EXPECT_EQ(writeJSON(SynthJSON::position(SynthPosition::tokenEnd(SynthTokenKind::literal("-"), -1))),
              R"({"token_end":{"_0":{"literal":{"_0":"-"}},"_1":-1}})");
    EXPECT_EQ(writeJSON(SynthJSON::position(SynthPosition::fromEnd(3))), R"({"from_end":{"_0":3}})");
    EXPECT_EQ(writeJSON(SynthJSON::atom(SynthAtom::join({0, 1}, "-"))), R"({"join_columns":{"_0":[0,1],"_1":"-"}})");
    EXPECT_EQ(writeJSON(SynthJSON::atom(SynthAtom::date(0, SynthDateFormat::slashUS))),
              R"({"date_format":{"column":0,"target":"slashUS"}})");
    ExampleSynthResult none;
    none.description = "d";
    EXPECT_EQ(writeJSON(SynthJSON::result(none)), R"({"ambiguous":false,"description":"d","outputs":[]})");
}

}  // namespace
}  // namespace yelto
