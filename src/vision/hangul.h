#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::Hangul {

// One precomposed syllable as indices into choseong, jungseong and jongseong (0: no final).
struct Syllable {
    int cho = 0;
    int jung = 0;
    int jong = 0;

    // The syllable composed back, as UTF-8.
    std::string character() const;
    friend bool operator==(const Syllable&, const Syllable&) = default;
};

// Compatibility jamo (U+3131…U+3163) in Unicode syllable order; jongseong[0] is 0 (no final).
extern const std::u32string_view choseong;   // 19 initials
extern const std::u32string_view jungseong;  // 21 vowels
extern const std::u32string_view jongseong;  // 28 entries

// The syllable of one character that is exactly one precomposed syllable scalar.
std::optional<Syllable> decompose(std::string_view character);
// Syllables split into jamo; spaces and punctuation dropped; anything else kept as is.
std::vector<std::string> jamo(std::string_view text);
// The standard pronunciation, word by word between single spaces.
std::string pronounce(std::string_view text);
std::string pronounceWord(std::string_view word);

}  // namespace yelto::Hangul
