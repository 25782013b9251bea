#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {
namespace {

std::vector<RegexRange> ranges(const RegexScan& scan) {
    std::vector<RegexRange> out;
    for (const auto& m : scan.matches) out.push_back(m.range);
    return out;
}

TEST(RegexWindows, LookAroundBoundariesAndAnchorsSeePastTheWindow) {
    const RegexSubject subject("ab12 x34 \n56");
    // The window starts inside "ab12": the look-behind still sees the digit before it.
    EXPECT_EQ(ranges(Regex("(?<![a-z\\d])\\d+").findInWindows(subject, std::vector<RegexRange>{{3, 8}})),
              (std::vector<RegexRange>{}));
    EXPECT_EQ(ranges(Regex("(?<![a-z\\d])\\d+").findInWindows(subject, std::vector<RegexRange>{{3, 12}})),
              (std::vector<RegexRange>{{10, 12}}));
    // \b at the window's start sees the "x" before it: no boundary between x and 3.
    EXPECT_EQ(ranges(Regex("\\b\\d+").findInWindows(subject, std::vector<RegexRange>{{6, 8}})),
              (std::vector<RegexRange>{}));
    // ^ does not match at a window's start unless a line starts there.
    EXPECT_EQ(ranges(Regex("(?m)^\\d+").findInWindows(subject, std::vector<RegexRange>{{2, 4}, {10, 12}})),
              (std::vector<RegexRange>{{10, 12}}));
    // A match must lie inside its window.
    EXPECT_EQ(ranges(Regex("x\\d+").findInWindows(subject, std::vector<RegexRange>{{5, 7}})),
              (std::vector<RegexRange>{{5, 7}}));
    EXPECT_EQ(ranges(Regex("\\d+").findInWindows(subject, std::vector<RegexRange>{{0, 3}, {5, 12}})),
              (std::vector<RegexRange>{{2, 3}, {6, 8}, {10, 12}}));
    // Windows past the end are clipped; no windows, no matches.
    EXPECT_EQ(ranges(Regex("\\d+").findInWindows(subject, std::vector<RegexRange>{{10, 99}})),
              (std::vector<RegexRange>{{10, 12}}));
    EXPECT_TRUE(Regex("\\d+").findInWindows(subject, {}).matches.empty());
}

TEST(RegexWindows, EachWindowGetsTheLimitsAfresh) {
    // Catastrophic backtracking in one window stops that window only.
    std::string text;
    for (int i = 0; i < 40; ++i) text += 'a';
    text += "! ab ab";
    const RegexSubject subject(text);
    const Regex re("(a+)+b", RegexFlags::None, {.timeLimit = 20, .stackLimit = 0});
    const RegexScan scan = re.findInWindows(subject, std::vector<RegexRange>{{0, 41}, {42, 44}, {45, 47}});
    EXPECT_EQ(scan.status, RegexStatus::TimedOut);
    EXPECT_EQ(ranges(scan), (std::vector<RegexRange>{{42, 44}, {45, 47}}));

    // Many cheap windows together exceed the limit a single matcher would reach; each is alone.
    std::string many;
    for (int i = 0; i < 4000; ++i) many += std::string(50, 'x') + "a ";
    const RegexSubject big(many);
    std::vector<RegexRange> windows;
    for (std::size_t i = 0; i < 4000; ++i) windows.push_back({i * 52, i * 52 + 51});
    const Regex slow("(?:x|x)*a", RegexFlags::None, {.timeLimit = 1, .stackLimit = 0});
    const RegexScan all = slow.findInWindows(big, windows);
    EXPECT_TRUE(all.complete());
    EXPECT_EQ(all.matches.size(), 4000u);
    // One matcher over the whole text counts every step against one limit.
    EXPECT_FALSE(slow.findAll(big).complete());
}

TEST(UTF16Offsets, UnitsAreTheSameWithoutTheMap) {
    const std::string texts[] = {"", "ascii only", "값 \xF0\x9F\x91\x8D id=42", "bad \xFF\xC3 bytes \xE2\x82",
                                 "가나다라마바사"};
    for (const std::string& t : texts) {
        const Unicode::UTF16Text mapped(t);
        const Unicode::UTF16Text bare(t, Unicode::UTF16Offsets::none);
        EXPECT_EQ(bare.units(), mapped.units()) << t;
        EXPECT_EQ(bare.units(), Unicode::toUTF16(t)) << t;
        EXPECT_TRUE(mapped.hasOffsets());
    }
    const Unicode::UTF16Text bare("가나", Unicode::UTF16Offsets::none);
    EXPECT_FALSE(bare.hasOffsets());
    EXPECT_THROW(bare.utf8Offset(1), YeltoError);
    // ASCII needs no map.
    const Unicode::UTF16Text ascii("abc", Unicode::UTF16Offsets::none);
    EXPECT_EQ(ascii.utf8Offset(2), 2u);
    const RegexSubject subject("가 id=7", Unicode::UTF16Offsets::none);
    EXPECT_EQ(subject.slice(Regex("\\d").findAll(subject).matches.at(0).range), "7");
}

}  // namespace
}  // namespace yelto
