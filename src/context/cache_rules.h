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

// The form in which two questions or statements are equal: the normalised words of the NFC
// form, so canonically equivalent texts (Hangul typed as syllables or as jamo) meet.
std::string comparisonKey(std::string_view text);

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

// Groups of words of opposite sense (more/less, before/after, 오늘/내일, …); naming one word of a
// group in one question and another in the other differs. Lower-case; Hangul words match inside
// longer words.
const std::vector<std::vector<std::string_view>>& opposites();
// Capitalised words that do not start a sentence (names such as Hawaii or Sheldon), lower-cased.
std::set<std::string> names(std::string_view text);
// Negation markers (not, never, n't, 않, 못, 없, …), counted.
std::size_t negations(std::string_view text);
// Number words (two, third, twice, 두, 셋, …), sorted, as often as they occur.
std::vector<std::string> numberWords(std::string_view text);
// The operator characters of the text in order (<, >, =, +, *, /, …, and a minus before a digit):
// what normalising a question throws away but a formula needs.
std::string symbols(std::string_view text);

// What compatible compares, worked out once per text.
struct QuestionFacts {
    bool complete = true;  // false when a regex scan stopped at its limits
    std::vector<std::string> numbers;  // sorted
    std::set<std::string> identifiers;
    std::set<std::string> polarity;
    std::set<std::string> tokens;
    std::vector<std::string> wordOrder;  // every word, in order
    std::string lower;
    std::set<std::string> names;
    std::size_t negations = 0;
    std::vector<std::string> numberWords;
    std::string symbols;
};
// Worked out on the NFC form of the text.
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
