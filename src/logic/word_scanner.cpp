#include "logic/word_scanner.h"

#include <unicode/uchar.h>

#include "text/unicode.h"

namespace yelto {

namespace WordScanner {

namespace {

bool startsName(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool asciiWord(unsigned char c) { return startsName(c) || (c >= '0' && c <= '9'); }

// The end of the run of word characters from pos.
std::size_t wordRun(std::string_view text, std::size_t pos, bool hyphen = false) {
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            if (!asciiWord(c) && !(hyphen && c == '-')) break;
            ++pos;
            continue;
        }
        std::size_t next = pos;
        if (!isWord(Unicode::decodeNext(text, next))) break;
        pos = next;
    }
    return pos;
}

// The byte after the code point at pos.
std::size_t step(std::string_view text, std::size_t pos) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) return pos + 1;
    Unicode::decodeNext(text, pos);
    return pos;
}

template <class F>
void scanNames(std::string_view text, F&& emit) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (startsName(static_cast<unsigned char>(text[i]))) {
            const std::size_t end = wordRun(text, i + 1);
            emit(text.substr(i, end - i));
            i = end;
        } else {
            i = step(text, i);
        }
    }
}

template <class F>
void scanDottedOrFlags(std::string_view text, F&& emit) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "--") == 0) {
            const std::size_t end = wordRun(text, i + 2, true);
            if (end > i + 2) {
                emit(text.substr(i, end - i));
                i = end;
                continue;
            }
        }
        if (startsName(static_cast<unsigned char>(text[i]))) {
            std::size_t end = wordRun(text, i + 1);
            while (end + 1 < text.size() && text[end] == '.') {
                const std::size_t after = wordRun(text, end + 1);
                if (after == end + 1) break;
                end = after;
            }
            emit(text.substr(i, end - i));
            i = end;
        } else {
            i = step(text, i);
        }
    }
}

}  // namespace

bool isWord(char32_t cp) {
    if (cp < 0x80) return asciiWord(static_cast<unsigned char>(cp));
    if (cp == 0x200C || cp == 0x200D) return true;
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    return (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

std::vector<std::string> names(std::string_view text) {
    std::vector<std::string> out;
    scanNames(text, [&](std::string_view w) { out.emplace_back(w); });
    return out;
}

std::vector<std::string> dottedOrFlags(std::string_view text) {
    std::vector<std::string> out;
    scanDottedOrFlags(text, [&](std::string_view w) { out.emplace_back(w); });
    return out;
}

void collect(std::string_view text, WordSet& words) {
    const auto add = [&](std::string_view w) {
        if (!words.contains(w)) words.emplace(w);
    };
    scanNames(text, add);
    scanDottedOrFlags(text, add);
}

}  // namespace WordScanner

}  // namespace yelto
