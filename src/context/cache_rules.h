#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/semantic_cache.h"

// Word rules that keep near-identical questions of different meaning apart, and the staleness
// rules of a matched answer. Pure functions except for the file times.
namespace yelto::CacheRules {

struct PolarityGroup {
    std::string_view label;
    std::vector<std::string_view> words;
};

// on, off, add, remove, up, down.
const std::vector<PolarityGroup>& polarityGroups();
// The 31 groups of mutually exclusive choices, lower-case.
const std::vector<std::vector<std::string_view>>& alternatives();
// First words of the groups where naming one choice against none differs.
const std::vector<std::string_view>& platformAlternatives();
// un, de, dis, re.
const std::vector<std::string_view>& negationPrefixes();

// Lower-cased, split at every character that is not a letter, a number, "#", "+" or "-".
std::set<std::string> tokens(std::string_view text);
// The labels of the polarity groups any of whose words occur in the lower-cased text.
std::set<std::string> polarity(std::string_view text);
// Backtick-quoted names and camelCase, snake_case and file names, lower-cased. Nothing when a
// scan stopped at the regex limits.
std::optional<std::set<std::string>> identifiers(std::string_view text);
bool alternativesDiffer(std::string_view a, std::string_view b);
// A word of a whose negated form (un…, de…, dis…, re…) stands in b instead.
bool negatedVerb(std::string_view a, std::string_view b);

// What compatible compares, worked out once per text.
struct QuestionFacts {
    bool complete = true;  // false when a regex scan stopped at its limits
    std::vector<std::string> numbers;  // sorted
    std::set<std::string> identifiers;
    std::set<std::string> polarity;
    std::set<std::string> tokens;
    std::string lower;
};
QuestionFacts facts(std::string_view text);

// Whether the stored answer may serve the new question as far as the words tell. A text that
// a regex limit kept from being read whole is never compatible.
bool compatible(const QuestionFacts& newQuestion, const QuestionFacts& stored);
bool compatible(std::string_view newQuestion, std::string_view stored);

// Why the entry may no longer be served at now (seconds since 1970), or nothing.
std::optional<std::string> staleReason(const CacheEntry& entry, const std::optional<std::string>& fingerprint,
                                       double now);

// The file's modification time in seconds since 1970 ("~" expanded, links followed); nothing
// when it cannot be read.
std::optional<double> mtime(std::string_view path);

}  // namespace yelto::CacheRules
