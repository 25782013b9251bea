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

bool isValid(std::string_view s);

// The text with every invalid sequence replaced by U+FFFD; unchanged when already valid.
std::string sanitize(std::string_view s);

}  // namespace yelto::utf8
