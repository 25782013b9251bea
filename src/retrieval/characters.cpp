#include "retrieval/characters.h"

#include <charconv>

#include "core/strings.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto::Characters {

namespace {

bool isLineBreakCodePoint(char32_t cp) {
    return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

char32_t firstCodePoint(std::string_view character) {
    if (character.empty()) return 0;
    const auto byte = static_cast<unsigned char>(character[0]);
    if (byte < 0x80) return byte;
    std::size_t pos = 0;
    return Unicode::decodeNext(character, pos);
}

}  // namespace

Clusters::Clusters(std::string_view text) : text_(text) {
    if (Unicode::isASCII(text)) {
        // Only CR LF joins two ASCII bytes into one character.
        bounds_.reserve(text.size() + 1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i > 0 && text[i] == '\n' && text[i - 1] == '\r') continue;
            bounds_.push_back(i);
        }
        bounds_.push_back(text.size());
    } else {
        bounds_ = Unicode::graphemeBoundaries(text);
    }
}

bool isLineBreak(std::string_view character) { return isLineBreakCodePoint(firstCodePoint(character)); }

bool isWhitespace(std::string_view character) {
    const char32_t cp = firstCodePoint(character);
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return Unicode::isWhitespace(cp);
}

std::vector<std::string_view> splitLines(std::string_view text) {
    return Strings::lines(text, {Strings::LineBreaks::unicode, Strings::LinePieces::all});
}

std::string fnv1aHex(std::string_view text) {
    char buffer[17];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, TextFeatures::fnv1a(text), 16).ptr;
    return std::string(buffer, end);
}

}  // namespace yelto::Characters
