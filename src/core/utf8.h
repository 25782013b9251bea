#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace yelto::utf8 {

// Appends the UTF-8 form of a code point (U+FFFD for surrogates and values past U+10FFFF).
void append(std::string& out, std::uint32_t cp);

// At a byte >= 0x80: appends the valid sequence starting at p, or one U+FFFD for its maximal
// invalid subpart, and returns the number of bytes consumed (at least 1).
std::size_t appendValidatedSequence(std::string& out, const char* p, const char* end);

// At a byte >= 0x80: the bytes of the sequence starting at p, or of its maximal invalid subpart
// (which reads as one U+FFFD); *valid tells which. Always at least 1.
inline std::size_t sequenceLength(const unsigned char* p, const unsigned char* end, bool* valid = nullptr) {
    const unsigned char c = p[0];
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        if (valid) *valid = false;
        return 1;
    }
    std::size_t i = 1;
    for (; i < need && p + i < end; ++i) {
        const unsigned char b = p[i];
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) break;
    }
    if (valid) *valid = i == need;
    return i;
}

bool isValid(std::string_view s);

// The text with every invalid sequence replaced by U+FFFD; unchanged when already valid.
std::string sanitize(std::string_view s);

}  // namespace yelto::utf8
