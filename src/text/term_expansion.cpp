#include "text/term_expansion.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include "text/unicode.h"

namespace yelto::KoreanTaskTerms {

namespace {

constexpr std::size_t kMaxRows = 4096;
constexpr std::size_t kMinSyllables = 2;
constexpr std::size_t kMaxSyllables = 8;
constexpr std::size_t kSyllableBytes = 3;  // U+AC00..U+D7A3 in UTF-8

// Trigger -> row. Every occurrence of a trigger is a run of precomposed syllables, so one pass
// over the text's syllable runs, looking up each run slice of 2 to 8 syllables, finds exactly
// the rows a substring search per row would find.
const std::unordered_map<std::string_view, std::uint16_t>& triggerIndex() {
    static const auto index = [] {
        const std::span<const TermPair> rows = pairs();
        if (rows.size() > kMaxRows) throw std::logic_error("task-term table too large");
        std::unordered_map<std::string_view, std::uint16_t> map;
        map.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            map.emplace(rows[i].trigger, static_cast<std::uint16_t>(i));
        return map;
    }();
    return index;
}

bool syllableAt(std::string_view text, std::size_t pos) {
    if (pos + kSyllableBytes > text.size()) return false;
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0xEA || b0 > 0xED) return false;
    std::size_t p = pos;
    return Unicode::isHangulSyllable(Unicode::decodeNext(text, p)) && p == pos + kSyllableBytes;
}

// Conjoining jamo (U+1100..U+11FF) start with E1 84..87.
bool holdsJamo(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xE1) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            if (b1 >= 0x84 && b1 <= 0x87) return true;
        }
    }
    return false;
}

// Hangul composition as NFC does it: a leading consonant and a vowel make a syllable, and a
// syllable without a final consonant takes a following final. Triggers consist of syllables
// only, and NFC makes syllables only this way, so matching the composed text is matching
// under canonical equivalence.
std::string composeHangul(std::string_view text) {
    constexpr char32_t sBase = 0xAC00, lBase = 0x1100, vBase = 0x1161, tBase = 0x11A7;
    constexpr char32_t lCount = 19, vCount = 21, tCount = 28, nCount = vCount * tCount;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    char32_t pending = 0;  // a syllable or leading consonant not yet written
    auto flush = [&] {
        if (pending) Unicode::appendUTF8(out, pending);
        pending = 0;
    };
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = Unicode::decodeNext(text, pos);
        if (pending >= lBase && pending < lBase + lCount && cp >= vBase && cp < vBase + vCount) {
            pending = sBase + ((pending - lBase) * vCount + (cp - vBase)) * tCount;
            continue;
        }
        if (pending >= sBase && pending < sBase + lCount * nCount && (pending - sBase) % tCount == 0 &&
            cp > tBase && cp < tBase + tCount) {
            pending += cp - tBase;
            continue;
        }
        flush();
        if ((cp >= lBase && cp < lBase + lCount) || (cp >= sBase && cp < sBase + lCount * nCount)) {
            pending = cp;
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    flush();
    return out;
}

}  // namespace

std::vector<std::string> expand(std::string_view text) {
    std::vector<std::string> words;
    if (Unicode::isASCII(text)) return words;
    std::string composed;
    if (holdsJamo(text)) {
        composed = composeHangul(text);
        text = composed;
    }

    const auto& index = triggerIndex();
    std::bitset<kMaxRows> hit;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!syllableAt(text, pos)) {
            ++pos;
            continue;
        }
        std::size_t runEnd = pos;
        while (syllableAt(text, runEnd)) runEnd += kSyllableBytes;
        for (std::size_t start = pos; start < runEnd; start += kSyllableBytes) {
            const std::size_t left = (runEnd - start) / kSyllableBytes;
            for (std::size_t n = kMinSyllables; n <= kMaxSyllables && n <= left; ++n) {
                const auto it = index.find(text.substr(start, n * kSyllableBytes));
                if (it != index.end()) hit.set(it->second);
            }
        }
        pos = runEnd;
    }
    if (hit.none()) return words;

    const std::span<const TermPair> rows = pairs();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!hit.test(i)) continue;
        std::string_view e = rows[i].expansion;
        while (!e.empty()) {
            const std::size_t space = e.find(' ');
            const std::string_view word = e.substr(0, space);
            if (!word.empty()) words.emplace_back(word);
            if (space == std::string_view::npos) break;
            e.remove_prefix(space + 1);
        }
    }
    return words;
}

}  // namespace yelto::KoreanTaskTerms
