#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Unicode helpers over UTF-8 text, backed by ICU. Invalid UTF-8 is read as U+FFFD per maximal
// invalid subpart; functions that return text return valid UTF-8.
namespace yelto::Unicode {

bool isASCII(std::string_view text);

// Code points

// Decodes the code point at byte offset pos and advances pos past it (at least one byte).
// An invalid sequence gives U+FFFD. Requires pos < text.size().
char32_t decodeNext(std::string_view text, std::size_t& pos);

std::vector<char32_t> codePoints(std::string_view text);

// Calls f(char32_t cp, std::size_t byteOffset, std::size_t byteLength) for each code point.
template <class F>
void forEachCodePoint(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = decodeNext(text, pos);
        f(cp, start, pos - start);
    }
}

void appendUTF8(std::string& out, char32_t cp);

// The text without the code points `drop` accepts at either end. A code point at the end counts
// only when it is whole: stray continuation bytes read as U+FFFD and stay.
template <class Drop>
std::string_view trimCodePoints(std::string_view text, Drop drop) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!drop(decodeNext(text, next))) break;
        start = next;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        std::size_t next = begin;
        if (!drop(decodeNext(text, next)) || next != end) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

// Code-point properties
bool isLetter(char32_t cp);          // Alphabetic
bool isNumber(char32_t cp);          // any Numeric_Type other than None
bool isMark(char32_t cp);            // General_Category M (Mn, Mc, Me)
bool isWhitespace(char32_t cp);      // White_Space
bool isPunctuationOrSymbol(char32_t cp);  // general category P* or S*
// Two columns wide at a terminal and in monospaced type: Hangul, CJK and full-width forms.
bool isWide(char32_t cp);
bool isCategoryLetter(char32_t cp);  // General_Category L (Lu, Ll, Lt, Lm, Lo)
bool isCategoryNumber(char32_t cp);  // General_Category N (Nd, Nl, No)
bool isPunctuation(char32_t cp);     // General_Category P*
// The word characters of the regex engine's \b and \w: Alphabetic, marks, decimal digits,
// connector punctuation, ZWNJ and ZWJ.
bool isWordCharacter(char32_t cp);
// Grapheme_Extend or a format character (Cf): what the regex engine's \b steps over.
bool isBoundaryTransparent(char32_t cp);

// The text without White_Space code points at either end.
std::string_view trimWhitespace(std::string_view text);
// The text as one line of a line-oriented listing: every control character and line or
// paragraph separator a blank (a break in a title or quote from elsewhere would read as another
// row); an invalid sequence as U+FFFD.
std::string oneLine(std::string_view text);
// The text without space separators (Zs) and tabs at either end; line breaks stay.
std::string_view trimSpaces(std::string_view text);
bool isHangulSyllable(char32_t cp);  // precomposed syllables U+AC00..U+D7A3
// A code point that forms a grapheme cluster of its own whatever stands around it (CR LF
// aside): ASCII and a fixed list of common ranges. False does not mean that it joins others.
bool standsAlone(char32_t cp);
// A code point outside ASCII known to have no case mapping or folding: a fixed list of ranges
// common in Korean text. False does not mean that it has one.
bool isCaseless(char32_t cp);

// Grapheme clusters (extended, as ICU's character break iterator finds them)

std::size_t graphemeCount(std::string_view text);

// Byte offsets of every cluster boundary: 0, ..., text.size() (just {0} for the empty text).
std::vector<std::size_t> graphemeBoundaries(std::string_view text);
// The same into out (cleared first), so a caller walking many words reuses one buffer.
void graphemeBoundaries(std::string_view text, std::vector<std::size_t>& out);

// The clusters as views into text.
std::vector<std::string_view> graphemes(std::string_view text);

// The first n clusters of text (all of it when it has fewer).
std::string_view graphemePrefix(std::string_view text, std::size_t n);

// The most characters of a user's text that a message shows back.
inline constexpr std::size_t kEchoCharacters = 200;

// A user's text as a message shows it: valid UTF-8, at most kEchoCharacters clusters and
// 4 bytes per cluster, cut at a cluster boundary with "…" after it when it is longer. Only the
// first bytes of a long text are looked at; a single cluster beyond the byte bound is cut at a
// code point.
std::string echoed(std::string_view text);

// Normalisation

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
std::string nfkc(std::string_view text);
bool isNFC(std::string_view text);
// Canonical equivalence: equal NFC forms.
bool nfcEqual(std::string_view a, std::string_view b);

// Case mapping: full Unicode mappings of the root locale, the same on every machine.

std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);
std::string foldCase(std::string_view text);

// Width folding: full-width forms (U+FF01..U+FF5E, U+FFE0..U+FFE6) and the ideographic space
// U+3000 become their ordinary-width characters; everything else stays.
std::string foldWidth(std::string_view text);

// UTF-16

std::u16string toUTF16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string toUTF8(std::u16string_view text);

// Whether a UTF16Text keeps the map between its units and the bytes it was made from. Without
// it a text needs half the memory or less, and utf8Offset and utf16Offset fail (except for ASCII).
enum class UTF16Offsets { kept, none };

// A text in UTF-16 together with the mapping between its unit offsets and the byte offsets of
// the UTF-8 text it was made from. Offsets inside a code point map to its start.
class UTF16Text {
public:
    UTF16Text() = default;
    explicit UTF16Text(std::string_view utf8, UTF16Offsets offsets = UTF16Offsets::kept);

    const std::u16string& units() const { return units_; }
    std::size_t size() const { return units_.size(); }
    std::size_t utf8Size() const { return utf8Size_; }

    bool hasOffsets() const { return ascii_ || !byteOfUnit_.empty(); }

    // Byte offset in the UTF-8 text of the unit offset unit (0 ... size()). Both offset readers
    // throw a failed YeltoError when the map was not kept.
    std::size_t utf8Offset(std::size_t unit) const;
    // Unit offset of the byte offset byte (0 ... utf8Size()).
    std::size_t utf16Offset(std::size_t byte) const;

private:
    std::u16string units_;
    std::size_t utf8Size_ = 0;
    bool ascii_ = true;
    // Byte offset of each unit, plus one entry for the end; empty for ASCII text.
    std::vector<std::uint32_t> byteOfUnit_;
};

}  // namespace yelto::Unicode
