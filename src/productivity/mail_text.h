#pragma once

// Pieces shared by the mail readers and rules: every pattern is compiled once with time and
// stack limits, and a scan that hits a limit counts as no match.

#include <string>
#include <string_view>

#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::MailText {

inline constexpr RegexLimits kLimits{.timeLimit = 250, .stackLimit = 1 << 20};

// A case-insensitive pattern as the rules use them.
inline Regex rule(std::string_view pattern) { return Regex(pattern, RegexFlags::CaseInsensitive, kLimits); }
inline Regex exact(std::string_view pattern) { return Regex(pattern, RegexFlags::None, kLimits); }

inline bool found(const Regex& pattern, const RegexSubject& subject) {
    return pattern.contains(subject).value_or(false);
}
inline bool found(const Regex& pattern, std::string_view text) { return found(pattern, RegexSubject(text)); }

inline bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}
inline std::string_view trimLineBreaks(std::string_view text) { return Unicode::trimCodePoints(text, isLineBreak); }

inline bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace yelto::MailText
