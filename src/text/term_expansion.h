#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace yelto {

// A Korean term and the English words it stands for (space-separated).
struct TermPair {
    std::string_view trigger;
    std::string_view expansion;
};

// Finds the rows of a term table whose term occurs in a text, in one pass over the text. Terms
// are 2 to 8 characters of precomposed Hangul syllables (at least one) and ASCII digits, with at
// most single spaces inside; a row matches exactly where a substring test of its term against the text's
// NFC form would. Immutable after construction; safe from any number of threads.
class TermMatcher {
public:
    // Throws std::logic_error for a term outside that shape.
    explicit TermMatcher(std::span<const TermPair> rows);

    std::span<const TermPair> rows() const { return rows_; }
    // Indices of the matching rows, ascending. Never fails.
    std::vector<std::size_t> matchingRows(std::string_view text) const;
    // The words of the matching rows, in table order, not de-duplicated. Never fails.
    std::vector<std::string> words(std::string_view text) const;

private:
    std::span<const TermPair> rows_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
};

// English search words for the Korean task terms of a text, for lexical matching.
namespace KoreanTaskTerms {

// The constant table: longest trigger first, equal lengths in code-point order. Triggers are
// 2 to 8 precomposed Hangul syllables; expansions 1 to 4 lower-case ASCII words.
std::span<const TermPair> pairs();
const TermMatcher& matcher();

// The words of every row whose trigger occurs in text (canonically equivalent forms match),
// in table order, not de-duplicated. Never fails.
std::vector<std::string> expand(std::string_view text);

}  // namespace KoreanTaskTerms

// Korean software terms and the English code words an identifier for them uses: for code
// search over Korean queries and for concept matching.
namespace KoreanCodeTerms {

// The constant table, longest term first.
std::span<const TermPair> pairs();
const TermMatcher& matcher();

// The query, one space and the code words of every matching row (table order, duplicates
// kept); the query unchanged when it holds no Hangul syllable or no term matches. Never fails.
std::string expand(std::string_view query);

}  // namespace KoreanCodeTerms

}  // namespace yelto
