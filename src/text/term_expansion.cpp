#include "text/term_expansion.h"

#include <stdexcept>

#include "core/ascii.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::size_t kMaxTermChars = 8;
constexpr std::size_t kSyllableBytes = 3;  // U+AC00..U+D7A3 in UTF-8

// Bytes of the term character (syllable or digit) at pos, or 0.
std::size_t termCharAt(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    if (ASCII::isDigit(text[pos])) return 1;
    if (pos + kSyllableBytes > text.size()) return 0;
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0xEA || b0 > 0xED) return 0;
    std::size_t p = pos;
    return Unicode::isHangulSyllable(Unicode::decodeNext(text, p)) && p == pos + kSyllableBytes ? kSyllableBytes
                                                                                                 : 0;
}

bool holdsSyllable(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = termCharAt(text, pos);
        if (n == kSyllableBytes) return true;
        pos += n ? n : 1;
    }
    return false;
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
// syllable without a final consonant takes a following final. Terms hold syllables, digits and
// spaces only, and NFC makes syllables only this way, so matching the composed text is matching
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

void validTerm(std::string_view term) {
    std::size_t chars = 0;
    bool syllable = false;
    bool afterSpace = true;  // a term neither starts nor ends with a space, nor holds two
    for (std::size_t pos = 0; pos < term.size();) {
        if (term[pos] == ' ') {
            if (afterSpace) throw std::logic_error("term table: bad spacing in " + std::string(term));
            afterSpace = true;
            ++pos;
        } else {
            const std::size_t n = termCharAt(term, pos);
            if (!n) throw std::logic_error("term table: bad character in " + std::string(term));
            afterSpace = false;
            syllable = syllable || n == kSyllableBytes;
            pos += n;
        }
        ++chars;
    }
    if (afterSpace || !syllable || chars < 2 || chars > kMaxTermChars) throw std::logic_error("term table: bad term " + std::string(term));
}

void appendWords(std::string_view expansion, std::vector<std::string>& words) {
    while (!expansion.empty()) {
        const std::size_t space = expansion.find(' ');
        const std::string_view word = expansion.substr(0, space);
        if (!word.empty()) words.emplace_back(word);
        if (space == std::string_view::npos) break;
        expansion.remove_prefix(space + 1);
    }
}

}  // namespace

TermMatcher::TermMatcher(std::span<const TermPair> rows) : rows_(rows) {
    index_.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        validTerm(rows[i].trigger);
        if (!index_.emplace(rows[i].trigger, static_cast<std::uint32_t>(i)).second)
            throw std::logic_error("term table: duplicate term " + std::string(rows[i].trigger));
    }
}

// Every occurrence of a term lies inside one maximal run of term characters joined by single
// spaces, so looking up each slice of up to 8 characters that starts and ends on a term
// character finds exactly the rows a substring test per row would find.
std::vector<std::size_t> TermMatcher::matchingRows(std::string_view text) const {
    std::vector<std::size_t> found;
    if (Unicode::isASCII(text)) return found;
    std::string composed;
    if (holdsJamo(text)) {
        composed = composeHangul(text);
        text = composed;
    }
    std::vector<std::uint64_t> hit((rows_.size() + 63) / 64, 0);
    bool any = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t first = termCharAt(text, pos);
        if (!first) {
            ++pos;
            continue;
        }
        // Slices starting at pos: term characters, a space only between two of them.
        std::size_t chars = 1;
        std::size_t at = pos + first;
        while (chars < kMaxTermChars) {
            if (const std::size_t n = termCharAt(text, at)) {
                at += n;
                ++chars;
                const auto it = index_.find(text.substr(pos, at - pos));
                if (it != index_.end()) {
                    hit[it->second / 64] |= std::uint64_t{1} << (it->second % 64);
                    any = true;
                }
            } else if (at < text.size() && text[at] == ' ' && chars + 1 < kMaxTermChars &&
                       termCharAt(text, at + 1)) {
                ++at;
                ++chars;
            } else {
                break;
            }
        }
        pos += first;
    }
    if (!any) return found;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (hit[i / 64] >> (i % 64) & 1) found.push_back(i);
    return found;
}

std::vector<std::string> TermMatcher::words(std::string_view text) const {
    std::vector<std::string> out;
    for (const std::size_t row : matchingRows(text)) appendWords(rows_[row].expansion, out);
    return out;
}

namespace KoreanTaskTerms {

const TermMatcher& matcher() {
    static const TermMatcher m(pairs());
    return m;
}

std::vector<std::string> expand(std::string_view text) {
    if (Unicode::isASCII(text)) return {};
    return matcher().words(text);
}

}  // namespace KoreanTaskTerms

namespace KoreanCodeTerms {

const TermMatcher& matcher() {
    static const TermMatcher m(pairs());
    return m;
}

std::string expand(std::string_view query) {
    if (Unicode::isASCII(query)) return std::string(query);
    const bool jamo = holdsJamo(query);
    if (!holdsSyllable(query) && !(jamo && holdsSyllable(composeHangul(query)))) return std::string(query);
    const std::vector<std::string> words = matcher().words(query);
    if (words.empty()) return std::string(query);
    std::string out(query);
    for (const std::string& word : words) {
        out += ' ';
        out += word;
    }
    return out;
}

}  // namespace KoreanCodeTerms

}  // namespace yelto
