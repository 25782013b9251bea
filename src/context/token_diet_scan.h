#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// The linear scanners behind prompt slimming. Each finds exactly what its regular expression
// (its pattern beside it, ICU dialect) finds in a left-to-right scan for non-overlapping matches, but
// in one pass without backtracking, so megabyte runs and deep nesting cost no stack.
namespace yelto::SlimScan {

// A half-open span of UTF-8 byte offsets.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

inline constexpr std::string_view leadingCommentPattern =
    R"((?i)\A[ \t\r\n]*(?:/\*[\s\S]*?\*/|<!--[\s\S]*?-->|(?:(?://|#|--)[^\r\n]*(?:\r?\n[ \t]*(?=//|#|--)|(?=\r?\n|$)))+))";
// The end of the match of leadingCommentPattern, which always starts at 0.
std::optional<std::size_t> leadingComment(std::string_view text);

inline constexpr std::string_view dataURIPattern = R"((?i)\bdata:[^,\s"<>]*;base64,[a-z0-9+/=_-]+)";
std::vector<Span> dataURIs(std::string_view text);

inline constexpr std::string_view longValuePattern =
    R"((?i)(?<!base64,)(?<![a-z0-9+/_-])(?=[a-z0-9+/_=-]{201})[a-z0-9+/_-]{199,}={0,2})";
std::vector<Span> longValues(std::string_view text);

// JSON string literals and the five structural characters.
inline constexpr std::string_view punctuationPattern = R"("(?:[^"\\\r\n]|\\.)*"|[\[\]{},])";
std::vector<Span> punctuation(std::string_view text);

}  // namespace yelto::SlimScan
