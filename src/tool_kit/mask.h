#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "privacy/pii_scanner.h"

namespace yelto {

// Secrets (and, on request, other personal data) replaced by bracketed kind labels before a
// text is shown, logged or sent to a model.
namespace Mask {

// Always masked: private keys, API keys, passwords, resident numbers, cards, accounts.
PIIKindSet secretKinds();

struct Masked {
    std::string text;
    std::size_t count = 0;
};

// Every match of the scanner for the secret kinds and `extra`, and every secret fragment (a key
// block without its end line, a bare token prefix), replaced by "[TAG]" ([API_KEY], [EMAIL], …). The
// scanner's UTF-16 ranges are mapped to the bytes of this text and replaced last first, so the other bytes
// stay exactly as they were.
Masked secrets(std::string_view text, PIIKindSet extra = {});

// Every line of a private-key block (from its BEGIN line to its END line, or to the end of the
// text when it has none) replaced by the label, line feeds kept, so a text masked afterwards
// line by line shows no line of a key's body.
std::string keyBlockLines(std::string_view text, std::string_view label = "[PRIVATE_KEY]");

}  // namespace Mask

// Word-set similarity of two texts.
namespace Overlap {

// The lower-cased pieces of two or more characters between characters that are not letters,
// marks or numbers.
std::set<std::string> words(std::string_view text);

// |A ∩ B| / |A ∪ B| of the two word sets; 0 when either is empty.
double jaccard(std::string_view a, std::string_view b);

}  // namespace Overlap

}  // namespace yelto
