#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.h"

// Candidate windows of the personal-data rules: for each rule, spans of the text outside which
// its pattern cannot match, found by literal and character tests that every match must pass.
// The scanner runs a rule's regular expression only inside its windows (with the text beyond the
// edges visible to look-around), so a scan with windows finds exactly what a scan of the whole
// text finds; the windows only keep the expression off text it would reject anyway.
namespace yelto::PIIWindows {

// The scanner's rules first, in its order; then the patterns pii_map runs beside the scanner.
inline constexpr std::size_t scannerRuleCount = 26;
enum ExtraRule : std::size_t {
    koreanLabelName = scannerRuleCount,  // 고객명: 홍길동, 안녕하세요 홍길동님
    englishLabelName,                    // Name: John Smith, Dear John Smith
    foreignNumber,                       // a run of thirteen digits
    passportNumber,                      // M12345678, M123A4567
    birthDate,                           // 1990-01-02, 1990년 1월 2일, 19900102
    accountNumber,                       // 110-123-456789
    cardNumber,                          // a run of 13 to 19 digits
    labelledName,                        // 이름=홍길동, "name": "홍길동"
    surnameWithContact,                  // 홍길동 010-1234-5678, 홍길동 kim@example.com
};
inline constexpr std::size_t ruleCount = surnameWithContact + 1;
using Wanted = std::array<bool, ruleCount>;
using Windows = std::array<std::vector<RegexRange>, ruleCount>;

// Sorted, disjoint windows per wanted rule; rules not wanted get none. A long text is walked in
// parts of about kPartUnits units side by side, cut at line starts where the walk carries nothing
// over, so the windows are those of one walk.
inline constexpr std::size_t kPartUnits = std::size_t{1} << 20;
Windows find(std::u16string_view text, const Wanted& wanted);
// The same in parts of about partUnits (at least 1,024) units.
Windows find(std::u16string_view text, const Wanted& wanted, std::size_t partUnits);

// The character tests behind the windows, as the rules' patterns read them.
bool isSpace(char32_t c);  // \s
bool isDigit(char32_t c);  // \d
// The case folding of a character when it is made of ASCII only, the way case-insensitive
// matching compares a character with a pattern's ASCII letters: letters lower-cased, other ASCII
// as is, and the few other characters that fold to ASCII letters (ß, ſ, K, the Latin
// ligatures). Empty for every other character.
std::u16string_view asciiFold(char32_t c);

// A search for one literal: candidates are the places of its least common character (an upper
// case letter or a rare lower-case one, found eight units at a time), each then compared whole.
// Folded, the literal is written in lower case and matches as case-insensitive matching compares
// it: each unit by its asciiFold (so "ſ", "ß" for "ss" and the Kelvin sign count; an occurrence
// may take fewer units than the literal).
class LiteralSearch {
public:
    LiteralSearch(std::u16string_view literal, bool folded);
    // The first occurrence at or after from; npos when there is none.
    std::size_t find(std::u16string_view text, std::size_t from = 0) const;
    std::size_t size() const { return literal_.size(); }

private:
    std::u16string literal_;
    bool folded_;
    std::size_t anchor_ = 0;  // the index of the character searched for
    char16_t anchorUnit_ = 0;
    char16_t anchorOther_ = 0;  // its upper case when folded, else the same
};

}  // namespace yelto::PIIWindows
