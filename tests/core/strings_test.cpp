#include "core/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"

namespace yelto {
namespace {

using Strings::LineBreaks;
using Strings::LinePieces;
using Strings::Sign;
using Pieces = std::vector<std::string_view>;

TEST(Strings, LinesFollowTheRuleForBreaksAndPieces) {
    struct Case {
        std::string_view text;
        Strings::LineRule rule;
        Pieces lines;
    };
    const LineBreaks feed = LineBreaks::feed, ascii = LineBreaks::ascii, unicode = LineBreaks::unicode;
    const LinePieces all = LinePieces::all, lines = LinePieces::lines, nonEmpty = LinePieces::nonEmpty;
    const std::vector<Case> cases = {
        // An empty text is one empty piece when every piece counts, and no line otherwise.
        {"", {feed, all}, {""}},
        {"", {feed, lines}, {}},
        {"", {unicode, nonEmpty}, {}},
        // A final break: an empty last piece, or the end of the last line.
        {"a\n", {feed, all}, {"a", ""}},
        {"a\n", {feed, lines}, {"a"}},
        {"a\n\nb", {feed, lines}, {"a", "", "b"}},
        {"a\n\nb\n", {feed, nonEmpty}, {"a", "b"}},
        // Line feeds only: the carriage return stays in the line, other breaks are text.
        {"a\r\nb", {feed, all}, {"a\r", "b"}},
        {"a\rb\vc", {feed, all}, {"a\rb\vc"}},
        // CR LF is one break, a lone CR another.
        {"a\r\nb\rc\n", {ascii, all}, {"a", "b", "c", ""}},
        {"\r\n\r\n", {ascii, all}, {"", "", ""}},
        {"a\vb\fc", {ascii, all}, {"a", "b", "c"}},
        // Unicode breaks end a line only in the unicode rule; Hangul bytes are never taken apart.
        {"가\u2028나\u0085다\u2029", {ascii, all}, {"가\u2028나\u0085다\u2029"}},
        {"가\u2028나\u0085다\u2029", {unicode, all}, {"가", "나", "다", ""}},
        {"한글\r\n줄", {unicode, lines}, {"한글", "줄"}},
        // A cut sequence at the end is text, not a break, and the scan stays in bounds.
        {"a\xE2\x80", {unicode, all}, {"a\xE2\x80"}},
        {"a\xC2", {unicode, all}, {"a\xC2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Strings::lines(c.text, c.rule), c.lines) << c.text;
    EXPECT_EQ(Strings::lines("x\ny"), (Pieces{"x", "y"}));  // line feeds and every piece unless told
}

// The splitter skips sixteen bytes a step to the next byte that may start a break; it must cut
// exactly where a byte-by-byte walk does, whichever place in a block the break (or a byte that
// only looks like the start of one) falls on.
TEST(Strings, LinesCutWhereAByteByByteWalkDoesAtEveryOffset) {
    const auto walk = [](std::string_view text, LineBreaks breaks) {
        Pieces out;
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t length = Strings::lineBreakAt(text, i, breaks);
            if (length == 0) {
                ++i;
                continue;
            }
            out.push_back(text.substr(start, i - start));
            i += length;
            start = i;
        }
        out.push_back(text.substr(start));
        return out;
    };
    const std::vector<std::string> marks = {"\n", "\r\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029",
                                            "\u00A0", "\u2019", "\x01", "\t", "가"};
    for (const std::string& mark : marks)
        for (std::size_t at = 0; at <= 40; ++at)
            for (LineBreaks breaks : {LineBreaks::feed, LineBreaks::ascii, LineBreaks::unicode}) {
                std::string text(48, 'x');
                text.insert(at, mark);
                text.insert(std::min<std::size_t>(at + 17, text.size()), mark);
                EXPECT_EQ(Strings::lines(text, {breaks, LinePieces::all}), walk(text, breaks))
                    << "mark at " << at << " of " << text.size();
            }
}

TEST(Strings, LineBreakAtMeasuresTheBreakStartingThere) {
    EXPECT_EQ(Strings::lineBreakAt("a\r\n", 1, LineBreaks::ascii), 2u);
    EXPECT_EQ(Strings::lineBreakAt("a\r\n", 1, LineBreaks::feed), 0u);
    EXPECT_EQ(Strings::lineBreakAt("a\r\n", 2, LineBreaks::feed), 1u);
    EXPECT_EQ(Strings::lineBreakAt("\u2029", 0, LineBreaks::unicode), 3u);
    EXPECT_EQ(Strings::lineBreakAt("가", 0, LineBreaks::unicode), 0u);
}

TEST(Strings, SplitKeepsEveryPieceBetweenSeparators) {
    struct Case {
        std::string_view text;
        std::string_view separator;
        Pieces pieces;
    };
    const std::vector<Case> cases = {
        {"", ",", {""}},
        {"a,b", ",", {"a", "b"}},
        {",a,,", ",", {"", "a", "", ""}},
        {"a\r\nb\r\n", "\r\n", {"a", "b", ""}},
        {"사과, 배, 감", ", ", {"사과", "배", "감"}},
        {"abc", "", {"abc"}},  // an empty separator never loops
    };
    for (const Case& c : cases) EXPECT_EQ(Strings::split(c.text, c.separator), c.pieces) << c.text;
}

TEST(Strings, OccurrencesCountWithoutOverlaps) {
    EXPECT_EQ(Strings::occurrences("aaaa", "aa"), 2u);
    EXPECT_EQ(Strings::occurrences("안 돼, 안 돼", "안 돼"), 2u);
    EXPECT_EQ(Strings::occurrences("abc", "x"), 0u);
    EXPECT_EQ(Strings::occurrences("abc", ""), 0u);  // an empty part never loops
    EXPECT_EQ(Strings::occurrences("", "a"), 0u);
}

TEST(Strings, ReplaceAllScansPastEachReplacement) {
    struct Case {
        std::string_view text, from, to, replaced;
    };
    const std::vector<Case> cases = {
        {"a\r\nb\r\n", "\r\n", "\n", "a\nb\n"},
        {"aaa", "a", "aa", "aaaaaa"},  // a replacement holding the needle is not replaced again
        {"aaaa", "aa", "a", "aa"},     // nor does the scan look back into it
        {"김 씨와 박 씨", " 씨", "", "김와 박"},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},  // an empty needle changes nothing and never loops
        {"", "a", "b", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Strings::replaceAll(std::string(c.text), c.from, c.to), c.replaced) << c.text;
}

TEST(Strings, ParseIntegerTakesOneSignAndDigitsOnly) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"42", 42},
        {"+5", 5},
        {"-5", -5},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", max},
        {"-9223372036854775808", min},
        {"9223372036854775808", std::nullopt},   // one past the top
        {"-9223372036854775809", std::nullopt},  // one past the bottom
        {"99999999999999999999999", std::nullopt},
        {"+-5", std::nullopt},  // one sign at most
        {"-+5", std::nullopt},
        {"--5", std::nullopt},
        {"++5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5x", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"１２", std::nullopt},   // full-width digits are not ASCII digits
        {"일", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Strings::parseInteger(c.text), c.value) << c.text;
}

TEST(Strings, ParseIntegerWithoutSignTakesDigitsOnly) {
    EXPECT_EQ(Strings::parseInteger("12", Sign::refused), 12);
    EXPECT_EQ(Strings::parseInteger("+12", Sign::refused), std::nullopt);
    EXPECT_EQ(Strings::parseInteger("-12", Sign::refused), std::nullopt);
    EXPECT_EQ(Strings::parseInteger("9223372036854775808", Sign::refused), std::nullopt);
}

TEST(ASCII, IsDigitIsZeroToNineOnly) {
    for (char c = '0'; c <= '9'; ++c) EXPECT_TRUE(ASCII::isDigit(c)) << c;
    for (const char c : std::string_view("/:aA +-\x80\xEF")) EXPECT_FALSE(ASCII::isDigit(c)) << c;
}

}  // namespace
}  // namespace yelto
