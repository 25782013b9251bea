#include "privacy/pii_windows.h"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "privacy/pii_words.h"
#include "text/unicode.h"

namespace yelto::PIIWindows {

namespace {

constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

constexpr bool isHangul(char16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
constexpr bool isAsciiDigit(char16_t c) { return c >= '0' && c <= '9'; }
constexpr bool isUpper(char16_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isLower(char16_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool isAsciiLetter(char16_t c) { return isUpper(c) || isLower(c); }
constexpr bool isAsciiWord(char16_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }
// Characters that are \w for certain; other non-ASCII characters may be, so tests that need a
// non-word neighbour only reject these.
constexpr bool isSurelyWord(char16_t c) { return isAsciiWord(c) || isHangul(c); }
constexpr bool isQuote(char16_t c) { return c == '"' || c == '\''; }

constexpr bool isSpace16(char16_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Every decimal digit of the Basic Multilingual Plane outside ASCII lies in U+0660…U+ABFF or is a
// full-width digit; the range test keeps the property lookup off Hangul and most other text.
bool isDigitBMP(char16_t c) {
    if (isAsciiDigit(c)) return true;
    if (c < 0x0660) return false;
    if (c >= 0xFF10) return c <= 0xFF19;
    if (c >= 0xAC00) return false;
    return u_isdigit(c) != 0;
}

struct Text {
    const char16_t* u;
    std::size_t n;

    char16_t at(std::size_t i) const { return i < n ? u[i] : 0; }
    char16_t before(std::size_t i) const { return (i > 0 && i <= n) ? u[i - 1] : 0; }
    bool startsWith(std::size_t i, std::u16string_view s) const {
        return i <= n && n - i >= s.size() && std::u16string_view(u + i, s.size()) == s;
    }
    bool endsWith(std::size_t e, std::u16string_view s) const {
        return e <= n && e >= s.size() && std::u16string_view(u + e - s.size(), s.size()) == s;
    }
    std::size_t skipSpace(std::size_t i) const {
        while (i < n && isSpace16(u[i])) ++i;
        return i;
    }
    std::size_t skipSpaceBack(std::size_t i) const {
        while (i > 0 && isSpace16(u[i - 1])) --i;
        return i;
    }
    std::size_t skipNonSpace(std::size_t i) const {
        while (i < n && !isSpace16(u[i])) ++i;
        return i;
    }
    // Units of the \d character at i; 0 when there is none.
    std::size_t digitAt(std::size_t i) const {
        const char16_t c = at(i);
        if (isAsciiDigit(c)) return 1;
        if (c < 0x0660) return 0;
        if (isHigh(c)) {
            const char16_t d = at(i + 1);
            if (!isLow(d)) return 0;
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (d - 0xDC00);
            return u_isdigit(static_cast<UChar32>(cp)) ? 2 : 0;
        }
        return isDigitBMP(c) ? 1 : 0;
    }
    // Case-insensitive match of an ASCII lower-case literal starting at i; the end, or npos.
    std::size_t foldMatch(std::size_t i, std::u16string_view literal) const {
        std::size_t k = 0;
        while (k < literal.size()) {
            if (i >= n) return npos;
            const std::u16string_view f = asciiFold(u[i]);
            if (f.empty() || f.size() > literal.size() - k || literal.substr(k, f.size()) != f) return npos;
            k += f.size();
            ++i;
        }
        return i;
    }
    // The same for a literal that ends at e; the start, or npos.
    std::size_t foldMatchBack(std::size_t e, std::u16string_view literal) const {
        std::size_t k = literal.size();
        while (k > 0) {
            if (e == 0 || e > n) return npos;
            const std::u16string_view f = asciiFold(u[e - 1]);
            if (f.empty() || f.size() > k || literal.substr(k - f.size(), f.size()) != f) return npos;
            k -= f.size();
            --e;
        }
        return e;
    }
};

using CharSet = std::bitset<0x10000>;

constexpr std::size_t asciiPair(char16_t a, char16_t b) { return (std::size_t{a} << 7) | b; }
constexpr std::uint32_t unitPair(char16_t a, char16_t b) { return (std::uint32_t{a} << 16) | b; }

std::u16string utf16(std::string_view s) { return Unicode::toUTF16(s); }

struct Label {
    std::u16string text;
    bool ascii = false;
};

// The word lists in UTF-16, with first- and last-character sets for quick rejection.
struct Tables {
    CharSet surname;
    CharSet titleFirst;
    CharSet regionFirst;
    std::vector<std::uint32_t> regionPairs;  // the first two units of each region, sorted
    bool shortRegion = false;                 // a region of one unit, not in regionPairs
    CharSet labelLast;
    CharSet compoundFirst;
    std::vector<std::u16string> titles;
    std::vector<std::u16string> compounds;
    std::vector<std::u16string> banks;
    std::vector<std::u16string> regions;
    std::vector<Label> labels;
    std::vector<std::u16string> firstNames;  // sorted
    std::bitset<0x4000> firstNamePairs;      // the first two units of each, when both are ASCII
    bool unpairedFirstName = false;          // a name not covered by firstNamePairs

    Tables() {
        for (std::string_view s : PIIWords::surnames()) surname.set(utf16(s).at(0));
        for (std::string_view s : PIIWords::titles()) {
            titles.push_back(utf16(s));
            titleFirst.set(titles.back().at(0));
        }
        for (std::string_view s : PIIWords::compoundSurnames()) {
            compounds.push_back(utf16(s));
            compoundFirst.set(compounds.back().at(0));
        }
        for (std::string_view s : PIIWords::banks()) banks.push_back(utf16(s));
        for (std::string_view s : PIIWords::regions()) {
            regions.push_back(utf16(s));
            regionFirst.set(regions.back().at(0));
            const std::u16string& region = regions.back();
            if (region.size() >= 2)
                regionPairs.push_back(unitPair(region[0], region[1]));
            else
                shortRegion = true;
        }
        std::sort(regionPairs.begin(), regionPairs.end());
        for (std::string_view s : PIIWords::labels()) {
            std::u16string text = utf16(s);
            const std::size_t optional = text.find(u" ?");
            std::vector<std::u16string> forms;
            if (optional == std::u16string::npos) {
                forms.push_back(text);
            } else {
                forms.push_back(text.substr(0, optional) + u" " + text.substr(optional + 2));
                forms.push_back(text.substr(0, optional) + text.substr(optional + 2));
            }
            for (auto& form : forms) {
                const bool ascii = std::all_of(form.begin(), form.end(), [](char16_t c) { return c < 0x80; });
                const char16_t last = form.back();
                labelLast.set(last);
                if (ascii) labelLast.set(static_cast<char16_t>(last & ~0x20));
                labels.push_back({std::move(form), ascii});
            }
        }
        for (std::string_view s : PIIWords::firstNames()) {
            firstNames.push_back(utf16(s));
            const std::u16string& name = firstNames.back();
            if (name.size() >= 2 && name[0] < 0x80 && name[1] < 0x80)
                firstNamePairs.set(asciiPair(name[0], name[1]));
            else
                unpairedFirstName = true;
        }
        std::sort(firstNames.begin(), firstNames.end());
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

enum Rule : int {
    kPrivateKey = 0,
    kURLPassword = 1,
    kUserArgument = 2,
    kPasswordArgument = 3,
    kPasswordVariable = 4,
    kSecretVariable = 5,
    kProsePassword = 6,
    kToken = 7,
    kKeyLabel = 8,
    kPasswordLabel = 9,
    kRRNHyphen = 10,
    kRRNDigits = 11,
    kCard = 12,
    kBankAccount = 13,
    kAccount = 14,
    kPhone = 15,
    kEmail = 16,
    kIP = 17,
    kAddress = 18,
    kTitledName = 19,
    kLabelName = 20,
    kLabelNameCopula = 21,
    kTopicName = 22,
    kCompoundTitledName = 23,
    kCellName = 24,
    kEnglishName = 25,
};

// The end of the run of ASCII digits at from.
std::size_t asciiDigitsEnd(const char16_t* u, std::size_t from, std::size_t n) {
    std::size_t j = from;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi16('0' - 1);
    const __m128i above = _mm_set1_epi16('9' + 1);
    for (; j + 8 <= n; j += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + j));
        const unsigned digits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi16(x, below), _mm_cmplt_epi16(x, above))));
        if (digits != 0xFFFF) return j + static_cast<std::size_t>(__builtin_ctz(~digits) >> 1);
    }
#endif
    while (j < n && static_cast<char16_t>(u[j] - '0') < 10) ++j;
    return j;
}

struct DigitRun {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t chars = 0;
};

// Sorts a rule's windows and joins those that overlap or touch.
void merge(std::vector<RegexRange>& list) {
    if (list.size() < 2) return;
    std::sort(list.begin(), list.end(),
              [](const RegexRange& a, const RegexRange& b) { return a.start < b.start; });
    std::size_t kept = 0;
    for (std::size_t k = 1; k < list.size(); ++k) {
        if (list[k].start <= list[kept].end) {
            list[kept].end = std::max(list[kept].end, list[k].end);
        } else {
            list[++kept] = list[k];
        }
    }
    list.resize(kept + 1);
}

class Finder {
public:
    // Walks the events in [from, to) of the text; the text beyond is still read around them.
    Finder(std::u16string_view text, const Wanted& wanted, std::size_t from, std::size_t to)
        : t_{text.data(), text.size()},
          from_(from),
          to_(to),
          wanted_(wanted),
          tables_(tables()),
          extraDigitRules_(wanted[cardNumber] || wanted[foreignNumber] || wanted[birthDate] ||
                           wanted[passportNumber] || wanted[surnameWithContact]) {}

    Windows run() {
        if (wanted_[kPrivateKey] && from_ == 0) privateKeys();
        const std::size_t n = to_;
        std::size_t i = from_;
        // Only events (see isEvent) can add to a window; the characters between them are skipped.
        while ((i = nextEvent(i)) < n) {
            const char16_t c = t_.u[i];
            if (c < 0x80) {
                if (isAsciiDigit(c)) {
                    i = digitRun(i);
                    continue;
                }
                if (isAsciiLetter(c)) {
                    if (!isAsciiWord(t_.before(i))) wordStart(i);
                    // The word's other letters follow a letter: no events.
                    ++i;
                    continue;
                }
                switch (c) {
                    case ':':
                        if (t_.at(i + 1) == '/' && t_.at(i + 2) == '/') urlPassword(i);
                        separator(i);
                        break;
                    case '=':
                        separator(i);
                        break;
                    case '@':
                        email(i);
                        lineContact_ = true;
                        break;
                    case '\n':
                        endLine(i);
                        break;
                    case '-':
                        if (i == 0 || isSpace16(t_.u[i - 1])) dashArgument(i);
                        break;
                    case '|':
                        pipe(i);
                        break;
                    default:
                        break;
                }
                ++i;
                continue;
            }
            if (isHangul(c)) {
                i = hangulRun(i);
                continue;
            }
            if (t_.digitAt(i)) {
                i = digitRun(i);
                continue;
            }
            ++i;
        }
        finishCard();
        finishAccount();
        finishIP();
        endLine(n);
        for (auto& list : windows_) merge(list);
        return std::move(windows_);
    }

private:
    bool wants(int rule) const { return wanted_[static_cast<std::size_t>(rule)]; }

    // The characters the walk in run() acts on: every non-ASCII unit and ASCII digit, the ASCII
    // signs it handles, a '-' after white space or a control, and a letter that starts a word.
    bool isEvent(std::size_t i) const {
        const char16_t c = t_.u[i];
        if (c >= 0x80 || isAsciiDigit(c)) return true;
        const char16_t p = t_.before(i);
        switch (c) {
            case ':':
            case '=':
            case '@':
            case '\n':
            case '|':
                return true;
            case '-':
                return i == 0 || p <= 0x20 || p >= 0x80;
            default:
                return isAsciiLetter(c) && !isAsciiWord(p);
        }
    }

    // The first event at or after i, or the end of the walk.
    std::size_t nextEvent(std::size_t i) {
        const std::size_t n = to_;
#if defined(__SSE2__)
        // Events are often closer than eight units: the last block's mask serves them all.
        if (i >= block_ && i < block_ + 8) {
            const unsigned rest = blockMask_ >> (2 * (i - block_));
            if (rest != 0) return i + static_cast<std::size_t>(__builtin_ctz(rest) >> 1);
            i = block_ + 8;
        }
        // Eight units at a time, each beside the unit before it.
        if (i > 0) {
            const __m128i ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
            const __m128i zero = _mm_setzero_si128();
            auto between = [](__m128i x, short lo, short hi) {
                return _mm_and_si128(_mm_cmpgt_epi16(x, _mm_set1_epi16(static_cast<short>(lo - 1))),
                                     _mm_cmplt_epi16(x, _mm_set1_epi16(static_cast<short>(hi + 1))));
            };
            auto is = [](__m128i x, char16_t c) { return _mm_cmpeq_epi16(x, _mm_set1_epi16(static_cast<short>(c))); };
            auto letter = [&](__m128i x) { return between(_mm_or_si128(x, _mm_set1_epi16(0x20)), 'a', 'z'); };
            for (; i + 8 <= n; i += 8) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t_.u + i));
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t_.u + i - 1));
                // Every test below is on ASCII units; a unit of 0x80 or more is an event anyway,
                // whatever the signed comparisons make of it.
                const __m128i high = _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(x, ascii), zero),
                                                   _mm_cmpeq_epi16(zero, zero));
                const __m128i signs = _mm_or_si128(_mm_or_si128(is(x, ':'), is(x, '=')),
                                                   _mm_or_si128(_mm_or_si128(is(x, '@'), is(x, '\n')), is(x, '|')));
                const __m128i pHigh = _mm_cmpeq_epi16(_mm_and_si128(p, ascii), zero);  // p is ASCII
                const __m128i dash = _mm_and_si128(
                    is(x, '-'), _mm_or_si128(_mm_cmplt_epi16(p, _mm_set1_epi16(0x21)),
                                             _mm_xor_si128(pHigh, _mm_cmpeq_epi16(zero, zero))));
                const __m128i pWord = _mm_and_si128(
                    pHigh, _mm_or_si128(_mm_or_si128(letter(p), between(p, '0', '9')), is(p, '_')));
                const __m128i start = _mm_andnot_si128(pWord, letter(x));
                const __m128i events = _mm_or_si128(_mm_or_si128(high, between(x, '0', '9')),
                                                    _mm_or_si128(_mm_or_si128(signs, dash), start));
                const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(events));  // two bits a unit
                if (mask != 0) {
                    block_ = i;
                    blockMask_ = mask;
                    return i + static_cast<std::size_t>(__builtin_ctz(mask) >> 1);
                }
            }
        }
#endif
        for (; i < n; ++i)
            if (isEvent(i)) return i;
        return n;
    }

    void add(int rule, std::size_t a, std::size_t b) {
        if (!wants(rule)) return;
        b = std::min(b, t_.n);
        if (a < b) windows_[static_cast<std::size_t>(rule)].push_back({a, b});
    }

    // Rule 0: a begin line, through the first end line after it. The shortest match from a valid
    // begin line ends at the first valid end line, so that pair bounds the match exactly.
    void privateKeys() {
        static const std::u16string begin = u"-----BEGIN ";
        static const std::u16string end = u"-----END ";
        static const LiteralSearch beginWord(u"BEGIN ", false);
        static const LiteralSearch endMarker(end, false);
        const std::u16string_view text(t_.u, t_.n);
        // [A-Z ]*PRIVATE KEY----- from i: the end of the line's marker, or npos.
        auto marker = [&](std::size_t i) -> std::size_t {
            std::size_t j = i;
            while (j < t_.n && (isUpper(t_.u[j]) || t_.u[j] == ' ')) ++j;
            if (!t_.endsWith(j, u"PRIVATE KEY") || !t_.startsWith(j, u"-----")) return npos;
            return j + 5;
        };
        std::size_t from = 0;
        while (true) {
            // Keyed on "BEGIN ": dashes are common in logs, the word is not.
            const std::size_t word = beginWord.find(text, from + 5);
            if (word == npos) return;
            const std::size_t b = word - 5;
            if (!t_.startsWith(b, begin)) {
                from = b + 1;
                continue;
            }
            const std::size_t afterBegin = marker(b + begin.size());
            if (afterBegin == npos) {
                from = b + 1;
                continue;
            }
            std::size_t q = afterBegin;
            std::size_t last = npos;
            while ((q = endMarker.find(text, q)) != npos) {
                last = marker(q + end.size());
                if (last != npos) break;
                ++q;
            }
            if (last == npos) return;
            add(kPrivateKey, b, last);
            from = last;
        }
    }

    // Rule 1: "://" in a run without white space, with user:password@ after it.
    void urlPassword(std::size_t i) {
        if (!wants(kURLPassword)) return;
        std::size_t lo = i;
        while (lo > 0 && !isSpace16(t_.u[lo - 1])) --lo;
        const std::size_t hi = t_.skipNonSpace(i + 3);
        std::size_t q = i + 3;
        while (q < hi && t_.u[q] != ':' && t_.u[q] != '/' && t_.u[q] != '@') ++q;
        if (q == hi || t_.u[q] != ':' || q == i + 3) return;
        for (std::size_t k = q + 1; k < hi; ++k) {
            if (t_.u[k] == '/') return;
            if (t_.u[k] == '@' && k >= q + 2) {
                add(kURLPassword, lo, hi);
                return;
            }
        }
    }

    // Rules 2 and 3: "-u"/"--user" and "-p"/"--password" options after white space.
    void dashArgument(std::size_t i) {
        const std::size_t start = i == 0 ? 0 : i - 1;
        if (wants(kUserArgument)) {
            auto user = [&](std::size_t pos) {
                const std::size_t a = t_.skipSpace(pos);
                const std::size_t b = t_.skipNonSpace(a);
                std::size_t c = a;
                while (c < b && t_.u[c] != ':') ++c;
                if (c < b && c > a && b - (c + 1) >= 4) add(kUserArgument, start, b);
            };
            if (t_.at(i + 1) == 'u' && isSpace16(t_.at(i + 2))) user(i + 2);
            if (t_.startsWith(i, u"--user") && isSpace16(t_.at(i + 6))) user(i + 6);
        }
        if (wants(kPasswordArgument)) {
            auto password = [&](std::size_t pos) {
                const std::size_t a = t_.skipSpace(pos);
                const std::size_t b = t_.skipNonSpace(a);
                if (b - a >= 6 && t_.u[a] != '-') add(kPasswordArgument, start, b);
            };
            if (t_.at(i + 1) == 'p') password(i + 2);
            if (t_.startsWith(i, u"--password") && (t_.at(i + 10) == '=' || isSpace16(t_.at(i + 10))))
                password(i + 11);
        }
    }

    // Rules 4, 5, 8 and 9 meet at the assignment sign.
    void separator(std::size_t s) {
        // Every label rule needs a letter, a digit or a quote before the sign; a timestamp's
        // colon has a digit there, which only a variable name can end with.
        // k: where the text before the sign ends, past white space.
        const std::size_t k = t_.skipSpaceBack(s);
        const char16_t before = t_.before(k);
        if (isAsciiDigit(before)) {
            if (wants(kPasswordVariable) || wants(kSecretVariable)) variable(s, k);
            return;
        }
        if (wants(kPasswordVariable) || wants(kSecretVariable)) variable(s, k);
        if (wants(labelledName)) labelled(s, k);
        if (wants(kKeyLabel)) keyLabel(s, k);
        if (wants(kPasswordLabel)) passwordLabel(s, k);
    }

    // A name label, a quote, white space, the sign, white space and a quote, then two to four
    // syllables. No \b before the label: "username" holds one.
    void labelled(std::size_t s, std::size_t k) {
        if (isQuote(t_.before(k))) --k;
        const char16_t last = t_.before(k);
        if ((last | 0x20) != 'e' && last != u'명' && last != u'름' && last != u'자' && last != u'인') return;
        std::size_t start = npos;
        for (std::u16string_view label :
             {u"성명", u"이름", u"담당자", u"고객명", u"수령인", u"주문자", u"신청자"})
            if (t_.endsWith(k, label)) start = std::min(start, k - label.size());
        const std::size_t name = t_.foldMatchBack(k, u"name");
        if (name != npos) {
            start = std::min(start, name);
            std::size_t full = t_.foldMatchBack(name, u"full");
            if (full == npos && t_.before(name) == '_') full = t_.foldMatchBack(name - 1, u"full");
            start = std::min(start, full);
        }
        if (start == npos) return;
        std::size_t f = t_.skipSpace(s + 1);
        if (isQuote(t_.at(f))) ++f;
        if (isHangul(t_.at(f)) && isHangul(t_.at(f + 1))) add(labelledName, start, f + 4);
    }

    bool contains(std::size_t a, std::size_t b, std::u16string_view word) const {
        return std::u16string_view(t_.u + a, b - a).find(word) != std::u16string_view::npos;
    }

    // Rules 4 and 5: NAME=value at a line start, the name holding a password or secret word.
    void variable(std::size_t s, std::size_t k) {
        const char16_t last = t_.before(k);
        if (!isUpper(last) && !isAsciiDigit(last) && last != '_') return;
        // Every word below holds three capitals or more.
        std::size_t v = k;
        std::size_t capitals = 0;
        for (; v > 0; --v) {
            const char16_t c = t_.u[v - 1];
            if (isUpper(c))
                ++capitals;
            else if (!isAsciiDigit(c) && c != '_')
                break;
        }
        if (capitals < 3) return;
        const bool password = contains(v, k, u"PASS") || contains(v, k, u"PWD");
        const bool secret = contains(v, k, u"SECRET") || contains(v, k, u"TOKEN") ||
                            contains(v, k, u"APIKEY") || contains(v, k, u"_KEY") ||
                            contains(v, k, u"CREDENTIAL");
        if (!password && !secret) return;
        std::size_t w = t_.skipSpaceBack(v);
        if (w < v && t_.endsWith(w, u"export")) w = t_.skipSpaceBack(w - 6);
        std::size_t f = t_.skipSpace(s + 1);
        if (isQuote(t_.at(f))) ++f;
        std::size_t g = f;
        while (g < t_.n && !isSpace16(t_.u[g]) && !isQuote(t_.u[g])) ++g;
        if (password && g - f >= 4) add(kPasswordVariable, w, g);
        if (secret && g - f >= 12) add(kSecretVariable, w, g);
    }

    static bool isKeyValue(char16_t c) {
        // [A-Za-z0-9_\-./+] under case-insensitive matching, which adds ſ and the Kelvin sign.
        return isAsciiWord(c) || c == '-' || c == '.' || c == '/' || c == '+' || c == 0x017F || c == 0x212A;
    }

    // Rule 8: a key, secret or token label, then a value of 16 or more.
    // The last letter of a folded character, 0 for none.
    static char16_t lastFolded(char16_t c) {
        const std::u16string_view f = asciiFold(c);
        return f.empty() ? 0 : f.back();
    }

    void keyLabel(std::size_t s, std::size_t k) {
        if (isQuote(t_.before(k))) --k;
        const char16_t c = t_.before(k);
        const char16_t folded = lastFolded(c);
        if (folded != 'y' && folded != 't' && folded != 'n' && c != u'큰' && c != u'릿') return;
        std::size_t first = npos;
        for (std::u16string_view ending : {u"key", u"secret", u"token"})
            first = std::min(first, t_.foldMatchBack(k, ending));
        for (std::u16string_view ending : {u"토큰", u"시크릿"})
            if (t_.endsWith(k, ending)) first = std::min(first, k - ending.size());
        if (first == npos) return;
        // The longest label part before those endings ("client_", "secret_") is seven units.
        const std::size_t start = first >= 7 ? first - 7 : 0;
        std::size_t f = t_.skipSpace(s + 1);
        if (isQuote(t_.at(f))) ++f;
        std::size_t g = f;
        while (g < t_.n && isKeyValue(t_.u[g])) ++g;
        if (g - f >= 16) add(kKeyLabel, start, g);
    }

    // Rule 9: a password label, then ':', '=', 은, 는 or 는요 and a value of four or more.
    void passwordLabel(std::size_t s, std::size_t k) {
        if (isQuote(t_.before(k))) --k;
        const char16_t c = t_.before(k);
        const char16_t folded = lastFolded(c);
        if (folded != 'd' && folded != 'w' && folded != 's' && c != u'호' && c != u'번' && c != u'드') return;
        // An ASCII last letter and an ASCII letter before it: the pair must end a label ("ss",
        // "rd", "wd", "pw"); "status=" and "items=" stop here.
        const char16_t p = t_.before(k - 1);
        if (c < 0x80 && p != 0 && p < 0x80) {
            const char16_t q = lastFolded(p);
            const bool pair = folded == 's' ? q == 's' : folded == 'd' ? (q == 'r' || q == 'w') : q == 'p';
            if (!pair) return;
        }
        std::size_t start = npos;
        for (std::u16string_view label : {u"password", u"passwd", u"pwd", u"pw", u"pass"})
            start = std::min(start, t_.foldMatchBack(k, label));
        for (std::u16string_view label : {u"비밀번호", u"비번", u"암호", u"패스워드"})
            if (t_.endsWith(k, label)) start = std::min(start, k - label.size());
        if (start == npos) return;
        std::size_t end = 0;
        auto value = [&](std::size_t f) {
            f = t_.skipSpace(f);
            if (isQuote(t_.at(f))) ++f;
            std::size_t g = f;
            while (g < t_.n) {
                const char16_t c = t_.u[g];
                if (isSpace16(c) || isQuote(c) || c == ',' || c == ';' || c == ')') break;
                ++g;
            }
            if (g - f >= 4) end = std::max(end, g);
        };
        value(s + 1);
        if (t_.u[s] == u'는' && t_.at(s + 1) == u'요') value(s + 2);
        if (end) add(kPasswordLabel, start, end);
    }

    // Rule 16: local part, '@', a domain with a dot and two letters.
    void email(std::size_t a) {
        if (!wants(kEmail)) return;
        auto local = [](char16_t c) {
            return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' ||
                   c == '-';
        };
        auto domain = [](char16_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '-'; };
        std::size_t l = a;
        while (l > 0 && local(t_.u[l - 1])) --l;
        if (l == a) return;
        std::size_t r = a + 1;
        while (r < t_.n && domain(t_.u[r])) ++r;
        for (std::size_t d = a + 2; d + 2 < r; ++d) {
            if (t_.u[d] == '.' && isAsciiLetter(t_.u[d + 1]) && isAsciiLetter(t_.u[d + 2])) {
                add(kEmail, l, r);
                return;
            }
        }
    }

    // Rule 24: a name that fills a table cell, checked between each pair of bars.
    void pipe(std::size_t i) {
        const std::size_t previous = lastPipe_;
        lastPipe_ = i;
        if (previous == npos || !wants(kCellName)) return;
        std::size_t a = previous + 1;
        while (a < i && isSpace16(t_.u[a])) ++a;
        std::size_t b = i;
        while (b > a && isSpace16(t_.u[b - 1])) --b;
        const std::size_t len = b - a;
        const bool single =
            len == 3 && tables_.surname[t_.u[a]] && isHangul(t_.u[a + 1]) && isHangul(t_.u[a + 2]);
        const bool compound = len == 4 && compoundAt(a) && isHangul(t_.u[a + 2]) && isHangul(t_.u[a + 3]);
        if (single || compound) add(kCellName, previous + 1, i);
    }

    // Rules 6, 7 and 25 start at an ASCII letter that begins a word.
    void wordStart(std::size_t i) {
        const char16_t c = t_.u[i];
        const bool boundary = !isSurelyWord(t_.before(i));
        if ((c == 'p' || c == 'P') && boundary && wants(kProsePassword)) prosePassword(i);
        if (wants(kToken) && startsToken(c) && t_.before(i) != '-') token(i);
        if (isUpper(c) && boundary && wants(kEnglishName)) englishName(i);
        if (wants(englishLabelName)) englishLabel(i);
    }

    // A label in any case and ':' (or "Dear" and white space), then two or three capitalised
    // words or initials over ASCII letters, '.' and white space.
    void englishLabel(std::size_t i) {
        // The labels by their first letter; "full" and "account" go on to a second word.
        static constexpr std::u16string_view a[] = {u"applicant"};
        static constexpr std::u16string_view c[] = {u"customer", u"client", u"contact"};
        static constexpr std::u16string_view e[] = {u"employee"};
        static constexpr std::u16string_view n[] = {u"name"};
        static constexpr std::u16string_view p[] = {u"patient"};
        static constexpr std::u16string_view r[] = {u"recipient"};
        const char16_t first = static_cast<char16_t>(t_.u[i] | 0x20);
        std::span<const std::u16string_view> labels;
        switch (first) {
            case 'a':
                labels = a;
                break;
            case 'c':
                labels = c;
                break;
            case 'e':
                labels = e;
                break;
            case 'n':
                labels = n;
                break;
            case 'p':
                labels = p;
                break;
            case 'r':
                labels = r;
                break;
            case 'd':
            case 'f':
                break;
            default:
                return;
        }
        auto words = [&](std::size_t j) {
            if (!isUpper(t_.at(j))) return;
            std::size_t end = j;
            while (end < t_.n && (isAsciiLetter(t_.u[end]) || t_.u[end] == '.' || isSpace16(t_.u[end])))
                ++end;
            add(englishLabelName, i, end);
        };
        auto colon = [&](std::size_t e) {
            if (e == npos) return;
            const std::size_t j = t_.skipSpace(e);
            if (t_.at(j) == ':') words(t_.skipSpace(j + 1));
        };
        // Two words joined by white space, as in "Full name" and "Account holder".
        auto pair = [&](std::u16string_view one, std::u16string_view two) {
            const std::size_t e = t_.foldMatch(i, one);
            if (e == npos) return;
            const std::size_t j = t_.skipSpace(e);
            if (j > e) colon(t_.foldMatch(j, two));
        };
        for (std::u16string_view label : labels) colon(t_.foldMatch(i, label));
        if (first == 'f') pair(u"full", u"name");
        if (first == 'a') pair(u"account", u"holder");
        if (first == 'd') {
            const std::size_t dear = t_.foldMatch(i, u"dear");
            const std::size_t j = dear == npos ? npos : t_.skipSpace(dear);
            if (dear != npos && j > dear) words(j);
        }
    }

    // Rule 6: password|passcode|passphrase, white space, is|was|=|:, white space, a value.
    void prosePassword(std::size_t i) {
        std::size_t e = npos;
        for (std::u16string_view word : {u"password", u"passcode", u"passphrase"}) {
            e = t_.foldMatch(i, word);
            if (e != npos) break;
        }
        if (e == npos) return;
        const std::size_t a = t_.skipSpace(e);
        if (a == e) return;
        const std::size_t b = t_.skipNonSpace(a);
        if (b == a || b - a > 3) return;  // "is", "was", "=", ":" in any case
        const std::size_t v = t_.skipSpace(b);
        if (v == b) return;
        const std::size_t d = t_.skipNonSpace(v);
        if (d - v >= 5) add(kProsePassword, i, d);
    }

    // The first letters of the prefixes token() knows.
    static bool startsToken(char16_t c) {
        static constexpr auto letters = [] {
            std::array<bool, 128> t{};
            for (char16_t l : std::u16string_view(u"sprhnAegx")) t[l] = true;
            return t;
        }();
        return c < 128 && letters[c];
    }

    // Rule 7: the published token prefixes.
    void token(std::size_t i) {
        auto is = [&](std::u16string_view p) { return t_.startsWith(i, p); };
        auto oneOf = [](char16_t c, std::u16string_view set) {
            return c && set.find(c) != std::u16string_view::npos;
        };
        bool found = false;
        switch (t_.u[i]) {
            case 's':
                found = is(u"sk-") || is(u"sk_");
                break;
            case 'p':
                found = is(u"pk_");
                break;
            case 'r':
                found = is(u"rk_");
                break;
            case 'h':
                found = is(u"hf_");
                break;
            case 'n':
                found = is(u"npm_");
                break;
            case 'A':
                found = is(u"AKIA") || is(u"ASIA") || is(u"AIza");
                break;
            case 'e':
                found = is(u"eyJ");
                break;
            case 'g':
                found = is(u"glpat-") || is(u"github_pat_") ||
                        (t_.at(i + 1) == 'h' && oneOf(t_.at(i + 2), u"pousr") && t_.at(i + 3) == '_');
                break;
            case 'x':
                found = is(u"xox") && oneOf(t_.at(i + 3), u"abposr") && t_.at(i + 4) == '-';
                break;
            default:
                break;
        }
        if (!found) return;
        std::size_t end = i;
        while (end < t_.n && (isAsciiWord(t_.u[end]) || t_.u[end] == '-' || t_.u[end] == '.')) ++end;
        // The shortest form is "xoxb-" and ten characters.
        if (end - i >= 15) add(kToken, i, end);
    }

    // Rule 25: a listed first name, white space and a capitalised surname.
    void englishName(std::size_t i) {
        // Most capitalised words ("INFO", "Building") fail on their first two letters.
        if (!tables_.unpairedFirstName &&
            (!isAsciiLetter(t_.at(i + 1)) || !tables_.firstNamePairs[asciiPair(t_.u[i], t_.u[i + 1])]))
            return;
        std::size_t e = i;
        while (e < t_.n && isAsciiLetter(t_.u[e])) ++e;
        if (!isSpace16(t_.at(e))) return;
        const std::u16string_view first(t_.u + i, e - i);
        const auto& names = tables_.firstNames;
        if (!std::binary_search(names.begin(), names.end(), first,
                                [](std::u16string_view a, std::u16string_view b) { return a < b; }))
            return;
        const std::size_t a = t_.skipSpace(e);
        if (!isUpper(t_.at(a)) || !isLower(t_.at(a + 1))) return;
        std::size_t end = a;
        while (end < t_.n && (isAsciiLetter(t_.u[end]) || t_.u[end] == '-')) ++end;
        add(kEnglishName, i, end);
    }

    // Digit runs feed the rules over numbers: resident numbers, cards, accounts, phones, IPs.
    std::size_t digitRun(std::size_t i) {
        DigitRun run{i, i, 0};
        const char16_t* u = t_.u;
        const std::size_t n = t_.n;
        while (true) {
            const std::size_t from = run.end;
            run.end = asciiDigitsEnd(u, from, n);
            run.chars += run.end - from;
            if (run.end >= n || u[run.end] < 0x0660) break;
            const std::size_t d = t_.digitAt(run.end);
            if (!d) break;
            run.end += d;
            ++run.chars;
        }
        onDigitRun(run);
        return run.end;
    }

    void onDigitRun(const DigitRun& r) {
        // Rule 10: exactly six digits, an optional space, '-', an optional space, exactly seven.
        if (haveLast_ && last_.chars == 6 && r.chars == 7 && residentGap(last_.end, r.start))
            add(kRRNHyphen, last_.start, r.end);
        // Rule 11: exactly thirteen digits in a row.
        if (r.chars == 13) {
            const char16_t before = t_.before(r.start);
            if (before != '-' && !isAsciiLetter(before) && t_.at(r.end) != '-')
                add(kRRNDigits, r.start, r.end);
        }
        // Rule 12: runs joined by single '-' or ' '; the groupings 4-4-4-4 and 4-6-5, or one run
        // of 15 or 16.
        if (card_.start != npos && r.start == card_.end + 1 &&
            (t_.u[card_.end] == '-' || t_.u[card_.end] == ' ')) {
            card_.end = r.end;
        } else {
            finishCard();
            card_.start = r.start;
            card_.end = r.end;
            card_.last = {0, 0, 0};
            card_.ok = false;
        }
        auto& l = card_.last;  // the three runs before this one, latest last
        card_.ok = card_.ok || r.chars == 15 || r.chars == 16 ||
                   (l[0] == 4 && l[1] == 4 && l[2] == 4 && r.chars == 4) ||
                   (l[1] == 4 && l[2] == 6 && r.chars == 5);
        l = {l[1], l[2], r.chars};
        // Rules 13 and 14: runs joined by hyphens.
        if (account_.start != npos && hyphensOnly(account_.end, r.start)) {
            account_.digits += r.chars;
            account_.single = account_.single && r.start == account_.end + 1;
            if (account_.runs < account_.lengths.size()) account_.lengths[account_.runs] = r.chars;
            ++account_.runs;
            account_.end = r.end;
        } else {
            finishAccount();
            account_.start = r.start;
            account_.end = r.end;
            account_.digits = r.chars;
            account_.single = true;
            account_.lengths = {r.chars, 0, 0, 0};
            account_.runs = 1;
        }
        phone(r);
        if (extraDigitRules_) extraDigits(r);
        // Rule 17: runs joined by single dots.
        if (wants(kIP)) {
            if (ip_.start != npos && r.start == ip_.end + 1 && t_.u[ip_.end] == '.') {
                ++ip_.runs;
                ip_.short_ = ip_.short_ && r.chars <= 3;
                ip_.end = r.end;
            } else {
                finishIP();
                ip_.start = r.start;
                ip_.end = r.end;
                ip_.runs = 1;
                ip_.short_ = r.chars <= 3;
            }
        }
        last_ = r;
        haveLast_ = true;
    }

    // The digit patterns of pii_map. Their look-arounds, or a letter or separator right after the
    // run, make each match start at the start of a maximal run of \d.
    void extraDigits(const DigitRun& r) {
        // A whole run of 13 to 19; the foreign number is one of 13.
        if (r.chars >= 13 && r.chars <= 19) add(cardNumber, r.start, r.end);
        if (r.chars == 13) add(foreignNumber, r.start, r.end);
        // Birth dates start with 19 or 20: eight digits in a row, or four and a dated tail.
        const bool century = (t_.u[r.start] == '1' && t_.at(r.start + 1) == '9') ||
                             (t_.u[r.start] == '2' && t_.at(r.start + 1) == '0');
        if (century && r.chars == 8) add(birthDate, r.start, r.end);
        if (century && r.chars == 4 && wants(birthDate)) {
            const std::size_t end = dateTail(r.end);
            if (end != npos) add(birthDate, r.start, end);
        }
        // A passport number: one of [MSRDG] in any case right before eight digits, or before three
        // digits, a letter and four more.
        if (wants(passportNumber) && (r.chars == 8 || r.chars == 3) && r.start > 0) {
            const std::u16string_view f = asciiFold(t_.u[r.start - 1]);
            if (f.size() == 1 && std::u16string_view(u"msrdg").find(f[0]) != std::u16string_view::npos)
                add(passportNumber, r.start - 1, r.chars == 8 ? r.end : r.end + 9);
        }
        // A mobile number prefix for the line's name-with-contact test.
        if (!lineContact_ && wants(surnameWithContact)) {
            for (std::size_t k = r.start; k + 2 < r.end; ++k) {
                const char16_t c = t_.u[k + 2];
                if (t_.u[k] == '0' && t_.u[k + 1] == '1' &&
                    (c == '0' || c == '1' || c == '6' || c == '7' || c == '8' || c == '9')) {
                    lineContact_ = true;
                    break;
                }
            }
        }
    }

    // The furthest end of "[-./년 ] ?M[-./월 ] ?D일?" from e, the month one or two ASCII digits and
    // the day one or two digits; npos when the text cannot hold one. Digits around a month or
    // day of the pattern's length would fail its look-ahead, so the runs are taken whole.
    std::size_t dateTail(std::size_t e) const {
        auto isDateSeparator = [&](std::size_t j, char16_t word) {
            const char16_t c = t_.at(j);
            return c == '-' || c == '.' || c == '/' || c == ' ' || c == word;
        };
        if (!isDateSeparator(e, u'년')) return npos;
        std::size_t j = e + 1;
        if (t_.at(j) == ' ') ++j;
        std::size_t m = j;
        while (m < j + 2 && isAsciiDigit(t_.at(m))) ++m;
        if (m == j || !isDateSeparator(m, u'월')) return npos;
        j = m + 1;
        if (t_.at(j) == ' ') ++j;
        std::size_t d = j;
        for (int k = 0; k < 2; ++k) d += t_.digitAt(d);
        if (d == j) return npos;
        return t_.at(d) == u'일' ? d + 1 : d;
    }

    // An account number is a whole chain of three or four digit runs joined by single hyphens:
    // 2-6, 2-6, 5-8 digits; 3-6, 2-6, 2-6, 2-4; or 3-6, 2-6, 4.
    bool accountShape() const {
        const AccountCluster& a = account_;
        if (!a.single || t_.before(a.start) == '-' || t_.at(a.end) == '-') return false;
        auto in = [](std::size_t v, std::size_t lo, std::size_t hi) { return v >= lo && v <= hi; };
        const auto& l = a.lengths;
        if (a.runs == 3)
            return (in(l[0], 2, 6) && in(l[1], 2, 6) && in(l[2], 5, 8)) ||
                   (in(l[0], 3, 6) && in(l[1], 2, 6) && l[2] == 4);
        return a.runs == 4 && in(l[0], 3, 6) && in(l[1], 2, 6) && in(l[2], 2, 6) && in(l[3], 2, 4);
    }

    // A name followed on its line, within twenty characters, by a mobile number or an e-mail
    // address: the e-mail's local part has no bound, so the window runs to the line end.
    void endLine(std::size_t e) {
        if (lineName_ != npos && lineContact_) add(surnameWithContact, lineName_, e);
        lineName_ = npos;
        lineContact_ = false;
    }

    bool residentGap(std::size_t a, std::size_t b) const {
        std::size_t i = a;
        if (isSpace16(t_.at(i))) ++i;
        if (t_.at(i) != '-') return false;
        ++i;
        if (i < b && isSpace16(t_.at(i))) ++i;
        return i == b;
    }

    bool hyphensOnly(std::size_t a, std::size_t b) const {
        if (b <= a) return false;
        for (std::size_t i = a; i < b; ++i)
            if (t_.u[i] != '-') return false;
        return true;
    }

    void finishCard() {
        if (card_.start == npos) return;
        if (card_.ok) add(kCard, card_.start, card_.end);
        card_.start = npos;
    }

    void finishIP() {
        if (ip_.start == npos) return;
        if (ip_.runs == 4 && ip_.short_) add(kIP, ip_.start, ip_.end);
        ip_.start = npos;
    }

    // Rules 13 and 14: ten or more digits, and before them (past white space and a colon) the
    // word for account or a bank name.
    void finishAccount() {
        if (account_.start == npos) return;
        // Most chains are short and no rule wants their shape: nothing to add.
        if (!wants(accountNumber) &&
            (account_.digits < 10 || (!wants(kBankAccount) && !wants(kAccount)))) {
            account_.start = npos;
            return;
        }
        finishLongAccount();
    }

    void finishLongAccount() {
        const std::size_t c0 = account_.start;
        const std::size_t end = account_.end;
        if (wants(accountNumber) && accountShape()) add(accountNumber, c0, end);
        const bool enough = account_.digits >= 10 && t_.before(c0) != '-';
        account_.start = npos;
        if (!enough || (!wants(kBankAccount) && !wants(kAccount))) return;
        std::size_t j = t_.skipSpaceBack(c0);
        if (t_.before(j) == ':' || t_.before(j) == u'：') j = t_.skipSpaceBack(j - 1);
        std::size_t label = npos;
        if (t_.endsWith(j, u"계좌번호")) {
            label = j - 4;
        } else if (t_.endsWith(j, u"계좌")) {
            label = j - 2;
        }
        if (label != npos) add(kAccount, label, end);
        if (!wants(kBankAccount)) return;
        std::size_t best = npos;
        auto bankBefore = [&](std::size_t e) {
            for (const auto& bank : tables_.banks)
                if (t_.endsWith(e, bank)) best = std::min(best, e - bank.size());
        };
        bankBefore(j);
        if (label != npos) bankBefore(t_.skipSpaceBack(label));
        if (best != npos) add(kBankAccount, best, end);
    }

    // Rule 15: a run that can begin a Korean phone number, or +82 before a run.
    void phone(const DigitRun& r) {
        if (!wants(kPhone)) return;
        const std::size_t q = r.start;
        if (t_.u[q] == '0' && !isSurelyWord(t_.before(q))) {
            const char16_t c1 = t_.at(q + 1);
            const char16_t c2 = t_.at(q + 2);
            auto sep = [](char16_t c) { return c == '-' || c == ' ' || c == '.' || c == ')'; };
            auto in = [](char16_t c, char16_t lo, char16_t hi) { return c >= lo && c <= hi; };
            const bool mobile =
                c1 == '1' && (c2 == '0' || c2 == '1' || c2 == '6' || c2 == '7' || c2 == '8' || c2 == '9');
            bool area = false;
            if (c1 == '2') {
                area = sep(c2);
            } else if ((c1 == '3' && in(c2, '1', '3')) || (c1 == '4' && in(c2, '1', '4')) ||
                       (c1 == '5' && in(c2, '1', '5')) || (c1 == '6' && in(c2, '1', '4')) ||
                       (c1 == '7' && c2 == '0')) {
                area = sep(t_.at(q + 3));
            }
            // Thirteen characters at most, each a digit of up to two units or a separator.
            if (mobile || area) add(kPhone, q, q + 26);
        }
        if (q > 0 && t_.u[q - 1] == '+' && t_.at(q) == '8' && t_.at(q + 1) == '2' &&
            !isSurelyWord(t_.before(q - 1)))
            add(kPhone, q - 1, q - 1 + 34);  // seventeen characters at most
    }

    bool compoundAt(std::size_t a) const {
        if (!tables_.compoundFirst[t_.at(a)]) return false;
        for (const auto& c : tables_.compounds)
            if (c[0] == t_.u[a] && t_.startsWith(a, c)) return true;
        return false;
    }

    bool titleAt(std::size_t p) const {
        if (!tables_.titleFirst[t_.at(p)]) return false;
        for (const auto& title : tables_.titles)
            if (title[0] == t_.u[p] && t_.startsWith(p, title)) return true;
        return false;
    }

    // Name [title]: a title directly after the name or after one white-space character.
    bool titleAfter(std::size_t p) const { return titleAt(p) || (isSpace16(t_.at(p)) && titleAt(p + 1)); }

    // The start of a form label that ends just before a name at p (past white space, a colon and
    // a particle), or npos.
    std::size_t labelBefore(std::size_t p, bool caseInsensitive) const {
        std::size_t j = t_.skipSpaceBack(p);
        if (t_.before(j) == ':' || t_.before(j) == u'：') j = t_.skipSpaceBack(j - 1);
        const char16_t particle = t_.before(j);
        if (particle == u'은' || particle == u'는' || particle == u'가' || particle == u'이') --j;
        const char16_t last = t_.before(j);
        if (!tables_.labelLast[last]) return npos;
        const char16_t lastLower = isUpper(last) ? static_cast<char16_t>(last | 0x20) : last;
        std::size_t best = npos;
        for (const auto& label : tables_.labels) {
            if (label.text.back() != (label.ascii && caseInsensitive ? lastLower : last)) continue;
            std::size_t s = npos;
            if (label.ascii && caseInsensitive) {
                s = t_.foldMatchBack(j, label.text);
            } else if (t_.endsWith(j, label.text)) {
                s = j - label.text.size();
            }
            best = std::min(best, s);
        }
        return best;
    }

    bool copulaAt(std::size_t q) const {
        for (std::u16string_view s :
             {u"입니다", u"이에요", u"예요", u"이며", u"이고", u"님", u"씨", u"(", u","})
            if (t_.startsWith(q, s)) return true;
        return false;
    }

    // The Korean rules walk each run of Hangul syllables once.
    std::size_t hangulRun(std::size_t a) {
        std::size_t b = a;
        while (b < t_.n && isHangul(t_.u[b])) ++b;
        const auto& surname = tables_.surname;
        const std::size_t len = b - a;
        if (wants(koreanLabelName)) koreanLabel(a);
        // A name of two or three syllables after white space, ',', '(', '/' or at the text start;
        // the match starts at that character.
        if ((len == 2 || len == 3) && (a == 0 || isNameLead(t_.u[a - 1])) && lineName_ == npos)
            lineName_ = a == 0 ? 0 : a - 1;
        // Rule 19: surname and one or two syllables at the run start, then a title.
        if (wants(kTitledName) && len >= 2 && surname[t_.u[a]]) {
            for (std::size_t k = 2; k <= 3 && a + k <= b; ++k) {
                if (titleAfter(a + k)) {
                    add(kTitledName, a, a + 7);
                    break;
                }
            }
        }
        // Rule 23: the same with a two-syllable surname.
        if (wants(kCompoundTitledName) && len >= 3 && compoundAt(a)) {
            for (std::size_t k = 3; k <= 4 && a + k <= b; ++k) {
                if (titleAfter(a + k)) {
                    add(kCompoundTitledName, a, a + 8);
                    break;
                }
            }
        }
        // Rule 22: 은 or 는, one white-space character, a three-syllable name, a copula.
        if (wants(kTopicName) && len >= 3 && a >= 2 && isSpace16(t_.u[a - 1]) &&
            (t_.u[a - 2] == u'은' || t_.u[a - 2] == u'는') && surname[t_.u[a]]) {
            const std::size_t q = a + 3;
            if (t_.startsWith(q, u"입니다") || t_.startsWith(q, u"이에요") || t_.startsWith(q, u"예요") ||
                t_.startsWith(q, u"담당") || (isSpace16(t_.at(q)) && t_.startsWith(q + 1, u"담당")))
                add(kTopicName, a, q);
        }
        // Rule 20: a label, then a name that ends the run: a surname and one or two syllables, or
        // a two-syllable surname and one or two.
        if (wants(kLabelName)) {
            for (std::size_t k = 4; k >= 2; --k) {
                if (len < k || !((k <= 3 && surname[t_.u[b - k]]) || (k >= 3 && compoundAt(b - k)))) continue;
                const std::size_t label = labelBefore(b - k, true);
                if (label != npos) add(kLabelName, label, b);
            }
        }
        for (std::size_t p = a; p < b; ++p) {
            const char16_t c = t_.u[p];
            // Rule 21: a label, a three-syllable name, then a copula, honorific, '(' or ','.
            if (wants(kLabelNameCopula) && surname[c] && p + 3 <= b && copulaAt(p + 3)) {
                const std::size_t label = labelBefore(p, false);
                if (label != npos) add(kLabelNameCopula, label, p + 3);
            }
            if (wants(kAddress) && tables_.regionFirst[c]) address(p);
            if ((c == u'은' || c == u'는') && wants(kPasswordLabel)) passwordLabel(p, t_.skipSpaceBack(p));
        }
        return b;
    }

    static bool isNameLead(char16_t c) { return isSpace16(c) || c == ',' || c == '(' || c == '/'; }

    // A label at the start of a Hangul run (its \b needs one), white space and a colon, then a
    // name of at most four syllables; \h* runs have no bound, so the window takes them whole.
    void koreanLabel(std::size_t a) {
        static const std::u16string_view labels[] = {u"고객명", u"고객",   u"이름",   u"성명",      u"성함",
                                                     u"담당자", u"담당",   u"신청인", u"환자",      u"보호자",
                                                     u"수신인", u"작성자", u"예금주", u"안녕하세요"};
        if (std::u16string_view(u"고이성담신환보수작예안받").find(t_.u[a]) == std::u16string_view::npos)
            return;
        auto name = [&](std::size_t e) {
            std::size_t j = t_.skipSpace(e);
            if (t_.at(j) == ':' || t_.at(j) == u'：') j = t_.skipSpace(j + 1);
            if (isHangul(t_.at(j))) add(koreanLabelName, a, j + 4);
        };
        for (std::u16string_view label : labels)
            if (t_.startsWith(a, label)) name(a + label.size());
        if (t_.startsWith(a, u"받는")) {
            const std::size_t j = t_.skipSpace(a + 2);
            if (j > a + 2 && t_.startsWith(j, u"사람")) name(j + 2);
        }
    }

    // Rule 18: a region, white space, a city token ending in 시, 군 or 구 followed by white space,
    // then at most seven more white-space runs over Hangul, digits, '-' and ',' with a digit.
    void address(std::size_t p) {
        // Most syllables that start a region ("전송", "대기") fail on the first two units.
        const auto& pairs = tables_.regionPairs;
        if (!tables_.shortRegion &&
            !std::binary_search(pairs.begin(), pairs.end(), unitPair(t_.u[p], t_.at(p + 1))))
            return;
        for (const auto& region : tables_.regions) {
            if (region[0] != t_.u[p] || !t_.startsWith(p, region)) continue;
            const std::size_t e = p + region.size();
            if (!isSpace16(t_.at(e))) continue;
            const std::size_t c0 = t_.skipSpace(e);
            std::size_t c1 = c0;
            while (c1 < t_.n && isHangul(t_.u[c1])) ++c1;
            if (c1 - c0 < 2 || c1 - c0 > 7 || !isSpace16(t_.at(c1))) continue;
            const char16_t last = t_.u[c1 - 1];
            if (last != u'시' && last != u'군' && last != u'구') continue;
            std::size_t i = c1;
            int spaceRuns = 0;
            bool inSpace = false;
            bool digit = false;
            while (i < t_.n) {
                const char16_t c = t_.u[i];
                if (isSpace16(c)) {
                    if (!inSpace && ++spaceRuns > 7) break;
                    inSpace = true;
                    ++i;
                    continue;
                }
                inSpace = false;
                if (isHangul(c) || c == '-' || c == ',') {
                    ++i;
                    continue;
                }
                if (const std::size_t d = t_.digitAt(i)) {
                    digit = true;
                    i += d;
                    continue;
                }
                break;
            }
            if (digit) add(kAddress, p, i);
        }
    }

    struct CardCluster {
        std::size_t start = npos;
        std::size_t end = 0;
        std::array<std::size_t, 3> last{};
        bool ok = false;
    };
    struct AccountCluster {
        std::size_t start = npos;
        std::size_t end = 0;
        std::size_t digits = 0;
        bool single = true;  // every join a single hyphen
        std::size_t runs = 0;
        std::array<std::size_t, 4> lengths{};  // digits of the first four runs
    };
    struct IPCluster {
        std::size_t start = npos;
        std::size_t end = 0;
        std::size_t runs = 0;
        bool short_ = true;
    };

    Text t_;
    const std::size_t from_, to_;
    const Wanted& wanted_;
    const Tables& tables_;
    const bool extraDigitRules_;  // a rule extraDigits adds to is wanted
    Windows windows_;
    DigitRun last_;
    bool haveLast_ = false;
    CardCluster card_;
    AccountCluster account_;
    IPCluster ip_;
    std::size_t block_ = npos;  // where the block of blockMask_ starts; npos before the first
    unsigned blockMask_ = 0;
    std::size_t lastPipe_ = npos;
    std::size_t lineName_ = npos;  // where the first name of the line may start its match
    bool lineContact_ = false;     // the line holds '@' or 01[016789]
};

}  // namespace

bool isSpace(char32_t c) { return c < 0x10000 && isSpace16(static_cast<char16_t>(c)); }

bool isDigit(char32_t c) {
    return c < 0x10000 ? isDigitBMP(static_cast<char16_t>(c)) : u_isdigit(static_cast<UChar32>(c)) != 0;
}

std::u16string_view asciiFold(char32_t c) {
    static constexpr std::array<char16_t, 128> ascii = [] {
        std::array<char16_t, 128> t{};
        for (char16_t k = 0; k < 128; ++k) t[k] = isUpper(k) ? static_cast<char16_t>(k | 0x20) : k;
        return t;
    }();
    if (c < 0x80) return {&ascii[c], 1};
    switch (c) {
        case 0x00DF:  // ß
        case 0x1E9E:  // ẞ
            return u"ss";
        case 0x017F:  // ſ
            return u"s";
        case 0x212A:  // Kelvin sign
            return u"k";
        case 0xFB00:
            return u"ff";
        case 0xFB01:
            return u"fi";
        case 0xFB02:
            return u"fl";
        case 0xFB03:
            return u"ffi";
        case 0xFB04:
            return u"ffl";
        case 0xFB05:
        case 0xFB06:
            return u"st";
        default:
            return {};
    }
}

namespace {

// Where a walk of the events may start afresh at a line start p: the walk carries nothing past a
// line feed but the last run of digits (a resident number may put its hyphen on the next line)
// and the last '|' (a table cell may hold a line feed). With no digit and no '|' in the units
// before p, and five that are not white space among them, neither can add a window after p.
bool freshStart(const char16_t* u, std::size_t p) {
    constexpr std::size_t kQuiet = 17;  // a digit of two units ends before these do
    if (p < kQuiet || u[p - 1] != '\n') return false;
    std::size_t solid = 0;
    for (std::size_t i = p - kQuiet; i < p; ++i) {
        const char16_t c = u[i];
        if (c == '|' || isDigitBMP(c) || isHigh(c)) return false;
        solid += isSpace16(c) ? 0 : 1;
    }
    return solid >= 5;
}

}  // namespace

Windows find(std::u16string_view text, const Wanted& wanted, std::size_t partUnits) {
    const std::size_t n = text.size();
    partUnits = std::max<std::size_t>(partUnits, 1024);
    const std::size_t count = std::min<std::size_t>(n / partUnits, 256);
    if (count < 2) return Finder(text, wanted, 0, n).run();
    // Parts of about equal size, each cut at the first fresh start after its share; a cut with
    // none within reach is left out, its part joined to the next. The cuts depend on the text
    // alone, not on the cores that walk the parts.
    std::vector<std::size_t> cuts{0};
    for (std::size_t k = 1; k < count; ++k) {
        const std::size_t target = n / count * k, reach = std::min(n, target + partUnits / 4);
        for (std::size_t p = std::max(target, cuts.back() + 1); p < reach; ++p)
            if (freshStart(text.data(), p)) {
                cuts.push_back(p);
                break;
            }
    }
    cuts.push_back(n);
    std::vector<Windows> parts(cuts.size() - 1);
    inParallel(parts.size(), std::min(parts.size(), usableCores()), [&](std::size_t, std::size_t k) {
        parts[k] = Finder(text, wanted, cuts[k], cuts[k + 1]).run();
    });
    Windows out = std::move(parts[0]);
    for (std::size_t r = 0; r < ruleCount; ++r) {
        for (std::size_t k = 1; k < parts.size(); ++k)
            out[r].insert(out[r].end(), parts[k][r].begin(), parts[k][r].end());
        if (parts.size() > 1) merge(out[r]);
    }
    return out;
}

Windows find(std::u16string_view text, const Wanted& wanted) { return find(text, wanted, kPartUnits); }

namespace {

// The first place in [from, to) holding a or b; to when there is none.
std::size_t findEither(const char16_t* u, std::size_t from, std::size_t to, char16_t a, char16_t b) {
    std::size_t p = from;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(static_cast<short>(a));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
    // Sixteen units a step, one branch for both halves.
    for (; p + 16 <= to; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + p + 8));
        const unsigned low = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(x, va), _mm_cmpeq_epi16(x, vb))));
        const unsigned high = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(y, va), _mm_cmpeq_epi16(y, vb))));
        const unsigned mask = low | (high << 16);
        if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(mask) >> 1);
    }
    for (; p + 8 <= to; p += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + p));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(x, va), _mm_cmpeq_epi16(x, vb)));
        if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    }
#endif
    for (; p < to; ++p)
        if (u[p] == a || u[p] == b) return p;
    return to;
}

// Characters that are rare in logs and prose: upper-case letters and the rarer lower-case ones.
bool rareUnit(char16_t c, bool folded) {
    if (c >= 0x80) return true;
    if (isUpper(c)) return !folded;
    return std::u16string_view(u"bfgjkmpqvwxyz_").find(c) != std::u16string_view::npos;
}

}  // namespace

LiteralSearch::LiteralSearch(std::u16string_view literal, bool folded) : literal_(literal), folded_(folded) {
    // Folded, the text may spell the literal with characters that fold to its letters (ſ, the
    // Kelvin sign, ß for "ss", the ligatures); the anchor must be a letter no such character
    // stands for, with no 's' or 'f' before it, so it still lies anchor_ units after the start.
    auto usable = [&](std::size_t k) {
        if (!folded_) return true;
        if (std::u16string_view(u"sfkilt").find(literal_[k]) != std::u16string_view::npos) return false;
        const std::u16string_view before = std::u16string_view(literal_).substr(0, k);
        return before.find_first_of(u"sf") == std::u16string_view::npos;
    };
    anchor_ = literal_.size();
    for (std::size_t k = 0; k < literal_.size() && anchor_ == literal_.size(); ++k)
        if (rareUnit(literal_[k], folded_) && usable(k)) anchor_ = k;
    for (std::size_t k = 0; k < literal_.size() && anchor_ == literal_.size(); ++k)
        if (usable(k)) anchor_ = k;
    if (anchor_ < literal_.size()) {
        anchorUnit_ = literal_[anchor_];
        anchorOther_ =
            folded_ && isLower(anchorUnit_) ? static_cast<char16_t>(anchorUnit_ - 0x20) : anchorUnit_;
    }
}

std::size_t LiteralSearch::find(std::u16string_view text, std::size_t from) const {
    const std::size_t m = literal_.size();
    const std::size_t n = text.size();
    if (from > n) return npos;
    if (m == 0) return from;
    const char16_t* u = text.data();
    if (folded_) {
        // An occurrence may take fewer units than the literal has letters.
        const Text t{u, n};
        if (anchor_ == m) {
            // No usable anchor: every place is a candidate.
            for (std::size_t at = from; at < n; ++at)
                if (t.foldMatch(at, literal_) != npos) return at;
            return npos;
        }
        for (std::size_t p = from + anchor_;; ++p) {
            p = findEither(u, p, n, anchorUnit_, anchorOther_);
            if (p == n) return npos;
            const std::size_t at = p - anchor_;
            if (t.foldMatch(at, literal_) != npos) return at;
        }
    }
    if (n - from < m) return npos;
    // The anchor can only sit in [from + anchor, n - m + anchor].
    const std::size_t to = n - m + anchor_ + 1;
    for (std::size_t p = from + anchor_;; ++p) {
        p = findEither(u, p, to, anchorUnit_, anchorOther_);
        if (p == to) return npos;
        const std::size_t at = p - anchor_;
        std::size_t k = 0;
        while (k < m && u[at + k] == literal_[k]) ++k;
        if (k == m) return at;
    }
}

}  // namespace yelto::PIIWindows
