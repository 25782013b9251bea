#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text units shared by the speech engines: whitespace tokens, characters (grapheme clusters)
// and the trims whose definitions the engines have in common.
namespace yelto::SpeechText {

// The pieces between runs of Unicode White_Space, empty pieces dropped.
std::vector<std::string_view> tokens(std::string_view text);

// Grapheme clusters.
std::size_t characters(std::string_view text);
// The last grapheme cluster (empty for the empty text).
std::string_view lastCharacter(std::string_view text);
// The text without its first n grapheme clusters.
std::string_view dropCharacters(std::string_view text, std::size_t n);

// General category P.
bool isPunctuation(char32_t cp);
// The text without punctuation (P) at either end.
std::string_view trimPunctuation(std::string_view text);
// The text without punctuation (P), space separators (Zs) and tabs at either end.
std::string_view trimPunctuationAndSpaces(std::string_view text);

// Root-locale lower case.
std::string lower(std::string_view text);

// The words joined with single spaces.
std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to);

}  // namespace yelto::SpeechText
