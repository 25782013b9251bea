// Chunk windows and search terms: one pass over the text, no regular expressions.

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "code/code_map.h"
#include "text/korean_words.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::array<std::string_view, 39> kStopTerms = {
    "the",  "is",   "in",   "of",   "to",   "and",   "or",   "for",    "it",     "on",
    "at",   "be",   "an",   "as",   "by",   "where", "what", "how",    "which",  "does",
    "do",   "are",  "this", "that", "code", "file",  "어디", "어디에", "어디서", "있지",
    "있어", "있나", "하는", "코드", "파일", "부분",  "곳",   "뭐야",   "무엇"};

bool isASCIIWord(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    if (Unicode::isASCII(text)) {
        std::string out(text);
        for (char& c : out) c = lowerASCII(c);
        return out;
    }
    return Unicode::toLower(text);
}

// The characters of a text: bytes for ASCII text, grapheme clusters otherwise.
std::vector<std::string_view> characters(std::string_view text) {
    if (Unicode::isASCII(text)) {
        std::vector<std::string_view> out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) out.push_back(text.substr(i, 1));
        return out;
    }
    return Unicode::graphemes(text);
}

char32_t firstScalar(std::string_view character) {
    std::size_t pos = 0;
    return character.empty() ? 0 : Unicode::decodeNext(character, pos);
}

bool isWordCharacter(std::string_view character) {
    if (character.size() == 1) return isASCIIWord(character[0]);
    const char32_t cp = firstScalar(character);
    return cp == U'_' || Unicode::isLetter(cp) || Unicode::isNumber(cp);
}

enum class Case { none, upper, lower };

Case caseOf(std::string_view character) {
    if (character.size() == 1) {
        const char c = character[0];
        if (c >= 'A' && c <= 'Z') return Case::upper;
        if (c >= 'a' && c <= 'z') return Case::lower;
        if (static_cast<unsigned char>(c) < 0x80) return Case::none;
    }
    std::size_t pos = 0;
    const char32_t cp = Unicode::decodeNext(character, pos);
    if (pos == character.size()) {
        if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE)) return Case::upper;
        if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_LOWERCASE)) return Case::lower;
        return Case::none;
    }
    const std::string upper = Unicode::toUpper(character), lower = Unicode::toLower(character);
    if (upper == character && lower != character) return Case::upper;
    if (lower == character && upper != character) return Case::lower;
    return Case::none;
}

bool hangulLed(std::string_view term) { return Unicode::isHangulSyllable(firstScalar(term)); }

// Appends the terms of one run of word characters.
void addRun(std::vector<std::string>& out, std::string_view run, std::size_t characterCount) {
    if (characterCount < 2) return;
    out.push_back(lowered(run));
    std::vector<std::string> parts = CodeMap::splitIdentifier(run);
    if (parts.size() < 2) return;
    for (const std::string& part : parts) {
        const std::size_t n = Unicode::isASCII(part) ? part.size() : Unicode::graphemeCount(part);
        if (n > 1) out.push_back(lowered(part));
    }
}

}  // namespace

bool CodeMap::isStopTerm(std::string_view term) {
    return std::find(kStopTerms.begin(), kStopTerms.end(), term) != kStopTerms.end();
}

std::vector<std::pair<std::int64_t, std::int64_t>> CodeMap::chunkRanges(std::int64_t lines) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    if (lines <= 0) return out;
    for (std::int64_t b = 1;;) {
        const std::int64_t e = std::min(b + chunkLines - 1, lines);
        out.emplace_back(b, e);
        if (lines < b + chunkLines) break;
        b = e - chunkOverlap + 1;
    }
    return out;
}

std::vector<std::string> CodeMap::splitIdentifier(std::string_view word) {
    const std::vector<std::string_view> chars = characters(word);
    std::vector<std::string> parts;
    std::string current;
    Case lastOfCurrent = Case::none;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string_view c = chars[i];
        if (c == "_") {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
            lastOfCurrent = Case::none;
            continue;
        }
        const Case cc = caseOf(c);
        if (cc == Case::upper && !current.empty()) {
            const bool prevLower = i > 0 && caseOf(chars[i - 1]) == Case::lower;
            const bool nextLower = i + 1 < chars.size() && caseOf(chars[i + 1]) == Case::lower;
            if (prevLower || (nextLower && lastOfCurrent == Case::upper)) {
                parts.push_back(std::move(current));
                current.clear();
            }
        }
        current.append(c);
        lastOfCurrent = cc;
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

std::vector<std::string> CodeMap::terms(std::string_view text) {
    std::vector<std::string> out;
    if (Unicode::isASCII(text)) {
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && isASCIIWord(text[i])) continue;
            addRun(out, text.substr(start, i - start), i - start);
            start = i + 1;
        }
    } else {
        const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(text);
        std::size_t runStart = 0, runChars = 0;
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
            const std::string_view c = text.substr(bounds[k], bounds[k + 1] - bounds[k]);
            if (isWordCharacter(c)) {
                if (runChars == 0) runStart = bounds[k];
                ++runChars;
                continue;
            }
            addRun(out, text.substr(runStart, bounds[k] - runStart), runChars);
            runChars = 0;
        }
        if (runChars > 0) addRun(out, text.substr(runStart), runChars);
        // A crude removal of Korean particles and endings.
        const std::size_t collected = out.size();
        for (std::size_t i = 0; i < collected; ++i) {
            if (!hangulLed(out[i])) continue;
            std::string prefix(Unicode::graphemePrefix(out[i], 2));
            if (prefix.size() < out[i].size()) out.push_back(std::move(prefix));
        }
    }
    std::erase_if(out, [](const std::string& t) { return isStopTerm(t); });
    return out;
}

std::pair<std::string_view, bool> CodeMap::stemParts(std::string_view w) {
    // A Korean word loses its particles and endings: what stays is always a prefix.
    if (!Unicode::isASCII(w)) return {w.substr(0, KoreanWords::stem(w).size()), false};
    if (w.size() <= 4) return {w, false};
    static constexpr std::array<std::string_view, 7> kSuffixes = {"ing", "ies", "ied", "ed", "es", "er", "s"};
    for (const std::string_view suffix : kSuffixes) {
        if (!w.ends_with(suffix) || w.size() - suffix.size() <= 2) continue;
        return {w.substr(0, w.size() - suffix.size()), suffix == "ies" || suffix == "ied"};
    }
    return {w, false};
}

std::string CodeMap::stem(std::string_view w) {
    const auto [kept, y] = stemParts(w);
    std::string out(kept);
    if (y) out += 'y';
    return out;
}

}  // namespace yelto
