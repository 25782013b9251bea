#pragma once

#include <unicode/uversion.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/unicode.h"

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace yelto {

// Compile flags, in ICU's dialect; combine with |.
enum class RegexFlags : std::uint32_t {
    None = 0,
    CaseInsensitive = 1u << 0,
    Multiline = 1u << 1,  // ^ and $ at line ends
    DotAll = 1u << 2,     // . matches line ends
    Comments = 1u << 3,   // whitespace and #comments in the pattern
    UnicodeWordBoundaries = 1u << 4,
    Literal = 1u << 5,    // the pattern is plain text
    UnixLines = 1u << 6,  // only \n ends a line
};

constexpr RegexFlags operator|(RegexFlags a, RegexFlags b) {
    return static_cast<RegexFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool hasFlag(RegexFlags set, RegexFlags f) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(f)) != 0;
}

// Bounds on one match operation over outside input.
struct RegexLimits {
    // ICU's match-progress steps, each roughly a millisecond; 0 means none.
    std::int32_t timeLimit = 1000;
    // Bytes of backtracking stack; 0 means none.
    std::int32_t stackLimit = 8 * 1024 * 1024;
};

// How a scan ended. A scan that hit a limit keeps the matches found before it.
enum class RegexStatus { Complete, TimedOut, StackOverflow };

// A half-open span in UTF-16 units.
struct RegexRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const RegexRange&, const RegexRange&) = default;
};

// One match: the whole span and each capture group (absent when the group took no part).
struct RegexMatch {
    RegexRange range;
    std::vector<std::optional<RegexRange>> groups;
    // The same spans as UTF-8 byte offsets, when asked for.
    std::optional<RegexRange> utf8Range;
    std::vector<std::optional<RegexRange>> utf8Groups;
};

struct RegexScan {
    std::vector<RegexMatch> matches;
    RegexStatus status = RegexStatus::Complete;

    bool complete() const { return status == RegexStatus::Complete; }
};

struct RegexFirst {
    std::optional<RegexMatch> match;
    RegexStatus status = RegexStatus::Complete;
};

// A text converted to UTF-16 once, so several patterns can scan it.
class RegexSubject {
public:
    // Offsets back to UTF-8 (toUTF8, utf8Ranges) need UTF16Offsets::kept.
    explicit RegexSubject(std::string_view utf8, Unicode::UTF16Offsets offsets = Unicode::UTF16Offsets::kept)
        : text_(utf8, offsets) {}

    const std::u16string& units() const { return text_.units(); }
    const Unicode::UTF16Text& text() const { return text_; }

    // The UTF-8 text of a span of units (valid UTF-8; invalid input bytes read as U+FFFD).
    std::string slice(RegexRange r) const;
    RegexRange toUTF8(RegexRange r) const { return {text_.utf8Offset(r.start), text_.utf8Offset(r.end)}; }

private:
    Unicode::UTF16Text text_;
};

struct RegexFindOptions {
    bool utf8Ranges = false;     // fill RegexMatch::utf8Range and utf8Groups
    bool groups = true;          // fill capture groups
    std::size_t maxMatches = 0;  // 0: no cap
};

// A compiled pattern. Immutable and cheap to copy; copies share the compiled form, and every
// call makes its own matcher, so one Regex may serve many threads at once.
class Regex {
public:
    // Throws a usage YeltoError when the pattern does not compile.
    explicit Regex(std::string_view pattern, RegexFlags flags = RegexFlags::None, RegexLimits limits = {});

    const std::string& pattern() const { return pattern_; }
    RegexFlags flags() const { return flags_; }
    std::size_t groupCount() const { return groupCount_; }
    // The number (from 1) of the group named `name` by (?<name>…); nullopt when there is none.
    std::optional<std::size_t> groupNumber(std::string_view name) const;

    // Every non-overlapping match from unit offset `from` on, in order.
    RegexScan findAll(const RegexSubject& subject, const RegexFindOptions& options = {},
                      std::size_t from = 0) const;
    RegexScan findAll(std::string_view text, const RegexFindOptions& options = {}) const;

    // Every match that lies inside one of the windows (sorted, disjoint spans of units), in
    // order. Look-around, \b and anchors see the text beyond a window's edges, so a match found
    // in a window is the match a scan of the whole text finds there. Each window gets the limits
    // afresh; one that hits a limit keeps its earlier matches, sets the status, and the scan goes
    // on with the next window.
    RegexScan findInWindows(const RegexSubject& subject, std::span<const RegexRange> windows,
                            const RegexFindOptions& options = {}) const;

    // The first match at or after unit offset `from`.
    RegexFirst findFirst(const RegexSubject& subject, std::size_t from = 0, bool utf8Ranges = false) const;

    // Whether the whole text matches. nullopt when a limit stopped the match.
    std::optional<bool> matchesWhole(const RegexSubject& subject) const;

    // Whether any match exists. nullopt when a limit stopped the search.
    std::optional<bool> contains(const RegexSubject& subject) const;
    std::optional<bool> contains(std::string_view text) const;

    // Replaces every match with `replacement` (ICU syntax: $1, ${name}, \ escapes).
    // nullopt when a limit stopped the scan; the text is then left to the caller.
    std::optional<std::string> replaceAll(const RegexSubject& subject, std::string_view replacement) const;

private:
    std::string pattern_;
    RegexFlags flags_;
    RegexLimits limits_;
    std::size_t groupCount_ = 0;
    std::shared_ptr<const icu::RegexPattern> compiled_;
};

// The text as a pattern that matches it literally: every metacharacter behind a backslash.
std::string regexEscaped(std::string_view text);

}  // namespace yelto
