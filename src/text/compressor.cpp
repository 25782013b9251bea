#include "text/compressor.h"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/assert.h"
#include "core/error.h"
#include "core/files.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "core/utf8.h"
#include "text/bounded_text.h"
#include "text/log_levels.h"
#include "text/unicode.h"

namespace yelto {

namespace {

// Priorities double as reasons: one reason per priority.
enum Priority : std::uint8_t { kNone = 0, kContext = 1, kTail = 2, kHead = 3, kSignal = 4, kKeyword = 5 };

const char* reasonName(std::uint8_t priority) {
    switch (priority) {
        case kKeyword:
            return "keyword";
        case kSignal:
            return "signal";
        case kHead:
            return "head";
        case kTail:
            return "tail";
        default:
            return "context";
    }
}

// ASCII byte classes as ICU's regex sees them.
enum : std::uint8_t {
    cWord = 1,      // \w: letters, digits, '_'
    cSpace = 2,     // \s: \t \n \v \f \r and space
    cDigit = 4,     // \d
    cHex = 8,       // [0-9a-fA-F]
    cLineEnd = 16,  // after these, a multiline ^ matches: \n \v \f \r
    cBlank = 32,    // space and tab, the trimmed characters
    cE = 64,        // e and E, f and F: letters that begin pattern 4's ASCII pieces
    cF = 128,
};

constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] |= cWord | cDigit | cHex;
    for (int c = 'a'; c <= 'z'; ++c) t[c] |= cWord;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] |= cWord;
    for (int c = 'a'; c <= 'f'; ++c) t[c] |= cHex;
    for (int c = 'A'; c <= 'F'; ++c) t[c] |= cHex;
    t['_'] |= cWord;
    for (int c = '\t'; c <= '\r'; ++c) t[c] |= cSpace;
    t[' '] |= cSpace | cBlank;
    t['\t'] |= cBlank;
    for (int c = '\n'; c <= '\r'; ++c) t[c] |= cLineEnd;
    t['e'] |= cE;
    t['E'] |= cE;
    t['f'] |= cF;
    t['F'] |= cF;
    return t;
}();

inline bool is(unsigned char c, std::uint8_t cls) { return (kClass[c] & cls) != 0; }
inline unsigned char lowerASCII(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c | 0x20 : c; }

// The code point at i of valid UTF-8, moving i past it.
constexpr char32_t decodeValid(std::string_view s, std::size_t& i) {
    const auto at = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
    };
    const char32_t c = at(0);
    if (c < 0x80) {
        i += 1;
        return c;
    }
    if (c < 0xE0) {
        const char32_t cp = ((c & 0x1F) << 6) | (at(1) & 0x3F);
        i += 2;
        return cp;
    }
    if (c < 0xF0) {
        const char32_t cp = ((c & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
        i += 3;
        return cp;
    }
    const char32_t cp = ((c & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F);
    i += 4;
    return cp;
}

bool isASCII(std::string_view s) {
    const char* p = s.data();
    std::size_t n = s.size();
    std::uint64_t acc = 0;
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        acc |= w;
        p += 8;
        n -= 8;
    }
    while (n--) acc |= static_cast<unsigned char>(*p++);
    return (acc & 0x8080808080808080ULL) == 0;
}

// Case-insensitive for the letters of lit (lower case), exact for everything else.
bool startsWithFolded(std::string_view s, std::size_t at, std::string_view lit) {
    if (at > s.size() || s.size() - at < lit.size()) return false;
    for (std::size_t k = 0; k < lit.size(); ++k) {
        if (lowerASCII(static_cast<unsigned char>(s[at + k])) != static_cast<unsigned char>(lit[k]))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Signal patterns. ASCII lines are scanned by hand (the tests hold the scanner to ICU's answers);
// other lines go to ICU when a cheap necessary condition holds.

constexpr const char* kSignalPatterns[] = {
    "\\b(error|errors|fatal|panic|exception|traceback|failed|failure|fail|denied|refused|timeout|"
    "timed out|abort(ed)?|segmentation fault|undefined reference|cannot find|not found|no such file|"
    "unresolved|assertion|assert)\\b",
    "\\bwarn(ing)?s?\\b",
    "^\\s*(at |File \"|#\\d+ |\\d+\\s+\\S+\\s+0x[0-9a-f]+)",
    "(✘|✗|❌|FAIL:|FAILED|ERROR:|E\\d{4}|error\\[E\\d+\\])",
    "^(\\+\\+\\+|---|@@) ",
    "(오류|에러|실패|경고|거부|찾을 수 없|없습니다|만료)",
};

// A whole word (maximal run of \w) that matches pattern 1 or 2 on its own, or that begins one of
// pattern 1's phrases, whose remainder must follow and end at a word boundary.
struct SignalWord {
    std::string_view word;
    std::string_view rest;
};

constexpr SignalWord kSignalWords[] = {
    {"no", " such file"},
    {"not", " found"},
    {"fail", ""},
    {"warn", ""},
    {"error", ""},
    {"fatal", ""},
    {"panic", ""},
    {"abort", ""},
    {"warns", ""},
    {"timed", " out"},
    {"errors", ""},
    {"failed", ""},
    {"denied", ""},
    {"assert", ""},
    {"cannot", " find"},
    {"failure", ""},
    {"refused", ""},
    {"timeout", ""},
    {"aborted", ""},
    {"warning", ""},
    {"warnings", ""},
    {"exception", ""},
    {"traceback", ""},
    {"assertion", ""},
    {"undefined", " reference"},
    {"unresolved", ""},
    {"segmentation", " fault"},
};

constexpr std::size_t kLongestSignalWord = 12;

// Up to 16 bytes of a word as two little-endian words, zero padded.
struct Packed {
    std::uint64_t lo = 0, hi = 0;
    friend bool operator==(const Packed&, const Packed&) = default;
};

constexpr Packed pack(std::string_view w) {
    Packed p;
    for (std::size_t k = 0; k < w.size(); ++k) {
        const std::uint64_t byte = static_cast<unsigned char>(w[k]);
        if (k < 8) {
            p.lo |= byte << (8 * k);
        } else {
            p.hi |= byte << (8 * (k - 8));
        }
    }
    return p;
}

// The signal words of each length, packed.
struct WordsOfLength {
    std::array<Packed, 8> packed{};
    std::array<std::uint8_t, 8> entry{};
    std::size_t count = 0;
};

constexpr std::array<WordsOfLength, kLongestSignalWord + 1> kWordsByLength = [] {
    std::array<WordsOfLength, kLongestSignalWord + 1> t{};
    for (std::size_t i = 0; i < std::size(kSignalWords); ++i) {
        auto& bucket = t[kSignalWords[i].word.size()];
        bucket.packed[bucket.count] = pack(kSignalWords[i].word);
        bucket.entry[bucket.count] = static_cast<std::uint8_t>(i);
        ++bucket.count;
    }
    return t;
}();

bool wordBoundaryAt(std::string_view s, std::size_t pos) {
    return pos >= s.size() || !is(static_cast<unsigned char>(s[pos]), cWord);
}

bool signalWord(std::string_view s, std::size_t start, std::size_t end) {
    const std::size_t len = end - start;
    if (len > kLongestSignalWord) return false;
    const WordsOfLength& bucket = kWordsByLength[len];
    // A run holds only letters, digits and '_': setting bit 5 lowers the letters, leaves the
    // digits, and turns '_' into a byte that no signal word has.
    unsigned char bytes[16] = {};
    std::memcpy(bytes, s.data() + start, len);
    Packed word;
    std::memcpy(&word.lo, bytes, 8);
    std::memcpy(&word.hi, bytes + 8, 8);
    const std::uint64_t mask = 0x2020202020202020ULL;
    word.lo |= len >= 8 ? mask : mask & ((std::uint64_t{1} << (8 * len)) - 1);
    if (len > 8) word.hi |= mask & ((std::uint64_t{1} << (8 * (len - 8))) - 1);
    for (std::size_t b = 0; b < bucket.count; ++b) {
        if (!(bucket.packed[b] == word)) continue;
        const std::string_view rest = kSignalWords[bucket.entry[b]].rest;
        if (rest.empty()) return true;
        if (startsWithFolded(s, end, rest) && wordBoundaryAt(s, end + rest.size())) return true;
    }
    return false;
}

// Pattern 4's ASCII pieces inside one word run: "fail:", "failed", "error:", "e" + four digits,
// "error[e" + digits + "]". `seen` holds the classes of the run's bytes.
bool failureMarkInWord(std::string_view s, std::size_t start, std::size_t end, std::uint8_t seen) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const std::size_t len = end - start;
    if (end < s.size() && (s[end] == ':' || s[end] == '[')) {
        if (len >= 4 && s[end] == ':' && startsWithFolded(s, end - 4, "fail")) return true;
        if (len >= 5 && startsWithFolded(s, end - 5, "error")) {
            if (s[end] == ':') return true;
            if (end + 2 < s.size() && lowerASCII(at(end + 1)) == 'e' && is(at(end + 2), cDigit)) {
                std::size_t j = end + 2;
                while (j < s.size() && is(at(j), cDigit)) ++j;
                if (j < s.size() && s[j] == ']') return true;
            }
        }
    }
    if ((seen & cF) && len >= 6) {
        for (std::size_t k = start; k + 6 <= end; ++k) {
            if (is(at(k), cF) && startsWithFolded(s, k, "failed")) return true;
        }
    }
    if ((seen & cE) && (seen & cDigit) && len >= 5) {
        for (std::size_t k = start; k + 5 <= end; ++k) {
            if (is(at(k), cE) && is(at(k + 1), cDigit) && is(at(k + 2), cDigit) && is(at(k + 3), cDigit) &&
                is(at(k + 4), cDigit))
                return true;
        }
    }
    return false;
}

// Patterns 3 and 5 at one place where ^ matches.
bool anchoredSignal(std::string_view s, std::size_t a) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const std::size_t n = s.size();
    if (startsWithFolded(s, a, "+++ ") || startsWithFolded(s, a, "--- ") || startsWithFolded(s, a, "@@ "))
        return true;
    std::size_t j = a;
    while (j < n && is(at(j), cSpace)) ++j;
    if (j >= n) return false;
    if (startsWithFolded(s, j, "at ") || startsWithFolded(s, j, "file \"")) return true;
    if (s[j] == '#') {
        std::size_t k = j + 1;
        while (k < n && is(at(k), cDigit)) ++k;
        return k > j + 1 && k < n && s[k] == ' ';
    }
    if (!is(at(j), cDigit)) return false;
    // \d+ \s+ \S+ \s+ 0x[0-9a-f]+: each run is taken whole, as backtracking cannot shorten it.
    std::size_t k = j;
    while (k < n && is(at(k), cDigit)) ++k;
    const std::size_t spaces1 = k;
    while (k < n && is(at(k), cSpace)) ++k;
    if (k == spaces1) return false;
    const std::size_t word = k;
    while (k < n && !is(at(k), cSpace)) ++k;
    if (k == word) return false;
    const std::size_t spaces2 = k;
    while (k < n && is(at(k), cSpace)) ++k;
    if (k == spaces2) return false;
    return k + 2 < n && s[k] == '0' && lowerASCII(at(k + 1)) == 'x' && is(at(k + 2), cHex);
}

// A quick test of a word run for signalWord: its length with its first two letters (case
// folded; digits share bits with letters, which only lets more runs through).
constexpr std::size_t runKey(std::size_t len, unsigned c0, unsigned c1) {
    return (len << 10) | ((c0 & 31u) << 5) | (c1 & 31u);
}

constexpr std::array<std::uint64_t, ((kLongestSignalWord + 1) << 10) / 64> kRunKeys = [] {
    std::array<std::uint64_t, ((kLongestSignalWord + 1) << 10) / 64> t{};
    for (const auto& w : kSignalWords) {
        const std::size_t key = runKey(w.word.size(), static_cast<unsigned char>(w.word[0]),
                                       static_cast<unsigned char>(w.word[1]));
        t[key / 64] |= std::uint64_t{1} << (key % 64);
    }
    return t;
}();

// Whether a word run [start, end) is worth the exact tests; `seen` holds the classes of its
// bytes. Written without branches, as most runs fail it and the outcome is hard to predict.
inline bool worthTesting(const unsigned char* p, std::size_t n, std::size_t start, std::size_t end,
                         std::uint8_t seen) {
    const std::size_t len = end - start;
    // Key 0 (length 0) is never set.
    const std::size_t key =
        len <= kLongestSignalWord ? runKey(len, p[start] | 0x20u, len > 1 ? p[start + 1] | 0x20u : 0) : 0;
    const bool maybeWord = (kRunKeys[key / 64] >> (key % 64)) & 1;
    const unsigned next = end < n ? p[end] : 0;
    const bool maybeMark = (((next == ':') | (next == '[')) & (len >= 4)) |
                           (((seen & cF) != 0) & (len >= 6)) |
                           (((seen & cE) != 0) & ((seen & cDigit) != 0) & (len >= 5));
    return maybeWord | maybeMark;
}

// Tries ^ at the start and after every \v, \f and \r.
bool asciiSignalScan(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    if (anchoredSignal(s, 0)) return true;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t k = kClass[p[i]];
        if (!(k & cWord)) {
            ++i;
            if ((k & cLineEnd) && i < n && anchoredSignal(s, i)) return true;
            continue;
        }
        const std::size_t start = i;
        std::uint8_t seen = 0;
        do {
            seen |= kClass[p[i]];
            ++i;
        } while (i < n && (kClass[p[i]] & cWord));
        if (worthTesting(p, n, start, i, seen) &&
            (signalWord(s, start, i) || failureMarkInWord(s, start, i, seen)))
            return true;
    }
    return false;
}

// A quick test that rules most quiet lines out: every signal of an ASCII line but those anchored
// at its start needs a \v, \f or \r, an "e" and four digits, or one of these four-byte prefixes
// of the signal words (case-insensitive). Bytes from 0x80 up never form one, so the test also
// holds for the ASCII parts of other lines.
constexpr std::string_view kSignalGrams[] = {"erro", "fata", "pani", "exce", "trac", "fail",
                                             "deni", "refu", "time", "abor", "segm", "unde",
                                             "cann", "not ", "no s", "unre", "asse", "warn"};

constexpr std::uint32_t kGramFold = 0x20202020u;  // lowers ASCII letters; the grams stay as they are

inline std::uint32_t gramHash(std::uint32_t gram) { return (gram * 0x9E3779B1u) >> 16; }

// Grams in the byte order that a four-byte load gives.
constexpr std::uint32_t gramValue(std::string_view g) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint32_t byte = static_cast<unsigned char>(g[k]);
        v |= std::endian::native == std::endian::little ? byte << (8 * k) : byte << (8 * (3 - k));
    }
    return v;
}

constexpr std::array<std::uint64_t, 1024> kGramBits = [] {
    std::array<std::uint64_t, 1024> t{};
    for (std::string_view g : kSignalGrams) {
        const std::uint32_t h = (gramValue(g) | kGramFold) * 0x9E3779B1u >> 16;
        t[h / 64] |= std::uint64_t{1} << (h % 64);
    }
    return t;
}();

inline bool isSignalGram(std::uint32_t gram) {
    const std::uint32_t h = gramHash(gram | kGramFold);
    if (!((kGramBits[h / 64] >> (h % 64)) & 1)) return false;
    for (std::string_view g : kSignalGrams) {
        if ((gram | kGramFold) == gramValue(g)) return true;
    }
    return false;
}

inline bool isDigitByte(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Bytes at which the quick test can pass: the first letters of the grams (either case), "e",
// "E" and the anchors \v, \f, \r.
constexpr std::array<bool, 128> kQuickTestStarts = [] {
    std::array<bool, 128> t{};
    for (std::string_view g : kSignalGrams) {
        t[static_cast<unsigned char>(g[0])] = true;
        t[static_cast<unsigned char>(g[0]) & ~0x20u] = true;
    }
    t['e'] = t['E'] = t['\v'] = t['\f'] = t['\r'] = true;
    return t;
}();

// The quick test at one ASCII byte.
inline bool maySignalAt(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (!kQuickTestStarts[c]) return false;
    if (c == '\v' || c == '\f' || c == '\r') return true;
    if (end - p < 4) return false;
    if ((c | 0x20u) == 'e' && end - p > 4 && isDigitByte(p[1]) && isDigitByte(p[2]) && isDigitByte(p[3]) &&
        isDigitByte(p[4]))
        return true;
    std::uint32_t gram;
    std::memcpy(&gram, p, 4);
    return isSignalGram(gram);
}

bool maySignalPastStart(const unsigned char* p, std::size_t n) {
    if (n < 4) return false;
    // Written without branches so that the compiler vectorises them.
    unsigned marks = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned c = p[i];
        marks |= static_cast<unsigned>(c == '\v') | static_cast<unsigned>(c == '\f') |
                 static_cast<unsigned>(c == '\r');
    }
    for (std::size_t i = 0; i + 4 < n; ++i) {
        marks |= static_cast<unsigned>((p[i] | 0x20u) == 'e') & static_cast<unsigned>(isDigitByte(p[i + 1])) &
                 static_cast<unsigned>(isDigitByte(p[i + 2])) & static_cast<unsigned>(isDigitByte(p[i + 3])) &
                 static_cast<unsigned>(isDigitByte(p[i + 4]));
    }
    if (marks) return true;
    for (std::size_t i = 0; i + 4 <= n; ++i) {
        std::uint32_t gram;
        std::memcpy(&gram, p + i, 4);
        if (isSignalGram(gram)) return true;
    }
    return false;
}

// A logcat line's priority letter decides whether it is a signal (E, F, A and W are; a D line
// that mentions "failed" is not); every other line is read for its words.
template <class Words>
bool signalOf(std::string_view line, Words&& words) {
    if (const std::optional<char> priority = LogLevels::logcatPriority(line))
        return LogLevels::isLogcatError(*priority) || LogLevels::isLogcatWarning(*priority);
    return words();
}

// The signal test of a line as ICU would answer it, for ASCII lines; for other lines, the same
// test with every non-ASCII byte taken as a character that is neither a word character, white
// space, a digit nor a line end.
bool asciiSignal(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    if (!anchoredSignal(s, 0) && !maySignalPastStart(p, s.size())) return false;
    return asciiSignalScan(s);
}

// Code points whose full case folding holds ASCII letters, with that folding; a case-insensitive
// ICU match of an ASCII word can involve no other non-ASCII character.
struct AsciiFold {
    char32_t cp;
    std::string_view fold;  // '\x01' stands for a non-ASCII part
};

constexpr AsciiFold kAsciiFolds[] = {
    {0x00DF, "ss"},    {0x0130, "i\x01"}, {0x0149, "\x01n"}, {0x017F, "s"},     {0x01F0, "j\x01"},
    {0x1E96, "h\x01"}, {0x1E97, "t\x01"}, {0x1E98, "w\x01"}, {0x1E99, "y\x01"}, {0x1E9A, "a\x01"},
    {0x1E9E, "ss"},    {0x212A, "k"},     {0xFB00, "ff"},    {0xFB01, "fi"},    {0xFB02, "fl"},
    {0xFB03, "ffi"},   {0xFB04, "ffl"},   {0xFB05, "st"},    {0xFB06, "st"},
};

// Markers in the folded view of a non-ASCII line.
constexpr char kOther = '\x01';
constexpr char kUnicodeDigit = '\x02';
constexpr char kUnicodeSpace = '\x03';

bool isUnicodeDigit(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }
bool isUnicodeSpace(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0; }

// Pattern 6 and the marks of pattern 4 have no case variants: a byte comparison is exact.
constexpr std::string_view kLiteralSignals[] = {"오류",     "에러", "실패", "경고", "거부", "찾을 수 없",
                                                "없습니다", "만료", "✘",    "✗",    "❌"};

constexpr char32_t firstCodePoint(std::string_view s) {
    std::size_t i = 0;
    return decodeValid(s, i);
}

// ASCII lowered, folds to ASCII spelled out, every other character one marker byte. True when
// the line holds one of the literal signals (the view is then unfinished).
bool foldedView(std::string_view s, std::string& view) {
    view.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        const char32_t cp = decodeValid(s, i);
        if (cp < 0x80) {
            view.push_back(static_cast<char>(lowerASCII(static_cast<unsigned char>(cp))));
            continue;
        }
        for (std::string_view lit : kLiteralSignals) {
            if (firstCodePoint(lit) == cp && s.substr(start).starts_with(lit)) return true;
        }
        bool folded = false;
        for (const auto& f : kAsciiFolds) {
            if (f.cp == cp) {
                view.append(f.fold);
                folded = true;
                break;
            }
        }
        if (!folded)
            view.push_back(isUnicodeDigit(cp) ? kUnicodeDigit : isUnicodeSpace(cp) ? kUnicodeSpace : kOther);
    }
    return false;
}

bool viewDigit(char c) { return (c >= '0' && c <= '9') || c == kUnicodeDigit; }
bool viewSpace(char c) { return is(static_cast<unsigned char>(c), cSpace) || c == kUnicodeSpace; }
bool viewLineEnd(char c) { return is(static_cast<unsigned char>(c), cLineEnd) || c == kUnicodeSpace; }

// A necessary condition for any of patterns 1 to 5 over the folded view.
bool mayHaveSignal(std::string_view v) {
    static constexpr std::string_view kPieces[] = {
        "error",
        "fatal",
        "panic",
        "exception",
        "traceback",
        "fail",
        "denied",
        "refused",
        "timeout",
        "timed out",
        "abort",
        "segmentation fault",
        "undefined reference",
        "cannot find",
        "not found",
        "no such file",
        "unresolved",
        "assert",
        "warn",
    };
    for (std::string_view piece : kPieces) {
        if (v.find(piece) != std::string_view::npos) return true;
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == 'e' && i + 4 < v.size() && viewDigit(v[i + 1]) && viewDigit(v[i + 2]) &&
            viewDigit(v[i + 3]) && viewDigit(v[i + 4]))
            return true;
        if (i == 0 || viewLineEnd(v[i - 1])) {
            const std::string_view rest = v.substr(i);
            if (rest.starts_with("+++ ") || rest.starts_with("--- ") || rest.starts_with("@@ ")) return true;
            std::size_t j = i;
            while (j < v.size() && viewSpace(v[j])) ++j;
            const std::string_view lead = v.substr(j);
            if (lead.starts_with("at ") || lead.starts_with("file \"")) return true;
            if (lead.size() > 1 && lead[0] == '#' && viewDigit(lead[1])) return true;
            if (!lead.empty() && viewDigit(lead[0])) {
                const std::size_t x = lead.find("0x");
                if (x != std::string_view::npos && x + 2 < lead.size() &&
                    is(static_cast<unsigned char>(lead[x + 2]), cHex))
                    return true;
            }
        }
    }
    return false;
}

// Valid UTF-8 only.
bool unicodeSignal(std::string_view s, std::string& view) {
    if (foldedView(s, view)) return true;
    if (!mayHaveSignal(view)) return false;
    const RegexSubject subject(s);
    for (const Regex& re : Compressor::signalRegexes()) {
        if (re.contains(subject).value_or(false)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Characters

// Code points after which, and before which, a cluster boundary depends on nothing but that the
// neighbour is of this kind too: between two of them there is always a boundary (a CR LF pair
// never stands inside a line).
bool isPlainForClusters(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xAC00 && cp <= 0xD7A3)) return true;
    switch (u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
        case U_GCB_OTHER:
        case U_GCB_CONTROL:
        case U_GCB_CR:
        case U_GCB_LF:
        case U_GCB_LV:
        case U_GCB_LVT:
            return true;
        default:
            return false;
    }
}

// What one pass over a line that is not ASCII finds.
struct UnicodeLine {
    bool valid = true;
    bool blank = true;          // only tabs and space separators
    bool special = false;       // a character that folds to ASCII, a non-ASCII digit or white space
    bool literal = false;       // one of the literal signals
    std::int64_t nonASCII = 0;  // code points
    std::int64_t nonASCIIBytes = 0;
    std::int64_t chars = 0;  // grapheme clusters
    bool maySignal = false;  // the quick ASCII signal test passed somewhere past the start
    bool simple = false;     // only ASCII and simple three-byte characters (below)
};

// The literal signals by their first code point.
constexpr std::array<char32_t, std::size(kLiteralSignals)> kLiteralFirsts = [] {
    std::array<char32_t, std::size(kLiteralSignals)> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = firstCodePoint(kLiteralSignals[i]);
    return t;
}();

bool literalSignalAt(std::string_view s, std::size_t start, char32_t cp) {
    for (std::size_t i = 0; i < kLiteralFirsts.size(); ++i) {
        if (kLiteralFirsts[i] == cp && s.substr(start).starts_with(kLiteralSignals[i])) return true;
    }
    return false;
}

bool beginsLiteralSignal(char32_t cp) {
    switch (cp) {
        case U'오':
        case U'에':
        case U'실':
        case U'경':
        case U'거':
        case U'찾':
        case U'없':
        case U'만':
        case U'✘':
        case U'✗':
        case U'❌':
            return true;
        default:
            return false;
    }
}

constexpr bool isHangulSyllable(char32_t cp) { return cp >= 0xAC00 && cp <= 0xD7A3; }

// Whether valid UTF-8 for a Hangul syllable starts at p.
inline bool isHangulSyllableAt(const unsigned char* p, const unsigned char* end) {
    if (end - p < 3 || p[0] < 0xEA || p[0] > 0xED || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
        return false;
    const char32_t cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return isHangulSyllable(cp);  // also rules out the surrogates after 0xED
}

// The Hangul syllables that begin a literal signal, one bit each.
constexpr std::array<std::uint64_t, (0xD7A4 - 0xAC00 + 63) / 64> kHangulLiteralStarts = [] {
    std::array<std::uint64_t, (0xD7A4 - 0xAC00 + 63) / 64> t{};
    for (std::string_view lit : kLiteralSignals) {
        const char32_t cp = firstCodePoint(lit);
        if (isHangulSyllable(cp)) t[(cp - 0xAC00) / 64] |= std::uint64_t{1} << ((cp - 0xAC00) % 64);
    }
    return t;
}();

inline bool beginsHangulLiteral(char32_t cp) {
    return (kHangulLiteralStarts[(cp - 0xAC00) / 64] >> ((cp - 0xAC00) % 64)) & 1;
}

bool foldsToASCII(char32_t cp) {
    for (const auto& f : kAsciiFolds) {
        if (f.cp == cp) return true;
    }
    return false;
}

// Grapheme clusters: runs of plain code points count one each; ICU's break iterator counts the
// stretches between (each from the plain code point before a joining one up to the next pair of
// plain code points). The quick signal test runs at each ASCII byte.
UnicodeLine scanMixedLine(std::string_view s) {
    UnicodeLine line;
    const auto* const begin = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = begin + s.size();
    const auto* p = begin;
    std::size_t previousStart = 0;
    bool previousPlain = false;
    std::size_t stretch = std::string_view::npos;
    while (p < end) {
        if (stretch == std::string_view::npos) {
            // Runs of ASCII and of Hangul syllables, the bulk of a Korean line: plain code
            // points, one cluster each.
            const auto* const run = p;
            const unsigned char* last = p;
            std::int64_t syllables = 0;
            for (;;) {
                if (p < end && *p < 0x80) {
                    line.blank = line.blank && (*p == ' ' || *p == '\t');
                    if (!line.maySignal) line.maySignal = maySignalAt(p, end);
                    last = p++;
                } else if (isHangulSyllableAt(p, end)) {
                    const char32_t cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
                    line.blank = false;
                    if (!line.literal && beginsHangulLiteral(cp))
                        line.literal = literalSignalAt(s, static_cast<std::size_t>(p - begin), cp);
                    last = p;
                    p += 3;
                    ++syllables;
                } else {
                    break;
                }
            }
            if (p != run) {
                line.chars += (p - run) - 2 * syllables;
                line.nonASCII += syllables;
                line.nonASCIIBytes += 3 * syllables;
                previousStart = static_cast<std::size_t>(last - begin);
                previousPlain = true;
                continue;
            }
        }
        const unsigned char c = *p;
        const std::size_t start = static_cast<std::size_t>(p - begin);
        bool plain = true;
        if (c < 0x80) {
            line.blank = line.blank && (c == ' ' || c == '\t');
            if (!line.maySignal) line.maySignal = maySignalAt(p, end);
            ++p;
        } else if (isHangulSyllableAt(p, end)) {
            // Hangul syllables, most of a Korean text: letters, plain for clusters.
            const char32_t cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            p += 3;
            ++line.nonASCII;
            line.nonASCIIBytes += 3;
            line.blank = false;
            if (!line.literal && beginsHangulLiteral(cp)) line.literal = literalSignalAt(s, start, cp);
        } else {
            bool valid = false;
            const std::size_t length = utf8::sequenceLength(p, end, &valid);
            if (!valid) {
                line.valid = false;
                return line;
            }
            std::size_t next = start;
            const char32_t cp = decodeValid(s, next);
            p += length;
            ++line.nonASCII;
            line.nonASCIIBytes += static_cast<std::int64_t>(length);
            if (!line.literal && beginsLiteralSignal(cp)) line.literal = literalSignalAt(s, start, cp);
            const auto uc = static_cast<UChar32>(cp);
            const std::int8_t type = u_charType(uc);
            line.blank = line.blank && type == U_SPACE_SEPARATOR;
            if (type == U_DECIMAL_DIGIT_NUMBER || u_isUWhiteSpace(uc) || foldsToASCII(cp))
                line.special = true;
            plain = isPlainForClusters(cp);
        }
        if (stretch == std::string_view::npos) {
            if (plain) {
                ++line.chars;
            } else if (start > 0 && previousPlain) {
                --line.chars;
                stretch = previousStart;
            } else {
                stretch = start;
            }
        } else if (plain && previousPlain) {
            line.chars +=
                static_cast<std::int64_t>(Unicode::graphemeCount(s.substr(stretch, start - stretch))) + 1;
            stretch = std::string_view::npos;
        }
        previousStart = start;
        previousPlain = plain;
    }
    if (stretch != std::string_view::npos)
        line.chars += static_cast<std::int64_t>(Unicode::graphemeCount(s.substr(stretch)));
    return line;
}

// ---------------------------------------------------------------------------------------------
// Simple lines: ASCII and three-byte characters that are plain for clusters and play no part in
// the signal tests but as word ends (no digit, white space, fold to ASCII or literal mark). Most
// Korean lines are such; a pass over 16-byte blocks settles them without a branch per character.

// Per code point below U+10000: 0 not yet known, 1 simple, 2 not.
std::array<std::atomic<std::uint8_t>, 0x10000> gSimpleThreeByte{};

bool isSimpleThreeByte(char32_t cp) {
    std::uint8_t known = gSimpleThreeByte[cp].load(std::memory_order_relaxed);
    if (known == 0) {
        const bool simple = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) && isPlainForClusters(cp) &&
                            !isUnicodeDigit(cp) && !isUnicodeSpace(cp) &&
                            u_charType(static_cast<UChar32>(cp)) != U_SPACE_SEPARATOR && !foldsToASCII(cp) &&
                            (isHangulSyllable(cp) || !beginsLiteralSignal(cp));
        known = simple ? 1 : 2;
        gSimpleThreeByte[cp].store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

// Distinct bytes, as a small constant set.
struct ByteSet {
    std::array<unsigned char, 32> bytes{};
    std::size_t count = 0;

    constexpr void add(unsigned char b) {
        for (std::size_t k = 0; k < count; ++k) {
            if (bytes[k] == b) return;
        }
        bytes[count++] = b;
    }
    constexpr bool holds(unsigned char b) const {
        for (std::size_t k = 0; k < count; ++k) {
            if (bytes[k] == b) return true;
        }
        return false;
    }
};

// The last bytes of the Hangul syllables that begin a literal signal.
constexpr ByteSet kLiteralLastBytes = [] {
    ByteSet set;
    for (std::string_view lit : kLiteralSignals) {
        if (isHangulSyllable(firstCodePoint(lit))) set.add(static_cast<unsigned char>(lit[2]));
    }
    return set;
}();

// The lower-case letters at which the quick test can pass (with \v, \f and \r).
constexpr ByteSet kQuickLetters = [] {
    ByteSet set;
    for (std::string_view g : kSignalGrams) set.add(static_cast<unsigned char>(g[0]));
    set.add('e');
    return set;
}();

// Bit k stands for byte k of a block.
struct BlockMasks {
    std::uint32_t high = 0;     // 0x80 and up
    std::uint32_t lead = 0;     // lead byte of a three-byte sequence
    std::uint32_t cont = 0;     // continuation byte
    std::uint32_t hangul = 0;   // a lead whose next two bytes, if continuations, make a Hangul syllable
    std::uint32_t literal = 0;  // such a lead whose syllable may begin a literal signal
    std::uint32_t quick = 0;    // where the quick test may pass: \v, \f, \r, a gram's first letter
                                // before a letter, "e" before a digit
};

// Reads 18 bytes from p.
#if defined(__SSE2__)
BlockMasks blockMasks(const unsigned char* p) {
    const auto load = [](const unsigned char* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    const auto set = [](unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); };
    const auto eq = [](__m128i a, __m128i b) { return _mm_cmpeq_epi8(a, b); };
    const auto mask = [](__m128i a) { return static_cast<std::uint32_t>(_mm_movemask_epi8(a)); };
    const __m128i v0 = load(p), v1 = load(p + 1), v2 = load(p + 2);
    const __m128i lead = eq(_mm_and_si128(v0, set(0xF0)), set(0xE0));
    const __m128i cont = eq(_mm_and_si128(v0, set(0xC0)), set(0x80));
    // Unsigned a >= b as max(a, b) == a, a <= b as min(a, b) == a.
    const __m128i ea = _mm_and_si128(eq(v0, set(0xEA)), eq(_mm_max_epu8(v1, set(0xB0)), v1));
    const __m128i ebec = _mm_or_si128(eq(v0, set(0xEB)), eq(v0, set(0xEC)));
    const __m128i edRest =
        _mm_or_si128(eq(_mm_min_epu8(v1, set(0x9D)), v1),
                     _mm_and_si128(eq(v1, set(0x9E)), eq(_mm_min_epu8(v2, set(0xA3)), v2)));
    const __m128i ed = _mm_and_si128(eq(v0, set(0xED)), edRest);
    const __m128i hangul = _mm_or_si128(_mm_or_si128(ea, ebec), ed);
    __m128i last = _mm_setzero_si128();
    for (std::size_t k = 0; k < kLiteralLastBytes.count; ++k)
        last = _mm_or_si128(last, eq(v2, set(kLiteralLastBytes.bytes[k])));
    const __m128i folded = _mm_or_si128(v0, set(0x20));
    __m128i letter = _mm_setzero_si128();
    for (std::size_t k = 0; k < kQuickLetters.count; ++k)
        letter = _mm_or_si128(letter, eq(folded, set(kQuickLetters.bytes[k])));
    // A gram goes on with a letter, "e" with a digit.
    const __m128i offLetter = _mm_sub_epi8(_mm_or_si128(v1, set(0x20)), set('a'));
    const __m128i offDigit = _mm_sub_epi8(v1, set('0'));
    const __m128i nextLetter = eq(_mm_min_epu8(offLetter, set(25)), offLetter);
    const __m128i nextDigit =
        _mm_and_si128(eq(folded, set('e')), eq(_mm_min_epu8(offDigit, set(9)), offDigit));
    const __m128i quick =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(eq(v0, set('\v')), eq(v0, set('\f'))), eq(v0, set('\r'))),
                     _mm_and_si128(letter, _mm_or_si128(nextLetter, nextDigit)));
    return {mask(v0), mask(lead), mask(cont), mask(hangul), mask(_mm_and_si128(hangul, last)), mask(quick)};
}
#else
BlockMasks blockMasks(const unsigned char* p) {
    BlockMasks m;
    for (unsigned k = 0; k < 16; ++k) {
        const unsigned c = p[k], c1 = p[k + 1], c2 = p[k + 2];
        const std::uint32_t bit = std::uint32_t{1} << k;
        if (c >= 0x80) m.high |= bit;
        if ((c & 0xF0) == 0xE0) m.lead |= bit;
        if ((c & 0xC0) == 0x80) m.cont |= bit;
        if ((c == 0xEA && c1 >= 0xB0) || c == 0xEB || c == 0xEC ||
            (c == 0xED && (c1 <= 0x9D || (c1 == 0x9E && c2 <= 0xA3)))) {
            m.hangul |= bit;
            if (kLiteralLastBytes.holds(static_cast<unsigned char>(c2))) m.literal |= bit;
        }
        const bool nextLetter = (c1 | 0x20) >= 'a' && (c1 | 0x20) <= 'z';
        const bool nextDigit = (c | 0x20) == 'e' && c1 >= '0' && c1 <= '9';
        if (c == '\v' || c == '\f' || c == '\r' ||
            (kQuickLetters.holds(static_cast<unsigned char>(c | 0x20)) && (nextLetter || nextDigit)))
            m.quick |= bit;
    }
    return m;
}
#endif

constexpr std::array<std::uint8_t, 256> kBitCount = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(std::popcount(i));
    return t;
}();

// What scanMixedLine finds, when s is a simple line that is not ASCII; false otherwise.
bool scanSimpleLine(std::string_view s, UnicodeLine& line) {
    const auto* const p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::uint32_t carry = 0;  // continuation bytes that the last block's leads expect in this one
    std::int64_t leads = 0;
    bool literal = false;
    bool maySignal = false;
    const auto block = [&](const unsigned char* b, std::size_t at) {
        const BlockMasks m = blockMasks(b);
        const std::uint32_t expected = ((m.lead << 1) | (m.lead << 2) | carry) & 0xFFFFu;
        carry = (m.lead >> 14) | (m.lead >> 15);
        if (m.cont != expected || (m.high & ~(m.lead | m.cont)) != 0) return false;
        leads += kBitCount[m.lead & 0xFF] + kBitCount[m.lead >> 8];
        for (std::uint32_t other = m.lead & ~m.hangul; other != 0; other &= other - 1) {
            const unsigned char* q = b + std::countr_zero(other);
            if (!isSimpleThreeByte(((q[0] & 0x0Fu) << 12) | ((q[1] & 0x3Fu) << 6) | (q[2] & 0x3Fu)))
                return false;
        }
        for (std::uint32_t bits = literal ? 0 : m.literal; bits != 0; bits &= bits - 1) {
            const auto k = static_cast<std::size_t>(std::countr_zero(bits));
            const unsigned char* q = b + k;
            const char32_t cp = ((q[0] & 0x0Fu) << 12) | ((q[1] & 0x3Fu) << 6) | (q[2] & 0x3Fu);
            // The bytes after a lead are only checked with the next block.
            if (isHangulSyllable(cp) && beginsHangulLiteral(cp) && literalSignalAt(s, at + k, cp)) {
                literal = true;
                break;
            }
        }
        for (std::uint32_t bits = maySignal ? 0 : m.quick & ~m.high; bits != 0; bits &= bits - 1) {
            if (maySignalAt(p + at + static_cast<std::size_t>(std::countr_zero(bits)), p + n)) {
                maySignal = true;
                break;
            }
        }
        return true;
    };
    std::size_t at = 0;
    for (; at + 18 <= n; at += 16) {
        if (!block(p + at, at)) return false;
    }
    // The rest, under 18 bytes, from a copy padded with zero bytes, which mark nothing.
    unsigned char padded[48] = {};
    std::memcpy(padded, p + at, n - at);
    for (std::size_t k = 0; at + k < n; k += 16) {
        if (!block(padded + k, at + k)) return false;
    }
    if (carry != 0 || leads == 0) return false;
    line.valid = true;
    line.blank = false;
    line.special = false;
    line.literal = literal;
    line.nonASCII = leads;
    line.nonASCIIBytes = 3 * leads;
    line.chars = static_cast<std::int64_t>(n) - 2 * leads;
    line.maySignal = maySignal;
    line.simple = true;
    return true;
}

UnicodeLine scanUnicodeLine(std::string_view s) {
    UnicodeLine line;
    if (scanSimpleLine(s, line)) return line;
    return scanMixedLine(s);
}

// The signal test of a valid line that is not ASCII. Without characters that fold to ASCII or
// non-ASCII digits and white space, the other characters only decide where words end, and the
// ASCII scan, which takes them all as word ends, can only find more: ICU has the last word then.
bool unicodeLineSignal(std::string_view s, const UnicodeLine& line, std::string& view) {
    if (line.literal) return true;
    if (line.special) return unicodeSignal(s, view);
    if (!line.maySignal && !anchoredSignal(s, 0)) return false;
    if (!asciiSignalScan(s)) return false;
    const RegexSubject subject(s);
    for (const Regex& re : Compressor::signalRegexes()) {
        if (re.contains(subject).value_or(false)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Lines

// Calls f(index, line) for every line: split at LF, a CR before the LF belongs to the line end,
// a final empty piece after the last LF is dropped, and the empty text is one empty line.
template <class F>
void forEachLine(std::string_view text, F&& f) {
    const char* const begin = text.data();
    const std::size_t size = text.size();
    std::size_t pos = 0;
    std::int64_t index = 0;
    for (;;) {
        const void* found = size > pos ? std::memchr(begin + pos, '\n', size - pos) : nullptr;
        if (!found) {
            if (pos < size || index == 0) f(index, text.substr(pos));
            return;
        }
        const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
        std::size_t end = lf;
        if (end > pos && begin[end - 1] == '\r') --end;
        f(index++, std::string_view(begin + pos, end - pos));
        pos = lf + 1;
    }
}

// Empty after trimming space separators and tabs.
bool isBlank(std::string_view s, bool ascii) {
    if (ascii) {
        for (const char c : s) {
            if (!is(static_cast<unsigned char>(c), cBlank)) return false;
        }
        return true;
    }
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = decodeValid(s, i);
        if (cp != '\t' && u_charType(static_cast<UChar32>(cp)) != U_SPACE_SEPARATOR) return false;
    }
    return true;
}

// Lower-cased (root locale, full mappings) and NFC, so that case and canonical variants match.
std::string foldKeyword(std::string_view s) {
    return isASCII(s) ? Unicode::toLower(s) : Unicode::nfc(Unicode::toLower(s));
}

class KeywordMatcher {
public:
    explicit KeywordMatcher(const std::vector<std::string>& keywords) {
        for (const auto& k : keywords) {
            if (!k.empty()) folded_.push_back(foldKeyword(k));
        }
    }

    bool empty() const { return folded_.empty(); }

    bool matches(std::string_view line, bool ascii) {
        std::string_view haystack;
        if (ascii) {
            buffer_.resize(line.size());
            for (std::size_t i = 0; i < line.size(); ++i)
                buffer_[i] = static_cast<char>(lowerASCII(static_cast<unsigned char>(line[i])));
            haystack = buffer_;
        } else {
            buffer_ = foldKeyword(line);
            haystack = buffer_;
        }
        for (const auto& k : folded_) {
            if (haystack.find(k) != std::string_view::npos) return true;
        }
        return false;
    }

private:
    std::vector<std::string> folded_;
    std::string buffer_;
};

// ---------------------------------------------------------------------------------------------
// Normal form for folding: 0x-hex and digit runs become "#", white-space runs one space, trimmed.

inline bool isHexStart(std::string_view s, std::size_t i) {
    return i + 2 < s.size() && s[i] == '0' && s[i + 1] == 'x' &&
           is(static_cast<unsigned char>(s[i + 2]), cHex);
}

// ASCII lines (other bytes are copied as they are): written in place, as the form is never longer than the
// line. Each byte is written at once and kept unless it continues a digit or white-space run, so that runs
// fold without branching; only "0" takes a branch, to look for "0x".
void asciiNormalForm(std::string_view s, std::string& out) {
    out.resize(s.size());
    char* const first = out.data();
    char* o = first;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const e = p + s.size();
    while (p < e && (kClass[*p] & cSpace)) ++p;
    std::uint8_t previous = 0;  // cSpace or cDigit when the last byte began or continued such a run
    while (p < e) {
        const unsigned char c = *p;
        if (c == '0' && e - p > 2 && p[1] == 'x' && (kClass[p[2]] & cHex)) [[unlikely]] {
            p += 2;
            while (p < e && (kClass[*p] & cHex)) ++p;
            *o++ = '#';
            previous = 0;
            continue;
        }
        const std::uint8_t run = kClass[c] & (cSpace | cDigit);
        *o = run == cSpace ? ' ' : run == cDigit ? '#' : static_cast<char>(c);
        o += !(run != 0 && run == previous);
        previous = run;
        ++p;
    }
    if (o > first && o[-1] == ' ' && previous == cSpace) --o;
    out.resize(static_cast<std::size_t>(o - first));
}

// Valid UTF-8: the same rules with the white space and digits of every script.
void unicodeNormalForm(std::string_view s, std::string& out) {
    out.clear();
    enum class Run { None, Space, Digit };
    const auto runOf = [](char32_t cp) {
        if (cp < 0x80) {
            const std::uint8_t k = kClass[cp];
            return (k & cSpace) ? Run::Space : (k & cDigit) ? Run::Digit : Run::None;
        }
        if (isHangulSyllable(cp)) return Run::None;
        return isUnicodeSpace(cp) ? Run::Space : isUnicodeDigit(cp) ? Run::Digit : Run::None;
    };
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (std::size_t next = 0; i < n && runOf(decodeValid(s, next)) == Run::Space;) i = next;
    Run previous = Run::None;
    while (i < n) {
        if (isHexStart(s, i)) {
            i += 2;
            while (i < n && is(static_cast<unsigned char>(s[i]), cHex)) ++i;
            out.push_back('#');
            previous = Run::None;
            continue;
        }
        const std::size_t start = i;
        const Run run = runOf(decodeValid(s, i));
        if (run == Run::Space) {
            if (previous != Run::Space) out.push_back(' ');
        } else if (run == Run::Digit) {
            if (previous != Run::Digit) out.push_back('#');
        } else {
            out.append(s.substr(start, i - start));
        }
        previous = run;
    }
    if (previous == Run::Space) out.pop_back();
}

// byteWise: every character that is not ASCII is neither a digit nor white space, as in ASCII
// and simple lines, so that the ASCII rules give the form.
void normalFormInto(std::string_view s, bool byteWise, std::string& out) {
    if (byteWise) {
        asciiNormalForm(s, out);
    } else {
        unicodeNormalForm(s, out);
    }
}

// Normal forms seen so far: open addressing over forms stored once in an arena.
class FormTable {
public:
    // The id of the form, and whether it was already there.
    std::pair<std::size_t, bool> insert(std::string_view form) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        const std::size_t hash = std::hash<std::string_view>{}(form);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.id == kEmpty) {
                slot = {hash, store(form), used_};
                return {used_++, false};
            }
            if (slot.hash == hash && slot.form == form) return {slot.id, true};
        }
    }

private:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    struct Slot {
        std::size_t hash = 0;
        std::string_view form;
        std::size_t id = kEmpty;
    };

    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.id == kEmpty) continue;
            std::size_t i = slot.hash & mask;
            while (slots_[i].id != kEmpty) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::string_view store(std::string_view form) {
        if (form.size() > blockFree_) {
            const std::size_t size = std::max<std::size_t>(kBlock, form.size());
            blocks_.push_back(std::make_unique<char[]>(size));
            blockNext_ = blocks_.back().get();
            blockFree_ = size;
        }
        std::memcpy(blockNext_, form.data(), form.size());
        std::string_view stored(blockNext_, form.size());
        blockNext_ += form.size();
        blockFree_ -= form.size();
        return stored;
    }

    static constexpr std::size_t kBlock = 1 << 16;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* blockNext_ = nullptr;
    std::size_t blockFree_ = 0;
};

struct Kept {
    std::int64_t index;
    std::string text;  // the line as it is shown: cut to Compressor::kMaxLineBytes
    std::uint8_t priority;
    std::size_t form;  // repeat counter, or kNoForm for a keyword line kept beside its form
    std::uint8_t rank;  // what the cap keeps first (keptRank)
};

constexpr std::size_t kNoForm = static_cast<std::size_t>(-1);

// Under the cap, keyword lines stay first; then the first signal line of each kind and then the
// head (each earliest first), so that a log's first failures are never traded for its later ones;
// then the other signals, the tail and the context, latest first.
constexpr std::uint8_t kRankFirstOfKind = kSignal * 4 + 2;
constexpr std::uint8_t kRankHead = kSignal * 4 + 1;

std::uint8_t keptRank(std::uint8_t priority, bool firstOfKind, bool head) {
    std::uint8_t rank = static_cast<std::uint8_t>(priority * 4);
    if (head) rank = std::max(rank, kRankHead);
    if (firstOfKind && priority == kSignal) rank = kRankFirstOfKind;
    return rank;
}

bool ranksBefore(const Kept& a, const Kept& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.rank == kRankFirstOfKind || a.rank == kRankHead) return a.index < b.index;
    return a.index > b.index;
}

bool isWordByte(unsigned char c) { return is(c, cWord); }

std::string lowerWord(std::string_view word) {
    std::string out(word);
    for (char& c : out) c = static_cast<char>(lowerASCII(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string Compressor::signalKind(std::string_view line) {
    if (const std::optional<char> priority = LogLevels::logcatPriority(line)) {
        std::string kind = "logcat ";
        kind += *priority;
        const std::size_t colon = line.find(": ");
        if (colon != std::string_view::npos) {
            std::size_t start = line.rfind(' ', colon);
            start = start == std::string_view::npos ? 0 : start + 1;
            const std::size_t slash = line.find('/');
            if (slash != std::string_view::npos && slash < colon) start = slash + 1;
            kind += ' ';
            kind += line.substr(start, colon - start);
        }
        return kind;
    }
    static constexpr std::string_view kFailureWords[] = {
        "error",   "errors",    "fatal",     "panic",  "exception", "traceback", "failed", "failure",
        "fail",    "denied",    "refused",   "timeout", "abort",    "aborted",   "assert", "assertion",
        "warn",    "warning",   "warnings",  "warns",  "critical",  "severe",    "crit",   "emerg"};
    std::string previous;
    std::vector<std::string> words;
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    for (std::size_t i = 0; i < line.size();) {
        if (!isWordByte(p[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        bool letters = true;
        while (i < line.size() && isWordByte(p[i])) {
            letters = letters && !is(p[i], cDigit) && p[i] != '_';
            ++i;
        }
        if (!letters) continue;
        const std::string word = lowerWord(line.substr(start, i - start));
        const bool failure = std::find(std::begin(kFailureWords), std::end(kFailureWords), word) !=
                                 std::end(kFailureWords) ||
                             (word.size() > 5 && (word.ends_with("error") || word.ends_with("exception")));
        if (failure) return previous.empty() ? word : previous + " " + word;
        previous = word;
        if (words.size() < 2) words.push_back(word);
    }
    std::string kind;
    for (const std::string& w : words) kind += (kind.empty() ? "" : " ") + w;
    return kind.empty() ? std::string(line.substr(0, std::min<std::size_t>(line.size(), 40))) : kind;
}

// Lines a test run prints around a failure that name no failure word: where it happened
// ("tests/test_a.py:45: AssertionError", a frame like the error line) and the banner of each
// failed test ("____ test_name ____"). A location line keeps its number: two of them at other
// lines are two places, never one repeated line.
namespace {

bool isFailureLocation(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t pathStart = i;
    bool dot = false;
    while (i < line.size() && line[i] != ':' && line[i] != ' ' && line[i] != '\t') dot |= line[i++] == '.';
    if (!dot || i == pathStart || i + 1 >= line.size() || line[i] != ':') return false;
    std::size_t digits = ++i;
    while (i < line.size() && is(static_cast<unsigned char>(line[i]), cDigit)) ++i;
    if (i == digits || i + 2 >= line.size() || line[i] != ':' || line[i + 1] != ' ') return false;
    i += 2;
    const std::size_t name = i;
    while (i < line.size() && (isWordByte(static_cast<unsigned char>(line[i])) || line[i] == '.')) ++i;
    if (i == name || i != line.size()) return false;
    const std::string word = lowerWord(line.substr(name));
    return word.ends_with("error") || word.ends_with("exception") || word.ends_with("failure") ||
           word.ends_with("warning") || word.ends_with("exit") || word.ends_with("interrupt");
}

bool isTestBanner(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    line = line.substr(start);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (line.size() < 9 || !line.starts_with("___") || !line.ends_with("___")) return false;
    const std::size_t open = line.find_first_not_of('_');
    const std::size_t close = line.find_last_not_of('_');
    return open != std::string_view::npos && line[open] == ' ' && line[close] == ' ' && close > open + 1;
}

}  // namespace

bool Compressor::isFailureMark(std::string_view line) { return isFailureLocation(line) || isTestBanner(line); }

namespace {

void keepBest(std::vector<Kept>& kept, std::size_t limit) {
    if (kept.size() <= limit) return;
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(limit), kept.end(),
                     ranksBefore);
    kept.resize(limit);
}

// ceil(nonASCII / 1.5 + ASCII / 4) over code points.
std::int64_t tokenEstimate(std::int64_t ascii, std::int64_t nonASCII) {
    const double estimate = static_cast<double>(nonASCII) / 1.5 + static_cast<double>(ascii) / 4.0;
    return static_cast<std::int64_t>(std::ceil(estimate));
}

void appendNumber(std::string& out, std::int64_t n) { out += std::to_string(n); }

void appendGap(std::string& out, std::int64_t lines) {
    out += "… ";
    appendNumber(out, lines);
    out += "줄 생략";
}

// The lines still open to change: the last `delay` + 1 read, each with its mark and whether its
// normal form can be taken byte by byte. Text is a view into the input, or a copy when the
// input is read in pieces.
template <class Text>
struct RecentLine {
    Text text;
    std::uint8_t priority = 0;
    std::uint8_t byteWise = 0;
    std::uint8_t firstOfKind = 0;
    std::uint8_t head = 0;
    std::uint8_t exactForm = 0;  // folded only with the same text
};

void dropLastByte(std::string_view& text) { text.remove_suffix(1); }
void dropLastByte(std::string& text) { text.pop_back(); }

// What a line source tells once every line is handed over.
struct FedText {
    std::uint64_t bytes = 0;  // all of them, line ends included
    bool endsWithLineFeed = false;
    // Of the bytes past a line cap, which were not handed over: code points (each one
    // character), the non-ASCII ones and their bytes.
    std::int64_t cutCodePoints = 0;
    std::int64_t cutNonASCII = 0;
    std::int64_t cutNonASCIIBytes = 0;
};

// A line that is not valid UTF-8 stops the work and gives nullopt. `feed(onLine)` hands over
// every line in order (without its LF and a CR before it; a text without line feeds is one
// line, the empty text one empty line), each valid only during its call, and returns what it
// read; `sizeBound` is at least the number of bytes. Only the last context + tail lines and the
// kept ones are held, so the memory does not follow the input.
template <class Text, class Feed>
std::optional<CompressResult> compressLines(Feed&& feed, std::uint64_t sizeBound, const CompressOptions& options) {
    // Counts past the number of lines (at most one more than the bytes) act as that number.
    const auto lineBound = static_cast<std::int64_t>(std::min<std::uint64_t>(sizeBound, std::uint64_t{1} << 61)) + 1;
    const std::int64_t head = std::clamp<std::int64_t>(options.head, 0, lineBound);
    const std::int64_t tail = std::clamp<std::int64_t>(options.tail, 0, lineBound);
    const std::int64_t context = std::clamp<std::int64_t>(options.context, 0, lineBound);
    const std::int64_t maxLines = std::max<std::int64_t>(0, options.maxLines);

    KeywordMatcher keywords(options.keywords);
    std::int64_t chars = 0;
    std::int64_t nonASCII = 0;  // code points, for the token estimate
    std::int64_t nonASCIIBytes = 0;
    std::string view;
    bool invalid = false;
    std::int64_t lastSignal = -1;  // the last keyword or signal line
    std::int64_t n = 0;            // lines read

    // A line's mark is final once `context` lines after it have been read (a signal there marks
    // it) and `tail` more (it is then not among the last `tail`): it is folded then, while the
    // text around it is still in the cache.
    const std::int64_t delay = std::max<std::int64_t>(1, context + tail);
    const auto ringSize = static_cast<std::size_t>(delay) + 1;
    std::vector<RecentLine<Text>> recent;
    const auto at = [&](std::int64_t i) -> RecentLine<Text>& {
        return recent[static_cast<std::size_t>(i) % ringSize];
    };

    FormTable forms;
    std::unordered_set<std::string> kinds;  // of the signal lines read
    std::vector<std::int64_t> repeats;
    std::vector<Kept> kept;
    std::string form;
    // Dropping the worst lines early is exact: a dropped line is outranked by `maxLines` lines
    // that stay, and later lines only add to those.
    const std::size_t pruneAt =
        static_cast<std::size_t>(std::min<std::int64_t>(maxLines, 1 << 20)) * 2 + 4096;
    std::int64_t folded = 0;  // lines before this one have been folded
    // Folds line i, whose mark is final.
    const auto fold = [&](std::int64_t i) {
        const RecentLine<Text>& r = at(i);
        const std::uint8_t p = r.priority;
        if (p == kNone) return;
        const std::string_view line = r.text;
        if (r.exactForm) {
            form.assign("\x01");
            form.append(line);
        } else {
            normalFormInto(line, r.byteWise != 0, form);
        }
        if (form.empty()) return;
        const auto [id, known] = forms.insert(form);
        if (known && p < kKeyword) {
            ++repeats[id];
            return;
        }
        if (!known) repeats.push_back(1);
        kept.push_back({i, BoundedText::cutLine(line, Compressor::kMaxLineBytes), p, known ? kNoForm : id,
                        keptRank(p, r.firstOfKind != 0, r.head != 0)});
        if (kept.size() >= pruneAt) keepBest(kept, static_cast<std::size_t>(maxLines));
    };

    // One pass: keyword and signal tests, marks, folding; also counts characters (line ends are
    // one each) and code points.
    const FedText fed = feed([&](std::int64_t i, std::string_view line) {
        if (invalid) return;
        std::uint8_t p = kNone;
        std::uint8_t byteWise = 0;
        if (isASCII(line)) {
            byteWise = 1;
            chars += static_cast<std::int64_t>(line.size());
            if (!isBlank(line, true)) {
                if (!keywords.empty() && keywords.matches(line, true)) {
                    p = kKeyword;
                } else if (signalOf(line, [&] { return asciiSignal(line); })) {
                    p = kSignal;
                }
            }
        } else {
            const UnicodeLine scan = scanUnicodeLine(line);
            if (!scan.valid) {
                invalid = true;
                return;
            }
            byteWise = scan.simple ? 1 : 0;
            chars += scan.chars;
            nonASCII += scan.nonASCII;
            nonASCIIBytes += scan.nonASCIIBytes;
            if (!scan.blank) {
                if (!keywords.empty() && keywords.matches(line, false)) {
                    p = kKeyword;
                } else if (signalOf(line, [&] { return unicodeLineSignal(line, scan, view); })) {
                    p = kSignal;
                }
            }
        }
        bool exactForm = false;
        if (p == kNone && Compressor::isFailureMark(line)) {
            p = kSignal;
            exactForm = true;
        }
        bool firstOfKind = false;
        if (p == kSignal) firstOfKind = kinds.insert(Compressor::signalKind(line)).second;
        if (p >= kSignal) {
            // Context before it, back to the last signal line, which marked the lines after it.
            for (std::int64_t k = i - 1; k >= 0 && k > lastSignal && i - k <= context; --k) {
                std::uint8_t& q = at(k).priority;
                q = std::max<std::uint8_t>(q, kContext);
            }
            lastSignal = i;
        } else if (lastSignal >= 0 && i - lastSignal <= context) {
            p = kContext;
        }
        if (i < head) p = std::max<std::uint8_t>(p, kHead);
        if (recent.size() < ringSize) recent.emplace_back();
        RecentLine<Text>& r = at(i);
        r.text = line;
        r.priority = p;
        r.byteWise = byteWise;
        r.firstOfKind = firstOfKind ? 1 : 0;
        r.head = i < head ? 1 : 0;
        r.exactForm = exactForm ? 1 : 0;
        n = i + 1;
        if (i - delay >= folded) {
            fold(folded);
            ++folded;
        }
    });
    if (invalid) return std::nullopt;
    // Every line but an unterminated last one ended in a line feed.
    chars += fed.endsWithLineFeed ? n : n - 1;
    chars += fed.cutCodePoints;
    nonASCII += fed.cutNonASCII;
    nonASCIIBytes += fed.cutNonASCIIBytes;

    for (std::int64_t i = std::max(tail >= n ? 0 : n - tail, folded); i < n; ++i)
        at(i).priority = std::max<std::uint8_t>(at(i).priority, kTail);
    // A last line without a line feed is shown without a CR at its end.
    if (!fed.endsWithLineFeed && n > 0 && at(n - 1).text.ends_with('\r')) dropLastByte(at(n - 1).text);
    for (; folded < n; ++folded) fold(folded);
    keepBest(kept, static_cast<std::size_t>(maxLines));
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.index < b.index; });

    CompressResult result;
    result.originalLines = n;
    result.originalChars = chars;
    result.estimatedTokensBefore = tokenEstimate(static_cast<std::int64_t>(fed.bytes) - nonASCIIBytes, nonASCII);
    result.lines.reserve(kept.size());
    std::size_t keptBytes = 0;
    for (Kept& k : kept) {
        keptBytes += k.text.size();
        if (keptBytes > Compressor::kMaxKeptBytes) break;
        result.lines.push_back(
            {k.index + 1, std::move(k.text), k.form == kNoForm ? 1 : repeats[k.form], reasonName(k.priority)});
    }
    result.keptLines = static_cast<std::int64_t>(result.lines.size());
    result.estimatedTokensAfter = Compressor::estimateTokens(result.text());
    return result;
}

std::optional<CompressResult> compressText(std::string_view text, const CompressOptions& options) {
    const auto feed = [&](auto&& onLine) {
        forEachLine(text, onLine);
        return FedText{text.size(), text.ends_with('\n')};
    };
    return compressLines<std::string_view>(feed, text.size(), options);
}

// The lines of a file read in pieces, each made valid UTF-8 first when `sanitize` (an invalid
// sequence never spans a line feed, so that is the text's own sanitising); a line past
// Compressor::kMaxFileLineBytes is read up to there, at a character boundary.
std::optional<CompressResult> compressFileLines(StreamedFile& file, bool sanitize, const CompressOptions& options) {
    file.seek(0);
    const auto feed = [&](auto&& onLine) {
        FedText fed;
        std::vector<char> buffer(std::size_t{1} << 20);
        std::string line;
        std::string clean;
        std::int64_t index = 0;
        std::uint64_t dropped = 0;  // bytes of the line past the cap
        bool cut = false;
        bool pending = false;  // bytes read since the last line feed
        char last = 0;
        // Counts the bytes a cap leaves out, so the text's counts still cover them.
        unsigned char lastLeftOut = 0;
        const auto leaveOut = [&](unsigned char byte) {
            ++dropped;
            lastLeftOut = byte;
            if (byte < 0x80) {
                ++fed.cutCodePoints;
                return;
            }
            ++fed.cutNonASCIIBytes;
            if ((byte & 0xC0) != 0x80) {
                ++fed.cutCodePoints;
                ++fed.cutNonASCII;
            }
        };
        const auto leaveOutAll = [&](std::string_view bytes) {
            for (const char c : bytes) leaveOut(static_cast<unsigned char>(c));
        };
        // The bytes counted are those of the text the line is read as (sanitised when asked).
        const auto hand = [&](bool terminated) {
            // As in a text: the CR before a line feed is no part of the line; a last one
            // without a line feed keeps it until it is shown.
            bool cr = false;
            if (terminated && !cut && !line.empty() && line.back() == '\r') {
                line.pop_back();
                cr = true;
            }
            // A CR left out before the line feed is no character either.
            if (terminated && cut && lastLeftOut == '\r') --fed.cutCodePoints;
            std::string_view text = line;
            if (sanitize && !utf8::isValid(text)) {
                clean = utf8::sanitize(text);
                text = clean;
            }
            fed.bytes += text.size() + dropped + (cr ? 1 : 0) + (terminated ? 1 : 0);
            onLine(index++, text);
            line.clear();
            dropped = 0;
            cut = false;
            pending = false;
        };
        while (const std::size_t got = file.read(buffer.data(), buffer.size())) {
            last = buffer[got - 1];
            std::string_view chunk(buffer.data(), got);
            while (!chunk.empty()) {
                const std::size_t lf = chunk.find('\n');
                const std::string_view part = chunk.substr(0, lf == std::string_view::npos ? chunk.size() : lf);
                pending = true;
                if (cut) {
                    leaveOutAll(part);
                } else if (const std::size_t room = Compressor::kMaxFileLineBytes - line.size(); part.size() <= room) {
                    line.append(part);
                } else {
                    // Cut before the character the cap falls in, which may have begun in an
                    // earlier piece.
                    line.append(part.substr(0, room));
                    auto next = static_cast<unsigned char>(part[room]);
                    while (!line.empty() && (next & 0xC0) == 0x80) {
                        next = static_cast<unsigned char>(line.back());
                        line.pop_back();
                        leaveOut(next);
                    }
                    leaveOutAll(part.substr(room));
                    cut = true;
                }
                if (lf == std::string_view::npos) break;
                hand(true);
                chunk.remove_prefix(lf + 1);
            }
        }
        if (pending || index == 0) hand(false);
        fed.endsWithLineFeed = last == '\n';
        return fed;
    };
    return compressLines<std::string>(feed, file.size(), options);
}

// JSON decoding helpers.
const JSONValue& member(const JSONValue& object, std::string_view key) {
    const JSONValue* v = object.get(key);
    if (!v) throw YeltoError::usage(Particle::attach(key, "가 필요합니다."));
    return *v;
}

std::int64_t integerMember(const JSONValue& object, std::string_view key) {
    const double* d = member(object, key).numberValue();
    constexpr double kLimit = 9223372036854775808.0;
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d || *d < -kLimit || *d >= kLimit)
        throw YeltoError::usage(Particle::attach(key, "는 정수여야 합니다."));
    return static_cast<std::int64_t>(*d);
}

std::string stringMember(const JSONValue& object, std::string_view key) {
    const std::string* s = member(object, key).stringValue();
    if (!s) throw YeltoError::usage(Particle::attach(key, "는 문자열이어야 합니다."));
    return *s;
}

void requireObject(const JSONValue& value, std::string_view what) {
    if (!value.isObject()) throw YeltoError::usage(Particle::attach(what, "는 객체여야 합니다."));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

JSONValue CompressedLine::toJSON() const {
    RecordBuilder b;
    b.field("line", line).field("text", text).field("repeats", repeats).field("reason", reason);
    return std::move(b).build();
}

CompressedLine CompressedLine::fromJSON(const JSONValue& value) {
    requireObject(value, "lines의 항목");
    return {integerMember(value, "line"), stringMember(value, "text"), integerMember(value, "repeats"),
            stringMember(value, "reason")};
}

std::string CompressResult::text() const {
    std::string out;
    std::size_t size = 32;
    for (const auto& l : lines) size += l.text.size() + 40;
    out.reserve(size + (summary ? summary->size() + 16 : 0));
    bool first = true;
    const auto newLine = [&] {
        if (!first) out.push_back('\n');
        first = false;
    };
    if (summary) {
        newLine();
        out += "요약: ";
        out += *summary;
        newLine();
    }
    std::int64_t previous = 0;
    for (const auto& l : lines) {
        if (l.line > previous + 1) {
            newLine();
            appendGap(out, l.line - previous - 1);
        }
        newLine();
        out.push_back('L');
        appendNumber(out, l.line);
        out += ": ";
        out += l.text;
        if (l.repeats >= 2) {
            out += "  (비슷한 줄 ";
            appendNumber(out, l.repeats);
            out += "번)";
        }
        previous = l.line;
    }
    if (previous < originalLines) {
        newLine();
        appendGap(out, originalLines - previous);
    }
    return out;
}

JSONValue CompressResult::toJSON() const {
    JSONValue::Array items;
    items.reserve(lines.size());
    for (const auto& l : lines) items.push_back(l.toJSON());
    RecordBuilder b;
    b.field("originalLines", originalLines)
        .field("originalChars", originalChars)
        .field("keptLines", keptLines)
        .field("estimatedTokensBefore", estimatedTokensBefore)
        .field("estimatedTokensAfter", estimatedTokensAfter)
        .field("lines", JSONValue(std::move(items)))
        .optional("summary", summary);
    return std::move(b).build();
}

CompressResult CompressResult::fromJSON(const JSONValue& value) {
    requireObject(value, "compress 결과");
    CompressResult r;
    r.originalLines = integerMember(value, "original_lines");
    r.originalChars = integerMember(value, "original_chars");
    r.keptLines = integerMember(value, "kept_lines");
    r.estimatedTokensBefore = integerMember(value, "estimated_tokens_before");
    r.estimatedTokensAfter = integerMember(value, "estimated_tokens_after");
    const JSONValue::Array* items = member(value, "lines").arrayValue();
    if (!items) throw YeltoError::usage("lines는 배열이어야 합니다.");
    for (const JSONValue& item : *items) r.lines.push_back(CompressedLine::fromJSON(item));
    if (const JSONValue* s = value.get("summary"); s && !s->isNull()) {
        if (!s->stringValue()) throw YeltoError::usage("summary는 문자열이어야 합니다.");
        r.summary = *s->stringValue();
    }
    return r;
}

namespace Compressor {

const std::vector<Regex>& signalRegexes() {
    static const std::vector<Regex> table = [] {
        std::vector<Regex> out;
        for (const char* pattern : kSignalPatterns) {
            try {
                out.emplace_back(pattern, RegexFlags::CaseInsensitive | RegexFlags::Multiline);
            } catch (const YeltoError& error) {
                // The patterns are the program's own: one that does not compile is a bug.
                YELTO_FAIL("a signal pattern does not compile: " + error.message());
            }
        }
        return out;
    }();
    return table;
}

bool isSignalLine(std::string_view line) {
    if (isASCII(line)) return signalOf(line, [&] { return asciiSignal(line); });
    const std::string valid = utf8::sanitize(line);
    std::string view;
    return signalOf(valid, [&] { return unicodeLineSignal(valid, scanUnicodeLine(valid), view); });
}

std::string normalForm(std::string_view line) {
    std::string out;
    if (isASCII(line)) {
        normalFormInto(line, true, out);
    } else {
        normalFormInto(utf8::sanitize(line), false, out);
    }
    return out;
}

std::int64_t estimateTokens(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    std::uint64_t ascii = 0;
    std::uint64_t other = 0;
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                ascii += 8;
                p += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            ++ascii;
            ++p;
            continue;
        }
        ++other;
        p += utf8::sequenceLength(p, end);
    }
    return tokenEstimate(static_cast<std::int64_t>(ascii), static_cast<std::int64_t>(other));
}

CompressResult compress(std::string_view text, const CompressOptions& options) {
    if (auto result = compressText(text, options)) return std::move(*result);
    // Lines are returned as text, so bytes that are not UTF-8 read as U+FFFD.
    const std::string valid = utf8::sanitize(text);
    return std::move(*compressText(valid, options));
}

CompressResult compressFile(StreamedFile& file, const CompressOptions& options) {
    if (auto result = compressFileLines(file, false, options)) return std::move(*result);
    return std::move(*compressFileLines(file, true, options));
}

}  // namespace Compressor

}  // namespace yelto
