#pragma once

#include <span>
#include <string_view>

// The word lists of the personal-data rules (data/word_lists.txt), in their file order.
namespace yelto::PIIWords {

std::span<const std::string_view> banks();
std::span<const std::string_view> regions();
std::span<const std::string_view> surnames();  // one syllable each
std::span<const std::string_view> compoundSurnames();
std::span<const std::string_view> titles();
std::span<const std::string_view> labels();  // " ?" marks an optional space
std::span<const std::string_view> firstNames();
std::span<const std::string_view> notNames();

}  // namespace yelto::PIIWords
