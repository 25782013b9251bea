#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace yelto {
namespace {

TEST(UTF8, ValidityOfThreeByteAndOtherSequences) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"ascii", true},
        {"납품 완료했습니다", true},
        {"\xE1\x80\x80\xEC\xBF\xBF\xEE\x80\x80\xEF\xBF\xBF", true},
        {"\xE0\xA0\x80\xED\x9F\xBF", true},
        {"\xE0\x80\x80", false},  // overlong
        {"\xED\xA0\x80", false},  // a surrogate
        {"\xEC\x9B", false},      // cut short
        {"x\xEC", false},
        {"\xE1\xC0\x80", false},
        {"\xE1\x80\x7F", false},
        {"\xF0\x9F\x91\x8D", true},
        {"\xC0\x80", false},
        {"\xC3\xA9", true},
        {"\x80", false},
        // Long ASCII runs are skipped eight bytes at a time: a bad byte at any offset still counts.
        {"abcdefgh", true},
        {"abcdefghijklmnop\xFF", false},
        {"abcdefg\xFFhijklmnop", false},
        {"abcdefgh\xFFijklmnop", false},
        {"abcdefghijklmno가나다라마바사아자차", true},
        {"abcdefghijklmno가나다라마바사아자\xEC\x9B", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::isValid(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(utf8::sanitize(c.bytes) == c.bytes, c.valid) << c.bytes;
    }
}

}  // namespace
}  // namespace yelto
