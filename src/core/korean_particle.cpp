#include "core/korean_particle.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/ascii.h"

namespace yelto::Particle {

namespace {

enum class Ending { Vowel, Rieul, Consonant, Unknown };

bool isLatinVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isLetter(char c) { return isUpper(c) || isLower(c); }
// A spelled-out letter: 엘 and 알 end in ㄹ, 엠 and 엔 in another consonant.
Ending spelledLetter(char c) {
    if (c == 'L' || c == 'R') return Ending::Rieul;
    if (c == 'M' || c == 'N') return Ending::Consonant;
    return Ending::Vowel;
}

// 영 일 이 삼 사 오 육 칠 팔 구; a number ending in zeros ends in 십, 백, 천 or 만 alike.
Ending digit(char c) {
    constexpr std::array<Ending, 10> kReadings = {Ending::Consonant, Ending::Rieul, Ending::Vowel,  Ending::Consonant,
                                                  Ending::Vowel,     Ending::Vowel, Ending::Consonant, Ending::Rieul,
                                                  Ending::Rieul,     Ending::Vowel};
    return kReadings[static_cast<std::size_t>(c - '0')];
}

// A lower-case English word by the loanword spelling of its last sound: a short vowel before a
// final t, k or p keeps it as a final consonant (타깃, 블록, 스텝); after a consonant or a long
// vowel it becomes 트, 크, 프 (텍스트, 루트); a silent e leaves the consonant before it.
Ending englishWord(std::string_view w) {
    // 체크, 오케이, 세트: spellings the rules below would miss.
    if (w == "check" || w == "ok" || w == "set") return Ending::Vowel;
    const std::size_t n = w.size();
    const char c = w[n - 1];
    const char p = n >= 2 ? w[n - 2] : '\0';
    const char q = n >= 3 ? w[n - 3] : '\0';
    switch (c) {
        case 'l': return Ending::Rieul;
        case 'm':
        case 'n': return Ending::Consonant;
        case 'g': return p == 'n' ? Ending::Consonant : Ending::Vowel;
        case 'e':
            if (n < 3 || isLatinVowel(p)) return Ending::Vowel;
            if (p == 'l') return Ending::Rieul;
            if (p == 'm' || p == 'n') return Ending::Consonant;
            return w.ends_with("ype") ? Ending::Consonant : Ending::Vowel;
        case 't':
            if (!isLatinVowel(p)) return Ending::Vowel;
            if (!isLatinVowel(q)) return Ending::Consonant;
            return p == 'u' && q == 'o' ? Ending::Consonant : Ending::Vowel;
        case 'k':
            if (p == 'c') return Ending::Consonant;
            if (!isLatinVowel(p)) return Ending::Vowel;
            if (!isLatinVowel(q)) return Ending::Consonant;
            return p == 'o' && q == 'o' ? Ending::Consonant : Ending::Vowel;
        case 'p':
            if (p == 'p') return Ending::Consonant;
            if (!isLatinVowel(p)) return Ending::Vowel;
            return p == 'o' && q == 'o' ? Ending::Vowel : Ending::Consonant;
        case 'c': return isLatinVowel(p) ? Ending::Consonant : Ending::Vowel;
        default: return Ending::Vowel;
    }
}

// The Latin letters at the end of a name: the last camelCase part, or a whole capital run. A run
// without a vowel, or a short capital one, is spelled out (HTML, SQL, espeak-ng, URL).
Ending latin(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && isLetter(text[start - 1])) --start;
    std::string_view run = text.substr(start);
    for (std::size_t i = run.size(); i-- > 1;)
        if (isUpper(run[i]) && isLower(run[i - 1])) {
            run = run.substr(i);
            break;
        }
    std::string lower(run);
    for (char& c : lower)
        if (isUpper(c)) c = static_cast<char>(c - 'A' + 'a');
    bool hasVowel = false;
    bool hasLower = false;
    for (std::size_t i = 0; i < run.size(); ++i) {
        hasVowel = hasVowel || isLatinVowel(lower[i]) || lower[i] == 'y';
        hasLower = hasLower || isLower(run[i]);
    }
    if (!hasVowel || (!hasLower && run.size() <= 3))
        return spelledLetter(static_cast<char>(lower.back() - 'a' + 'A'));
    return englishWord(lower);
}

// The code point that ends at `end` in UTF-8 text, and where it starts.
std::optional<std::pair<char32_t, std::size_t>> lastCodePoint(std::string_view text, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80 && end - start < 3) --start;
    if (start == 0) return std::nullopt;
    --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = end - start;
    char32_t cp = 0;
    if (length == 1 && lead < 0x80) return std::pair{char32_t{lead}, start};
    if (length == 2 && (lead & 0xE0) == 0xC0) cp = lead & 0x1F;
    else if (length == 3 && (lead & 0xF0) == 0xE0) cp = lead & 0x0F;
    else if (length == 4 && (lead & 0xF8) == 0xF0) cp = lead & 0x07;
    else return std::nullopt;
    for (std::size_t i = start + 1; i < end; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return std::pair{cp, start};
}

// Closing quotes, brackets, spaces and the like are passed over: ‘이름’ ends like 이름.
bool passedOver(char32_t cp) {
    if (cp < 0x80) return !isLetter(static_cast<char>(cp)) && !ASCII::isDigit(static_cast<char>(cp));
    return cp == 0x2019 || cp == 0x201D || cp == 0x300D || cp == 0x300F || cp == 0x3009 || cp == 0x300B ||
           cp == 0xFF09 || cp == 0x00A0;
}

Ending ending(std::string_view word) {
    std::size_t end = word.size();
    while (end > 0) {
        const auto last = lastCodePoint(word, end);
        if (!last) return Ending::Unknown;
        const auto [cp, start] = *last;
        if (passedOver(cp)) {
            end = start;
            continue;
        }
        if (cp >= 0xAC00 && cp <= 0xD7A3) {
            const char32_t final = (cp - 0xAC00) % 28;
            return final == 0 ? Ending::Vowel : final == 8 ? Ending::Rieul : Ending::Consonant;
        }
        // A lone jamo is read by its name: consonants end in a consonant (미음), ㄹ in ㄹ (리을).
        if (cp >= 0x3131 && cp <= 0x314E) return cp == 0x3139 ? Ending::Rieul : Ending::Consonant;
        if (cp >= 0x314F && cp <= 0x3163) return Ending::Vowel;
        if (cp < 0x80 && ASCII::isDigit(static_cast<char>(cp))) return digit(static_cast<char>(cp));
        if (cp < 0x80) return latin(word.substr(0, end));
        return Ending::Unknown;
    }
    return Ending::Unknown;
}

struct Forms {
    Kind kind;
    std::string_view afterVowel;
    std::string_view afterConsonant;
    std::string_view unknown;
};

constexpr std::array<Forms, 5> kForms = {{
    {Kind::Subject, "가", "이", "이(가)"},
    {Kind::Topic, "는", "은", "은(는)"},
    {Kind::Object, "를", "을", "을(를)"},
    {Kind::Toward, "로", "으로", "(으)로"},
    {Kind::With, "와", "과", "과(와)"},
}};

std::string_view particle(Ending e, Kind kind) {
    const Forms& f = kForms[static_cast<std::size_t>(kind)];
    switch (e) {
        case Ending::Vowel: return f.afterVowel;
        case Ending::Consonant: return f.afterConsonant;
        // ㄹ takes 로 where a vowel would; the other particles treat it as a consonant.
        case Ending::Rieul: return kind == Kind::Toward ? f.afterVowel : f.afterConsonant;
        case Ending::Unknown: return f.unknown;
    }
    return f.unknown;
}

// A particle ends where the text ends or at a space or ASCII punctuation.
bool endsWord(std::string_view rest) {
    if (rest.empty()) return true;
    const auto c = static_cast<unsigned char>(rest[0]);
    return c < 0x80 && !isLetter(static_cast<char>(c)) && !ASCII::isDigit(static_cast<char>(c));
}

}  // namespace

std::string join(std::string_view word, Kind kind) {
    std::string out(word);
    out += particle(ending(word), kind);
    return out;
}

std::string attach(std::string_view word, std::string_view text) {
    // 으로 before 로, so the longer form is found whole.
    for (std::string_view form : {"으로", "로", "이", "가", "은", "는", "을", "를", "과", "와"}) {
        if (!text.starts_with(form) || !endsWord(text.substr(form.size()))) continue;
        for (const Forms& f : kForms)
            if (form == f.afterVowel || form == f.afterConsonant)
                return join(word, f.kind) + std::string(text.substr(form.size()));
    }
    return std::string(word) + std::string(text);
}

}  // namespace yelto::Particle
