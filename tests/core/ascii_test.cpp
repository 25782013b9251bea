#include "core/ascii.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace yelto {
namespace {

TEST(ASCII, TrimTakesTheGivenBytesOffBothEnds) {
    struct Case {
        std::string_view text;
        std::string_view characters;
        std::string_view trimmed;
    };
    const std::vector<Case> cases = {
        {"", " \t", ""},
        {" \t ", " \t", ""},
        {"\t a b \t", " \t", "a b"},
        {"\r\n a \n", " \t", "\r\n a \n"},
        {"\r\n a \n", " \t\r\n", "a"},
        {"\u00A0a\u3000", " \t", "\u00A0a\u3000"},  // other spaces are not ASCII
        {"x", "x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ASCII::trim(c.text, c.characters), c.trimmed) << c.text;
    EXPECT_EQ(ASCII::trim("  a\t"), "a");
    static_assert(ASCII::trim(" a ") == "a");
}

}  // namespace
}  // namespace yelto
