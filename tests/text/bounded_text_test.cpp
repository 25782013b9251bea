#include "text/bounded_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"
#include "text/unicode.h"

namespace yelto {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(BoundedText, PrefixAndSuffixEndOnClusterBoundaries) {
    using BoundedText::prefix;
    using BoundedText::suffix;
    EXPECT_EQ(prefix("abc", 5), "abc");
    EXPECT_EQ(prefix("가나다", 7), "가나");
    EXPECT_EQ(prefix("ab\u0301c", 3), "a");
    EXPECT_EQ(prefix("a👍🏽b", 6), "a");
    EXPECT_EQ(prefix("e\u0301\u0301\u0301", 4), "e\u0301");  // one cluster past the limit
    EXPECT_EQ(suffix("abc", 5), "abc");
    EXPECT_EQ(suffix("가나다", 7), "나다");
    EXPECT_EQ(suffix("ab\u0301c", 3), "c");  // not between the letter and its mark
    EXPECT_EQ(suffix("a👍🏽b", 6), "b");
    EXPECT_EQ(suffix("a👍🏽b", 9), "👍🏽b");
}

TEST(BoundedText, CutLineKeepsStartAndEndAroundAMarker) {
    EXPECT_EQ(BoundedText::cutLine("short line", 100), "short line");
    const std::string line = "START" + std::string(100000, 'x') + "END";
    const std::string cut = BoundedText::cutLine(line, 200);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_TRUE(cut.starts_with("STARTxxx")) << cut;
    EXPECT_TRUE(cut.ends_with("xxxEND")) << cut;
    const std::size_t marker = cut.find(" … ");
    ASSERT_NE(marker, std::string::npos);
    const std::size_t tail = cut.find("자 생략 … ");
    ASSERT_NE(tail, std::string::npos);
    const std::size_t kept = marker + (cut.size() - tail - std::string("자 생략 … ").size());
    EXPECT_EQ(cut.substr(marker + std::string(" … ").size(), tail - marker - std::string(" … ").size()),
              std::to_string(line.size() - kept));
}

TEST(BoundedText, CutLineKeepsCharactersWhole) {
    // Syllables, letters with marks and emoji with modifiers, cut at every size near a limit.
    for (const std::string& piece : {std::string("가"), std::string("e\u0301"), std::string("👍🏽")}) {
        const std::string line = repeat(piece, 3000);
        for (std::size_t max = 60; max < 80; ++max) {
            const std::string cut = BoundedText::cutLine(line, max);
            EXPECT_LE(cut.size(), max);
            EXPECT_TRUE(utf8::isValid(cut));
            const std::size_t marker = cut.find(" … ");
            const std::size_t tail = cut.rfind(" … ");
            ASSERT_NE(marker, std::string::npos);
            const std::string head = cut.substr(0, marker);
            const std::string end = cut.substr(tail + std::string(" … ").size());
            EXPECT_EQ(head.size() % piece.size(), 0u) << piece << " " << max;
            EXPECT_EQ(end.size() % piece.size(), 0u) << piece << " " << max;
            EXPECT_EQ(head, repeat(piece, head.size() / piece.size()));
        }
    }
}

TEST(BoundedText, BoundTextCutsLinesAndEndsAtALineThatFits) {
    EXPECT_EQ(BoundedText::boundText("", 10, 100), "");
    EXPECT_EQ(BoundedText::boundText("a\nb\n", 10, 100), "a\nb\n");
    EXPECT_EQ(BoundedText::boundText("a\n\nb", 10, 100), "a\n\nb");

    const std::string longLine(500, 'q');
    const std::string cut = BoundedText::boundText("x\n" + longLine + "\ny", 100, 1000);
    EXPECT_EQ(cut, "x\n" + BoundedText::cutLine(longLine, 100) + "\ny");

    std::string many;
    for (int i = 0; i < 100; ++i) many += "line " + std::to_string(i) + "\n";
    const std::string bounded = BoundedText::boundText(many, 100, 50);
    EXPECT_EQ(bounded,
              "line 0\nline 1\nline 2\nline 3\nline 4\nline 5\nline 6\n"
              "… 응답이 길어 나머지 93줄 생략 (최대 50바이트)");
}

}  // namespace
}  // namespace yelto
