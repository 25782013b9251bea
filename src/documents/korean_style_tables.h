#pragma once

#include <array>
#include <span>
#include <string_view>

// The fixed tables of the Korean style checker, generated from data/korean_style.tsv.
namespace yelto::KoreanStyleTables {

// wrong form, right form, message
std::span<const std::array<std::string_view, 3>> spelling();
// wrong form, syllables before it that make it another word ("*" any, "-" none), phrases it
// begins that are no mistake ("|" between them, "-" none)
std::span<const std::array<std::string_view, 3>> spellingGuards();
// literal, pattern, template, message ("{ㄹ}" in a pattern: a syllable ending in ㄹ)
std::span<const std::array<std::string_view, 4>> spellingPatterns();
std::span<const std::array<std::string_view, 4>> spacing();
// kind, literal, pattern, suggestion (empty: none), message
std::span<const std::array<std::string_view, 5>> phrasing();
// literal, pattern
std::span<const std::array<std::string_view, 2>> passivePatterns();
std::span<const std::array<std::string_view, 1>> passiveAllow();
// kind, label
std::span<const std::array<std::string_view, 2>> kindLabels();

}  // namespace yelto::KoreanStyleTables
