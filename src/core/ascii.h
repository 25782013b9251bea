#pragma once

#include <string_view>

namespace yelto::ASCII {

// '0' to '9' only: other scripts' digits and full-width ones are not ASCII digits.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text without the given single-byte characters at either end (spaces and tabs unless told).
// Multi-byte UTF-8 sequences are never touched, since none of their bytes is ASCII.
constexpr std::string_view trim(std::string_view text, std::string_view characters = " \t") {
    const std::size_t start = text.find_first_not_of(characters);
    if (start == std::string_view::npos) return text.substr(text.size());
    return text.substr(start, text.find_last_not_of(characters) - start + 1);
}

}  // namespace yelto::ASCII
