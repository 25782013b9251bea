#include "speech/speech_text.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "text/unicode.h"

namespace yelto::SpeechText {

namespace {

// ASCII text without a carriage return: every byte is a cluster of its own ("\r\n" is one).
bool plainASCII(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
    return true;
}

bool isASCIIWhitespace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isSpaceOrTab(char32_t cp) { return cp == U'\t' || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR; }


}  // namespace

std::vector<std::string_view> tokens(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        bool space;
        if (c < 0x80) {
            space = isASCIIWhitespace(c);
            ++pos;
        } else {
            space = Unicode::isWhitespace(Unicode::decodeNext(text, pos));
        }
        if (space) {
            if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

std::size_t characters(std::string_view text) {
    if (plainASCII(text)) return text.size();
    return Unicode::graphemeCount(text);
}

std::string_view lastCharacter(std::string_view text) {
    if (text.empty()) return text;
    if (plainASCII(text)) return text.substr(text.size() - 1);
    const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(text);
    return text.substr(bounds[bounds.size() - 2]);
}

std::string_view dropCharacters(std::string_view text, std::size_t n) {
    if (plainASCII(text)) return text.substr(std::min(n, text.size()));
    return text.substr(Unicode::graphemePrefix(text, n).size());
}

bool isPunctuation(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_P_MASK) != 0; }

std::string_view trimPunctuation(std::string_view text) { return Unicode::trimCodePoints(text, isPunctuation); }

std::string_view trimPunctuationAndSpaces(std::string_view text) {
    return Unicode::trimCodePoints(text, [](char32_t cp) { return isPunctuation(cp) || isSpaceOrTab(cp); });
}

std::string lower(std::string_view text) {
    bool ascii = true;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (!ascii) return Unicode::toLower(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += ' ';
        out += words[i];
    }
    return out;
}

}  // namespace yelto::SpeechText
