#include "text/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "core/error.h"
#include "core/huge_pages.h"
#include "core/utf8.h"

namespace yelto::Unicode {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// ICU works with 32-bit lengths.
void checkSize(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2)) {
        throw YeltoError::failed("text too large for Unicode processing");
    }
}

void checkStatus(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) throw YeltoError::failed(std::string(what) + ": " + u_errorName(status));
}

// One character break iterator per thread: creating one loads rules, cloning state is cheap.
icu::BreakIterator& characterBreaker() {
    thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        checkStatus(status, "grapheme break iterator");
        return b;
    }();
    return *breaker;
}

template <class F>
void walkBoundaries(std::string_view text, F&& onBoundary) {
    checkSize(text.size());
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    checkStatus(status, "grapheme text");
    std::unique_ptr<UText, decltype(&utext_close)> guard(ut, &utext_close);
    icu::BreakIterator& bi = characterBreaker();
    bi.setText(ut, status);
    checkStatus(status, "grapheme text");
    for (int32_t b = bi.first(); b != icu::BreakIterator::DONE; b = bi.next()) {
        onBoundary(static_cast<std::size_t>(b));
    }
    // Detach the iterator from the text about to be closed.
    bi.setText(icu::UnicodeString());
}

// ASCII text: one cluster per byte except that CR LF is one cluster.
template <class F>
void walkASCIIBoundaries(std::string_view text, F&& onBoundary) {
    onBoundary(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        onBoundary(i + 1);
    }
}

}  // namespace

// Code points that form a cluster of their own whatever stands around them, apart from CR LF:
// ASCII, Latin-1 letters and signs, precomposed Hangul syllables (they join only conjoining
// jamo, which are not listed), CJK ideographs, common punctuation, arrows, circled and
// parenthesised numbers and letters (① ⑴ ⓐ ㈜), and geometric shapes (○ □ ▶). None is Extend,
// SpacingMark, Prepend, ZWJ, a regional indicator or a conjoining jamo.
bool standsAlone(char32_t cp) {
    return cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF && cp != 0xAD) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x2010 && cp <= 0x2027) ||
           (cp >= 0x2030 && cp <= 0x205E) || (cp >= 0x3000 && cp <= 0x3029) || (cp >= 0x3030 && cp <= 0x303F) ||
           (cp >= 0x3131 && cp <= 0x318E) || (cp >= 0xFF01 && cp <= 0xFF60) || (cp >= 0x2190 && cp <= 0x21FF) ||
           (cp >= 0x2460 && cp <= 0x24FF) || (cp >= 0x25A0 && cp <= 0x25FF) || (cp >= 0x3200 && cp <= 0x32FF);
}

namespace {

// Valid UTF-8 made only of code points that stand alone: one cluster per code point, CR LF one.
template <class F>
bool walkSimpleBoundaries(std::string_view text, F&& onBoundary) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    if (static_cast<std::size_t>(length) != text.size()) return false;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !standsAlone(static_cast<char32_t>(c))) return false;
    }
    onBoundary(0);
    for (std::int32_t i = 0; i < length;) {
        if (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n') {
            i += 2;
        } else {
            U8_FWD_1(bytes, i, length);
        }
        onBoundary(static_cast<std::size_t>(i));
    }
    return true;
}

template <class F>
void forEachBoundary(std::string_view text, F&& onBoundary) {
    if (text.empty()) {
        onBoundary(0);
    } else if (isASCII(text)) {
        walkASCIIBoundaries(text, onBoundary);
    } else if (!walkSimpleBoundaries(text, onBoundary)) {
        walkBoundaries(text, onBoundary);
    }
}

std::string normalizeWith(const icu::Normalizer2& norm, std::string_view text) {
    checkSize(text.size());
    const std::string valid = utf8::sanitize(text);
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    norm.normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink, nullptr,
                       status);
    checkStatus(status, "normalisation");
    return out;
}

const icu::Normalizer2& nfcInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    checkStatus(status, "NFC");
    return *n;
}

enum class CaseOp { Lower, Upper, Fold };

}  // namespace

// Code points without any case mapping or folding, in scripts and signs common in Korean text:
// Hangul syllables and compatibility jamo, CJK ideographs and punctuation, general punctuation,
// arrows, circled and parenthesised digits, geometric shapes, enclosed CJK forms.
bool isCaseless(char32_t cp) {
    return (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
           (cp >= 0x2010 && cp <= 0x205E) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3131 && cp <= 0x318E) ||
           (cp >= 0x2190 && cp <= 0x21FF) || (cp >= 0x2460 && cp <= 0x249B) || (cp >= 0x25A0 && cp <= 0x25FF) ||
           (cp >= 0x3200 && cp <= 0x32FF);
}

namespace {

// Valid UTF-8 whose code points are ASCII or caseless.
bool asciiOrCaseless(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    if (static_cast<std::size_t>(length) != text.size()) return false;
    for (std::int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !isCaseless(static_cast<char32_t>(c))) return false;
    }
    return true;
}

std::string mapCase(std::string_view text, CaseOp op) {
    // Only the ASCII letters change, and they map as in ASCII text.
    if (isASCII(text) || asciiOrCaseless(text)) {
        std::string out(text);
        for (char& c : out) {
            if (op == CaseOp::Upper) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    checkSize(text.size());
    const std::string valid = utf8::sanitize(text);
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece in(valid.data(), static_cast<int32_t>(valid.size()));
    switch (op) {
        case CaseOp::Lower:
            icu::CaseMap::utf8ToLower("", 0, in, sink, nullptr, status);
            break;
        case CaseOp::Upper:
            icu::CaseMap::utf8ToUpper("", 0, in, sink, nullptr, status);
            break;
        case CaseOp::Fold:
            icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, in, sink, nullptr, status);
            break;
    }
    checkStatus(status, "case mapping");
    return out;
}

}  // namespace

bool isASCII(std::string_view text) {
    // Blocks of 64 bytes, so a text with other bytes early is not read to its end.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t acc = 0;
        for (int k = 0; k < 8; ++k) {
            std::uint64_t word;
            std::memcpy(&word, p + i + 8 * k, 8);
            acc |= word;
        }
        if (acc & 0x8080808080808080ull) return false;
    }
    unsigned char acc = 0;
    for (; i < n; ++i) acc |= p[i];
    return acc < 0x80;
}

char32_t decodeNext(std::string_view text, std::size_t& pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t left = text.size() - pos;
    const unsigned char c = p[0];
    if (c < 0x80) {
        ++pos;
        return c;
    }
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return kReplacement;
    }
    std::size_t i = 1;
    for (; i < need && i < left; ++i) {
        const unsigned char b = p[i];
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) break;
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += i;
    return i == need ? cp : kReplacement;
}

std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) { out.push_back(cp); });
    return out;
}

void appendUTF8(std::string& out, char32_t cp) { utf8::append(out, cp); }

bool isLetter(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC); }

bool isNumber(char32_t cp) {
    return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isMark(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_M_MASK) != 0; }

bool isWhitespace(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE); }

bool isCategoryLetter(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_L_MASK) != 0; }
bool isCategoryNumber(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_N_MASK) != 0; }
bool isPunctuation(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_P_MASK) != 0; }

bool isPunctuationOrSymbol(char32_t cp) {
    return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

bool isWide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6);
}

bool isWordCharacter(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    if (cp == 0x200C || cp == 0x200D) return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const std::int32_t mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

bool isBoundaryTransparent(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR;
}

namespace {

bool isSpaceOrTab(char32_t cp) {
    return cp == U'\t' || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

}  // namespace

std::string_view trimWhitespace(std::string_view text) { return trimCodePoints(text, isWhitespace); }

std::string_view trimSpaces(std::string_view text) { return trimCodePoints(text, isSpaceOrTab); }

bool isHangulSyllable(char32_t cp) { return cp >= 0xAC00 && cp <= 0xD7A3; }

std::size_t graphemeCount(std::string_view text) {
    std::size_t n = 0;
    forEachBoundary(text, [&](std::size_t) { ++n; });
    return n - 1;
}

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> out;
    graphemeBoundaries(text, out);
    return out;
}

void graphemeBoundaries(std::string_view text, std::vector<std::size_t>& out) {
    out.clear();
    forEachBoundary(text, [&](std::size_t b) { out.push_back(b); });
}

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t prev = 0;
    forEachBoundary(text, [&](std::size_t b) {
        if (b > prev) out.push_back(text.substr(prev, b - prev));
        prev = b;
    });
    return out;
}

std::string_view graphemePrefix(std::string_view text, std::size_t n) {
    if (n == 0) return text.substr(0, 0);
    // A cluster takes at least one byte.
    if (text.size() <= n) return text;
    // While code points stand alone (no CR, so no CR LF), the nth boundary follows the nth one.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::size_t count = 0;
    for (std::int32_t i = 0;;) {
        if (i == length) return text;  // n or fewer clusters
        const std::int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || c == '\r' || !standsAlone(static_cast<char32_t>(c))) break;
        if (count == n) return text.substr(0, static_cast<std::size_t>(at));
        ++count;
    }
    const std::vector<std::size_t> bounds = graphemeBoundaries(text);
    return n + 1 < bounds.size() ? text.substr(0, bounds[n]) : text;
}

std::string echoed(std::string_view text) {
    constexpr std::size_t kBytes = kEchoCharacters * 4;
    if (text.size() <= kBytes) {
        std::string valid = utf8::sanitize(text);
        const std::string_view head = graphemePrefix(valid, kEchoCharacters);
        if (head.size() == valid.size()) return valid;
        return std::string(head) + "…";
    }
    // Step back to the start of a code point (at most three continuation bytes).
    std::size_t end = kBytes;
    for (int i = 0; i < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i) --end;
    const std::string valid = utf8::sanitize(text.substr(0, end));
    // The window's last boundary is where it was cut, not necessarily between two clusters.
    const std::vector<std::size_t> bounds = graphemeBoundaries(valid);
    const std::size_t clusters = std::min(kEchoCharacters, bounds.size() - 2);
    const std::size_t cut = clusters > 0 ? bounds[clusters] : valid.size();
    return valid.substr(0, cut) + "…";
}

std::string nfc(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    return normalizeWith(nfcInstance(), text);
}

std::string nfd(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    checkStatus(status, "NFD");
    return normalizeWith(*n, text);
}

std::string nfkc(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
    checkStatus(status, "NFKC");
    return normalizeWith(*n, text);
}

bool isNFC(std::string_view text) {
    if (isASCII(text)) return true;
    if (!utf8::isValid(text)) return false;
    checkSize(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const bool yes = nfcInstance().isNormalizedUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    checkStatus(status, "NFC check");
    return yes;
}

bool nfcEqual(std::string_view a, std::string_view b) {
    if (a == b && utf8::isValid(a)) return true;
    if (isASCII(a) && isASCII(b)) return false;
    return nfc(a) == nfc(b);
}

std::string toLower(std::string_view text) { return mapCase(text, CaseOp::Lower); }
std::string toUpper(std::string_view text) { return mapCase(text, CaseOp::Upper); }
std::string foldCase(std::string_view text) { return mapCase(text, CaseOp::Fold); }

std::string foldWidth(std::string_view text) {
    static constexpr char32_t kWideSigns[] = {0xA2, 0xA3, 0xAC, 0xAF, 0xA6, 0xA5, 0x20A9};  // U+FFE0..U+FFE6
    std::string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
        else if (cp == 0x3000) cp = U' ';
        else if (cp >= 0xFFE0 && cp <= 0xFFE6) cp = kWideSigns[cp - 0xFFE0];
        appendUTF8(out, cp);
    });
    return out;
}

std::u16string toUTF16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            out.push_back(static_cast<char16_t>(0xD7C0 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        }
    });
    return out;
}

std::string toUTF8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            cp = kReplacement;
        }
        utf8::append(out, cp);
    }
    return out;
}

namespace {

// Widens the 16 ASCII bytes at in to 16 units at out.
inline void widen16(const unsigned char* in, char16_t* out) {
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(x, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(x, zero));
#else
    for (int k = 0; k < 16; ++k) out[k] = in[k];
#endif
}

// A bit for each of the 16 bytes at p that is 0x80 or more.
inline unsigned highBytes16(const unsigned char* p) {
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
#else
    unsigned mask = 0;
    for (int k = 0; k < 16; ++k) mask |= static_cast<unsigned>(p[k] >> 7) << k;
    return mask;
#endif
}

}  // namespace

UTF16Text::UTF16Text(std::string_view utf8, UTF16Offsets offsets) : utf8Size_(utf8.size()) {
    if (utf8.size() > std::numeric_limits<std::uint32_t>::max() - 1) {
        throw YeltoError::failed("text too large for Unicode processing");
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    ascii_ = isASCII(utf8);
    units_.reserve(size);
    adviseHugePages(units_.data(), units_.capacity() * sizeof(char16_t));
    if (ascii_) {
        units_.resize(size);
        char16_t* out = units_.data();
        std::size_t pos = 0;
        for (; pos + 16 <= size; pos += 16) widen16(bytes + pos, out + pos);
        for (; pos < size; ++pos) out[pos] = bytes[pos];
        return;
    }
    const bool keep = offsets == UTF16Offsets::kept;
    // Never more units than bytes; written through pointers, the size set once at the end.
    units_.resize(utf8.size());
    if (keep) {
        byteOfUnit_.reserve(utf8.size() + 1);
        adviseHugePages(byteOfUnit_.data(), byteOfUnit_.capacity() * sizeof(std::uint32_t));
        byteOfUnit_.resize(utf8.size() + 1);
    }
    char16_t* out = units_.data();
    std::uint32_t* map = byteOfUnit_.data();
    std::size_t pos = 0;
    while (pos < size) {
        // Runs of ASCII sixteen bytes at a time; a block with other bytes gives its ASCII head.
        while (pos + 16 <= size) {
            const unsigned high = highBytes16(bytes + pos);
            const unsigned ascii = high == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(high));
            // All sixteen are written; only the ASCII head counts.
            widen16(bytes + pos, out);
            if (keep)
                for (unsigned k = 0; k < ascii; ++k) map[k] = static_cast<std::uint32_t>(pos + k);
            out += ascii;
            pos += ascii;
            if (keep) map += ascii;
            if (ascii < 16) break;
        }
        if (pos >= size) break;
        const auto at = static_cast<std::uint32_t>(pos);
        const unsigned char c = bytes[pos];
        if (c < 0x80) {
            *out++ = c;
            pos++;
            if (keep) *map++ = at;
            continue;
        }
        // Three-byte forms other than E0 and ED (whose second byte has a narrower range), such
        // as Hangul syllables, decoded in line; everything else by decodeNext.
        if (c >= 0xE1 && c <= 0xEF && c != 0xED && pos + 3 <= size && (bytes[pos + 1] & 0xC0) == 0x80 &&
            (bytes[pos + 2] & 0xC0) == 0x80) {
            *out++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((bytes[pos + 1] & 0x3F) << 6) |
                                           (bytes[pos + 2] & 0x3F));
            pos += 3;
            if (keep) *map++ = at;
            continue;
        }
        const char32_t cp = decodeNext(utf8, pos);
        if (cp < 0x10000) {
            *out++ = static_cast<char16_t>(cp);
            if (keep) *map++ = at;
        } else {
            *out++ = static_cast<char16_t>(0xD7C0 + (cp >> 10));
            *out++ = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
            if (keep) {
                *map++ = at;
                *map++ = at;
            }
        }
    }
    units_.resize(static_cast<std::size_t>(out - units_.data()));
    if (keep) {
        *map = static_cast<std::uint32_t>(size);
        byteOfUnit_.resize(units_.size() + 1);
    }
}

std::size_t UTF16Text::utf8Offset(std::size_t unit) const {
    if (ascii_) return std::min(unit, utf8Size_);
    if (byteOfUnit_.empty()) throw YeltoError::failed("UTF-8 offsets were not kept for this text");
    return byteOfUnit_[std::min(unit, byteOfUnit_.size() - 1)];
}

std::size_t UTF16Text::utf16Offset(std::size_t byte) const {
    if (ascii_) return std::min(byte, units_.size());
    if (byteOfUnit_.empty()) throw YeltoError::failed("UTF-8 offsets were not kept for this text");
    // First unit whose byte offset is past byte, minus one: the unit that holds byte.
    auto it = std::upper_bound(byteOfUnit_.begin(), byteOfUnit_.end(), static_cast<std::uint32_t>(byte));
    std::size_t unit = static_cast<std::size_t>(it - byteOfUnit_.begin());
    if (unit > 0) --unit;
    // A surrogate pair shares one byte offset; land on its first unit.
    while (unit > 0 && byteOfUnit_[unit - 1] == byteOfUnit_[unit]) --unit;
    return unit;
}

std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        const bool breaks = cp < 0x20 || cp == 0x7F || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
        if (breaks)
            out.push_back(' ');
        else if (cp == 0xFFFD)
            appendUTF8(out, cp);  // also for an invalid sequence
        else
            out.append(text.substr(offset, length));
    });
    return out;
}

}  // namespace yelto::Unicode
