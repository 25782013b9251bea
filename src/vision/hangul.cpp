#include "vision/hangul.h"

#include "text/unicode.h"

namespace yelto::Hangul {

const std::u32string_view choseong = U"ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ";
const std::u32string_view jungseong = U"ㅏㅐㅑㅒㅓㅔㅕㅖㅗㅘㅙㅚㅛㅜㅝㅞㅟㅠㅡㅢㅣ";
const std::u32string_view jongseong = std::u32string_view(U"\0ㄱㄲㄳㄴㄵㄶㄷㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅄㅅㅆㅇㅈㅊㅋㅌㅍㅎ", 28);

namespace {

constexpr char32_t kFirst = 0xAC00;

int choIndex(char32_t c) {
    const auto at = choseong.find(c);
    return at == std::u32string_view::npos ? -1 : static_cast<int>(at);
}

// 1…27, or 0 when c is no final.
int jongIndex(char32_t c) {
    if (c == 0) return 0;
    const auto at = jongseong.find(c, 1);
    return at == std::u32string_view::npos ? 0 : static_cast<int>(at);
}

struct Pair {
    char32_t from, to;
};

char32_t lookup(std::initializer_list<Pair> table, char32_t c, char32_t fallback) {
    for (const Pair& p : table)
        if (p.from == c) return p.to;
    return fallback;
}

// The two components of a double final.
std::optional<std::pair<char32_t, char32_t>> split(char32_t f) {
    static constexpr char32_t rows[][3] = {{U'ㄳ', U'ㄱ', U'ㅅ'}, {U'ㄵ', U'ㄴ', U'ㅈ'}, {U'ㄶ', U'ㄴ', U'ㅎ'},
                                           {U'ㄺ', U'ㄹ', U'ㄱ'}, {U'ㄻ', U'ㄹ', U'ㅁ'}, {U'ㄼ', U'ㄹ', U'ㅂ'},
                                           {U'ㄽ', U'ㄹ', U'ㅅ'}, {U'ㄾ', U'ㄹ', U'ㅌ'}, {U'ㄿ', U'ㄹ', U'ㅍ'},
                                           {U'ㅀ', U'ㄹ', U'ㅎ'}, {U'ㅄ', U'ㅂ', U'ㅅ'}};
    for (const auto& row : rows)
        if (row[0] == f) return std::pair{row[1], row[2]};
    return std::nullopt;
}

// The sound a final takes before a consonant or at the end of a word.
char32_t neutral(char32_t f) {
    return lookup({{U'ㄲ', U'ㄱ'}, {U'ㅋ', U'ㄱ'}, {U'ㄳ', U'ㄱ'}, {U'ㄺ', U'ㄱ'}, {U'ㅅ', U'ㄷ'},
                   {U'ㅆ', U'ㄷ'}, {U'ㅈ', U'ㄷ'}, {U'ㅊ', U'ㄷ'}, {U'ㅌ', U'ㄷ'}, {U'ㅎ', U'ㄷ'},
                   {U'ㅍ', U'ㅂ'}, {U'ㅄ', U'ㅂ'}, {U'ㄿ', U'ㅂ'}, {U'ㄵ', U'ㄴ'}, {U'ㄶ', U'ㄴ'},
                   {U'ㄼ', U'ㄹ'}, {U'ㄽ', U'ㄹ'}, {U'ㄾ', U'ㄹ'}, {U'ㅀ', U'ㄹ'}, {U'ㄻ', U'ㅁ'}},
                  f, f);
}

char32_t tense(char32_t c) {
    return lookup({{U'ㄱ', U'ㄲ'}, {U'ㄷ', U'ㄸ'}, {U'ㅂ', U'ㅃ'}, {U'ㅅ', U'ㅆ'}, {U'ㅈ', U'ㅉ'}}, c, 0);
}
char32_t aspirate(char32_t c) { return lookup({{U'ㄱ', U'ㅋ'}, {U'ㄷ', U'ㅌ'}, {U'ㅂ', U'ㅍ'}, {U'ㅈ', U'ㅊ'}}, c, 0); }
char32_t nasal(char32_t c) { return lookup({{U'ㄱ', U'ㅇ'}, {U'ㄷ', U'ㄴ'}, {U'ㅂ', U'ㅁ'}}, c, 0); }

bool stop(char32_t c) { return c == U'ㄱ' || c == U'ㄷ' || c == U'ㅂ'; }

// Rewrites the final f and the next initial n by the first sound change that fits.
void change(char32_t f, char32_t& final_, char32_t& n) {
    if (n == U'ㅇ') {
        if (f == U'ㅇ') return;
        final_ = 0;
        if (f == U'ㅎ') return;
        if (f == U'ㄶ') {
            n = U'ㄴ';
        } else if (f == U'ㅀ') {
            n = U'ㄹ';
        } else if (const auto parts = split(f)) {
            final_ = parts->first;
            n = parts->second == U'ㅅ' ? U'ㅆ' : parts->second;
        } else {
            n = f;
        }
        return;
    }
    if (n == U'ㅎ' && aspirate(neutral(f))) {
        n = aspirate(neutral(f));
        // ㄺ and ㄿ keep their ㄹ (밝히다 [발키다]); every other final goes.
        final_ = f == U'ㄺ' || f == U'ㄿ' ? U'ㄹ' : 0;
        return;
    }
    if ((f == U'ㅎ' || f == U'ㄶ' || f == U'ㅀ') && aspirate(n)) {
        n = aspirate(n);
        final_ = f == U'ㅎ' ? 0 : f == U'ㄶ' ? U'ㄴ' : U'ㄹ';
        return;
    }
    char32_t o = f == U'ㄺ' && n == U'ㄱ' ? U'ㄹ' : neutral(f);
    if ((n == U'ㄴ' || n == U'ㅁ') && nasal(o)) {
        o = nasal(o);
    } else if (n == U'ㄹ') {
        if (o == U'ㄴ') {
            o = U'ㄹ';
        } else if (o == U'ㅁ' || o == U'ㅇ') {
            n = U'ㄴ';
        } else if (stop(o)) {
            n = U'ㄴ';
            o = nasal(o);
        }
    }
    if (o == U'ㄹ' && n == U'ㄴ') n = U'ㄹ';
    if (stop(o) && tense(n)) n = tense(n);
    final_ = o;
}

}  // namespace

std::string Syllable::character() const {
    std::string out;
    Unicode::appendUTF8(out, kFirst + static_cast<char32_t>((cho * 21 + jung) * 28 + jong));
    return out;
}

std::optional<Syllable> decompose(std::string_view character) {
    if (character.empty()) return std::nullopt;
    std::size_t pos = 0;
    const char32_t c = Unicode::decodeNext(character, pos);
    if (pos != character.size() || c < kFirst || c > 0xD7A3) return std::nullopt;
    const int d = static_cast<int>(c - kFirst);
    return Syllable{d / 588, (d % 588) / 28, d % 28};
}

std::vector<std::string> jamo(std::string_view text) {
    std::vector<std::string> out;
    const auto push = [&](char32_t c) {
        std::string s;
        Unicode::appendUTF8(s, c);
        out.push_back(std::move(s));
    };
    for (const std::string_view ch : Unicode::graphemes(text)) {
        if (const auto s = decompose(ch)) {
            push(choseong[static_cast<std::size_t>(s->cho)]);
            push(jungseong[static_cast<std::size_t>(s->jung)]);
            if (s->jong != 0) push(jongseong[static_cast<std::size_t>(s->jong)]);
            continue;
        }
        std::size_t pos = 0;
        const char32_t first = Unicode::decodeNext(ch, pos);
        if (Unicode::isWhitespace(first) || Unicode::isPunctuation(first)) continue;
        out.emplace_back(ch);
    }
    return out;
}

std::string pronounceWord(std::string_view word) {
    const std::vector<std::string_view> chars = Unicode::graphemes(word);
    std::vector<std::optional<Syllable>> syllables;
    syllables.reserve(chars.size());
    for (const std::string_view ch : chars) syllables.push_back(decompose(ch));
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        auto& here = syllables[i];
        if (!here || here->jong == 0) continue;
        const char32_t f = jongseong[static_cast<std::size_t>(here->jong)];
        if (i + 1 >= syllables.size() || !syllables[i + 1]) {
            here->jong = jongIndex(neutral(f));
            continue;
        }
        auto& next = syllables[i + 1];
        char32_t final_ = f, n = choseong[static_cast<std::size_t>(next->cho)];
        change(f, final_, n);
        here->jong = jongIndex(final_);
        if (const int cho = choIndex(n); cho >= 0) next->cho = cho;
    }
    std::string out;
    out.reserve(word.size());
    for (std::size_t i = 0; i < chars.size(); ++i) out += syllables[i] ? syllables[i]->character() : std::string(chars[i]);
    return out;
}

std::string pronounce(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = text.find(' ', start);
        out += pronounceWord(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) break;
        out += ' ';
        start = space + 1;
    }
    return out;
}

}  // namespace yelto::Hangul
