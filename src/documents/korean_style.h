#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// One finding of the Korean style check.
struct StyleIssue {
    std::string kind;  // spelling, spacing, translationese, passive, term, long_sentence, mixed_politeness, repeat
    std::int64_t line = 0;
    std::string original;
    std::optional<std::string> suggestion;
    std::string message;
    bool fixed = false;

    friend bool operator==(const StyleIssue&, const StyleIssue&) = default;
};

struct StyleOptions {
    std::int64_t maxSentenceChars = 80;
    std::int64_t maxClauses = 2;
    bool preferActive = true;
    std::map<std::string, std::string, std::less<>> glossary;  // term not to use -> term to use
    bool autofix = true;
};

struct StyleReport {
    std::string text;
    std::vector<StyleIssue> issues;

    friend bool operator==(const StyleReport&, const StyleReport&) = default;
};

struct StyleSentence {
    std::int64_t line = 0;
    std::string text;

    friend bool operator==(const StyleSentence&, const StyleSentence&) = default;
};

// A half-open span of UTF-8 bytes on grapheme cluster boundaries.
struct StyleSpan {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const StyleSpan&, const StyleSpan&) = default;
};

// Korean spelling, spacing and phrasing by fixed rules, without a model. Positions are grapheme
// clusters; matches that do not start and end on a cluster boundary are ignored.
namespace KoreanStyle {

// The spans the pattern matches in the text; a pattern that does not compile gives none.
std::vector<StyleSpan> ranges(std::string_view pattern, std::string_view text);

// The line rules (spelling, spacing, phrasing, glossary) on one line: appends their issues and
// gives back the line, changed by the fixes when autofix is on.
std::string linePass(std::string line, std::int64_t number, const StyleOptions& options,
                     std::vector<StyleIssue>& issues);

StyleReport check(std::string_view text, const StyleOptions& options);

std::vector<StyleSentence> sentences(std::string_view text);
std::vector<StyleIssue> sentenceIssues(std::string_view text, const StyleOptions& options);
std::vector<StyleIssue> mixedPoliteness(std::string_view text);
std::vector<StyleIssue> repeatedWords(std::string_view text);

// Style notes of one kind listed in the text answer; the rest are counted.
inline constexpr std::size_t kStyleNotesPerKind = 20;

std::string render(const StyleReport& report, bool showText, std::size_t limit);

// {"text", "issues": [{"kind", "line", "original", "suggestion"?, "message", "fixed"}]}
JSONValue toJSON(const StyleReport& report);

}  // namespace KoreanStyle

}  // namespace yelto
