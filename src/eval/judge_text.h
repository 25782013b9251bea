#pragma once

#include <cstddef>
#include <string_view>

#include "text/regex.h"

namespace yelto::JudgeText {

// Whether a search finds the pattern; a search stopped by a limit finds nothing.
inline bool contains(const Regex& pattern, std::string_view text) {
    return pattern.contains(text).value_or(false);
}

// The number of matches; a scan stopped by a limit counts those found before it.
inline std::size_t count(const Regex& pattern, std::string_view text) {
    RegexFindOptions options;
    options.groups = false;
    return pattern.findAll(text, options).matches.size();
}

}  // namespace yelto::JudgeText
