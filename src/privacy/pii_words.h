#pragma once

#include <span>
#include <string_view>

// The word lists of the personal-data rules and the redaction planner (data/word_lists.txt), in
// their file order.
namespace yelto::PIIWords {

std::span<const std::string_view> banks();
std::span<const std::string_view> regions();
std::span<const std::string_view> surnames();  // one syllable each
std::span<const std::string_view> compoundSurnames();
std::span<const std::string_view> titles();
std::span<const std::string_view> labels();  // " ?" marks an optional space
std::span<const std::string_view> firstNames();
std::span<const std::string_view> notNames();
// The redaction planner's lone-name test.
std::span<const std::string_view> redactSurnames();  // one syllable each
std::span<const std::string_view> redactCompoundSurnames();
std::span<const std::string_view> redactNotNames();

}  // namespace yelto::PIIWords
