#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// A Korean term and the English search words it stands for (space-separated).
struct TermPair {
    std::string_view trigger;
    std::string_view expansion;
};

// English search words for the Korean task terms of a text, for lexical matching.
namespace KoreanTaskTerms {

// The constant table: longest trigger first, equal lengths in code-point order. Triggers are
// 2 to 8 precomposed Hangul syllables; expansions 1 to 4 lower-case ASCII words.
std::span<const TermPair> pairs();

// The words of every row whose trigger occurs in text (canonically equivalent forms match),
// in table order, not de-duplicated. Never fails.
std::vector<std::string> expand(std::string_view text);

}  // namespace KoreanTaskTerms

}  // namespace yelto
