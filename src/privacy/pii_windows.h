#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "text/regex.h"

// Candidate windows of the personal-data rules: for each rule, spans of the text outside which
// its pattern cannot match, found by literal and character tests that every match must pass.
// The scanner runs a rule's regular expression only inside its windows (with the text beyond the
// edges visible to look-around), so a scan with windows finds exactly what a scan of the whole
// text finds; the windows only keep the expression off text it would reject anyway.
namespace yelto::PIIWindows {

inline constexpr std::size_t ruleCount = 26;
using Wanted = std::array<bool, ruleCount>;
using Windows = std::array<std::vector<RegexRange>, ruleCount>;

// Sorted, disjoint windows per wanted rule; rules not wanted get none.
Windows find(std::u16string_view text, const Wanted& wanted);

// The character tests behind the windows, as the rules' patterns read them.
bool isSpace(char32_t c);  // \s
bool isDigit(char32_t c);  // \d
// The case folding of a character when it is made of ASCII only, the way case-insensitive
// matching compares a character with a pattern's ASCII letters: letters lower-cased, other ASCII
// as is, and the few other characters that fold to ASCII letters (ß, ſ, K, the Latin
// ligatures). Empty for every other character.
std::u16string_view asciiFold(char32_t c);

}  // namespace yelto::PIIWindows
