#pragma once

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/term_expansion.h"

namespace yelto {

// The word tables of photo search, generated from data/photo_terms.txt.
namespace PhotoTerms {
std::span<const std::string_view> stopWords();  // 39 words left out of term sets
std::span<const TermPair> enSyn();              // 36 English words and the label word each stands for
std::span<const TermPair> koSyn();              // 111 Korean triggers and their label words, in order
}  // namespace PhotoTerms

namespace PhotoSearch {

using TermSet = std::set<std::string, std::less<>>;

bool isStopWord(std::string_view word);
// The label word an English word stands for, or nothing.
std::optional<std::string_view> synonym(std::string_view word);

// English label words for a text: the rows of the Korean table whose trigger occurs in the
// lower-cased text, in table order, then KoreanTaskTerms::expand of the text; repeats kept.
std::vector<std::string> expand(std::string_view text);

// Drops a final "ing", "ies", "es" or "s" (the first that leaves more than two characters) from
// an ASCII word of five characters or more: puppies -> pupp, flowers -> flower.
std::string stem(std::string_view word);

// The words of a text widened with label words, synonyms and label pieces, without stop words and
// one-character words, stemmed.
TermSet makeTermSet(std::string_view text);

// makeTermSet through a process-wide memo (emptied whole when it holds more than 50,000 texts).
// The lock is never held while a set is computed.
std::shared_ptr<const TermSet> termSet(std::string_view text);

// How many texts the memo holds now.
std::size_t memoSize();

}  // namespace PhotoSearch

}  // namespace yelto
