#include <gtest/gtest.h>

#include <cstdio>

#include "core/error.h"
#include "testkit/synth_pattern.h"

namespace yelto {
namespace {

const YeltoError kError = YeltoError::usage("지원하지 않는 정규식 패턴입니다. 문자 클래스, 그룹, 선택과 반복만 쓸 수 있습니다.");

Fragment parse(std::string_view pattern) { return PatternParser(pattern, kError).parse(); }

std::string hex(std::uint64_t x) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(x));
    return buffer;
}

TEST(SeededRandomTest, SplitMix64Vectors) {
    SeededRandom random(0);
    EXPECT_EQ(hex(random.next()), "e220a8397b1dcdaf");
    EXPECT_EQ(hex(random.next()), "6e789e6aa1b965f4");
    EXPECT_EQ(hex(random.next()), "06c45d188009454f");
    SeededRandom a(42);
    SeededRandom b(42);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(SynthRandom::index(a, 7), SynthRandom::index(b, 7));
    SeededRandom c(0);
    EXPECT_EQ(SynthRandom::index(c, 1000), static_cast<std::int64_t>(0xe220a8397b1dcdafULL % 1000));
}

TEST(PatternParserTest, Bounds) {
    struct Case {
        const char* pattern;
        std::int64_t low;
        std::int64_t high;
    };
    const Case cases[] = {
        {"^[a-z]{3}$", 3, 3},
        {"(?:ab|cde){2}", 4, 6},
        {"a*", 0, 1000000},
        {"x{1000000}", 1000000, 1000000},
        {"a{1000000}b{1000000}", 1000001, 1000000},
        {"[a-]", 1, 1},
        {"\\d+-\\w?", 2, 1000000},
        {"", 0, 0},
        {"a|", 0, 1},
    };
    for (const Case& c : cases) {
        const Fragment f = parse(c.pattern);
        EXPECT_EQ(f.low, c.low) << c.pattern;
        EXPECT_EQ(f.high, c.high) << c.pattern;
    }
    EXPECT_NO_THROW(parse(std::string(4096, 'a')));
}

TEST(PatternParserTest, Refusals) {
    const std::string tooLong(4097, 'a');
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "(";
    deep += "a";
    for (int i = 0; i < 40; ++i) deep += ")";
    for (const std::string& pattern :
         {std::string("a{3,2}"), std::string("a**"), std::string("a{,3}"), std::string("(?=a)"), std::string("[^a]"),
          std::string("[]"), std::string("[z-a]"), std::string("\\b"), std::string("a)"), std::string("a$b"),
          std::string("a{1000001}"), std::string("[\\d-z]"), std::string("[abc"), std::string("a\\"),
          std::string("(a"), std::string("+a"), std::string("a{2"), std::string("[\\u]"), tooLong, deep}) {
        try {
            parse(pattern);
            ADD_FAILURE() << pattern;
        } catch (const YeltoError& error) {
            EXPECT_EQ(error, kError) << pattern;
        }
    }
    std::string nested;
    for (int i = 0; i < 39; ++i) nested += "(";
    nested += "a";
    for (int i = 0; i < 39; ++i) nested += ")";
    EXPECT_NO_THROW(parse(nested));
}

TEST(PatternParserTest, EmitsInsideTheWindow) {
    SeededRandom random(7);
    const Fragment letters = parse("^[a-z]{3}$");
    for (int i = 0; i < 50; ++i) {
        const std::string s = letters.emit(random, 0, 100);
        ASSERT_EQ(s.size(), 3u);
        for (const char c : s) EXPECT_TRUE(c >= 'a' && c <= 'z') << s;
    }
    const Fragment star = parse("a*");
    for (int i = 0; i < 50; ++i) {
        EXPECT_LE(star.emit(random, 0, 1000000).size(), 12u);
        const std::size_t n = star.emit(random, 20, 30).size();
        EXPECT_GE(n, 20u);
        EXPECT_LE(n, 30u);
    }
    const Fragment pair = parse("(?:ab|cde){2}");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(pair.emit(random, 6, 6), "cdecde");
    // Classes keep their members: a range of Hangul syllables gives scalars of three bytes.
    const std::string hangul = parse("[가-힣]{2}").emit(random, 0, 10);
    EXPECT_EQ(SynthRandom::scalarCount(hangul), 2);
    // The same seed gives the same strings.
    SeededRandom x(99);
    SeededRandom y(99);
    const Fragment mixed = parse("[A-Z]{2}-\\d{3,5}(?:x|yz)*");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(mixed.emit(x, 0, 40), mixed.emit(y, 0, 40));
}

}  // namespace
}  // namespace yelto
