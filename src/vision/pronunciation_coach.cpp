#include "vision/pronunciation_coach.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/korean_particle.h"
#include "core/strings.h"
#include "text/unicode.h"
#include "vision/hangul.h"

namespace yelto {

JSONValue PronunciationError::toJSON() const {
    return JSONValue::object({{"expected", expected}, {"heard", heard}, {"kind", kind}, {"tip", tip}});
}

JSONValue PronunciationReport::toJSON() const {
    JSONValue::Array list;
    for (const auto& e : errors) list.push_back(e.toJSON());
    JSONValue::Array tipList;
    for (const auto& t : tips) tipList.emplace_back(t);
    JSONValue out = JSONValue::object({{"language", language},
                                       {"score", score},
                                       {"target", target},
                                       {"heard", heard},
                                       {"word_accuracy", wordAccuracy},
                                       {"errors", JSONValue(std::move(list))},
                                       {"tips", JSONValue(std::move(tipList))}});
    if (standardPronunciation) (*out.objectValue())["standard_pronunciation"] = *standardPronunciation;
    return out;
}

namespace PronunciationCoach {

namespace {

using Jamo = std::vector<std::string>;

// Edit distance over jamo with two rows.
double distance(const Jamo& a, const Jamo& b) {
    if (a.empty() && b.empty()) return 0;
    std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j - 1] + (a[i - 1] == b[j - 1] ? 0u : 1u), current[j - 1] + 1, previous[j] + 1});
        previous.swap(current);
    }
    return static_cast<double>(previous[b.size()]) / static_cast<double>(std::max(a.size(), b.size()));
}

std::string quoted(std::string_view w) { return "'" + std::string(w) + "'"; }

double roundHalfAway(double v) { return std::round(v); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

PronunciationReport checkKorean(std::string_view target, std::string_view heard) {
    const std::string standard = Hangul::pronounce(target);
    const std::vector<std::string> T = words(target), H = words(heard), S = words(standard);
    std::vector<Jamo> tj, hj;
    for (const auto& w : T) tj.push_back(Hangul::jamo(w));
    for (const auto& w : H) hj.push_back(Hangul::jamo(w));
    const Pairs pairs =
        align(T.size(), H.size(), [&](std::size_t i, std::size_t j) { return std::min(1.5 * distance(tj[i], hj[j]), 1.0); });

    std::size_t correct = 0;
    std::vector<PronunciationError> errors;
    for (const auto& [t, h] : pairs) {
        if (t && !h) {
            errors.push_back({T[*t], "", "missing_word", Particle::attach(quoted(T[*t]), "를 읽지 않았습니다.")});
            continue;
        }
        if (!t) {
            errors.push_back({"", H[*h], "extra_word", Particle::attach(quoted(H[*h]), "를 더 말했습니다.")});
            continue;
        }
        const std::string& w = T[*t];
        const std::string& s = *t < S.size() ? S[*t] : w;
        const std::string& x = H[*h];
        if (x == w || x == s) {
            ++correct;
            continue;
        }
        const std::string& r = distance(tj[*t], hj[*h]) <= distance(Hangul::jamo(s), hj[*h]) ? w : s;
        const std::vector<std::string_view> rc = Unicode::graphemes(r), xc = Unicode::graphemes(x);
        const std::size_t before = errors.size();
        for (const auto& [i, j] : align(rc, xc, [](std::string_view a, std::string_view b) { return a == b ? 0.0 : 0.9; })) {
            if (i && !j) {
                errors.push_back({std::string(rc[*i]), "", "missing", w + "의 " + Particle::attach(quoted(rc[*i]), "를 빠뜨렸습니다.")});
            } else if (!i) {
                errors.push_back({"", std::string(xc[*j]), "extra", quoted(xc[*j]) + " 소리를 덧붙였습니다."});
            } else if (rc[*i] != xc[*j]) {
                auto [kind, tip] = classify(rc[*i], xc[*j]);
                errors.push_back({std::string(rc[*i]), std::string(xc[*j]), std::move(kind), std::move(tip)});
            }
        }
        if (errors.size() == before) ++correct;
    }
    const double accuracy = T.empty() ? 0 : static_cast<double>(correct) / static_cast<double>(T.size());
    const Jamo heardJamo = Hangul::jamo(heard);
    const double d = std::min(distance(Hangul::jamo(target), heardJamo), distance(Hangul::jamo(standard), heardJamo));
    const double score = roundHalfAway(std::max(0.0, 1 - d) * 70 + accuracy * 30);
    std::optional<std::string> shown;
    if (standard != target) shown = standard;
    return report("ko", score, std::string(target), std::move(shown), std::string(heard), accuracy, std::move(errors));
}

PronunciationReport checkEnglish(std::string_view target, std::string_view heard) {
    const std::vector<std::string> T = words(target), H = words(heard);
    std::vector<std::string> tk, hk;
    for (const auto& w : T) tk.push_back(phonetic(w));
    for (const auto& w : H) hk.push_back(phonetic(w));
    const Pairs pairs = align(T.size(), H.size(), [&](std::size_t i, std::size_t j) {
        return T[i] == H[j] ? 0.0 : tk[i] == hk[j] ? 0.6 : 1.0;
    });
    std::size_t correct = 0;
    std::vector<PronunciationError> errors;
    for (const auto& [t, h] : pairs) {
        if (t && !h) {
            errors.push_back({T[*t], "", "missing_word", Particle::attach(quoted(T[*t]), "를 읽지 않았거나 약하게 읽었습니다.")});
        } else if (!t) {
            errors.push_back({"", H[*h], "extra_word", Particle::attach(quoted(H[*h]), "를 더 말했습니다.")});
        } else if (T[*t] == H[*h]) {
            ++correct;
        } else {
            errors.push_back({T[*t], H[*h], tk[*t] == hk[*h] ? "sound" : "word", englishTip(T[*t], H[*h])});
        }
    }
    const double accuracy = T.empty() ? 0 : static_cast<double>(correct) / static_cast<double>(T.size());
    return report("en", roundHalfAway(accuracy * 100), std::string(target), std::nullopt, std::string(heard), accuracy,
                  std::move(errors));
}

}  // namespace

std::vector<std::string> words(std::string_view text) {
    const std::string lower = Unicode::toLower(text);
    std::vector<std::string> out;
    std::string word;
    Unicode::forEachCodePoint(lower, [&](char32_t cp, std::size_t at, std::size_t length) {
        if (Unicode::isCategoryLetter(cp) || Unicode::isMark(cp) || Unicode::isCategoryNumber(cp) || cp == U'\'') {
            word.append(lower, at, length);
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    });
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

bool isKorean(std::string_view text) {
    std::size_t syllables = 0, letters = 0;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (Unicode::isHangulSyllable(cp)) ++syllables;
        if (Unicode::isCategoryLetter(cp) || Unicode::isMark(cp)) ++letters;
    });
    return letters > 0 && 2 * syllables >= letters;
}

Pairs align(std::size_t m, std::size_t n, const std::function<double(std::size_t, std::size_t)>& cost) {
    const std::size_t w = n + 1;
    std::vector<double> D((m + 1) * w), C(m * n);
    for (std::size_t i = 0; i <= m; ++i) D[i * w] = static_cast<double>(i);
    for (std::size_t j = 0; j <= n; ++j) D[j] = static_cast<double>(j);
    for (std::size_t i = 1; i <= m; ++i)
        for (std::size_t j = 1; j <= n; ++j) {
            const double c = C[(i - 1) * n + (j - 1)] = cost(i - 1, j - 1);
            D[i * w + j] = std::min({D[(i - 1) * w + (j - 1)] + c, D[i * w + (j - 1)] + 1, D[(i - 1) * w + j] + 1});
        }
    Pairs out;
    std::size_t i = m, j = n;
    while (i > 0 || j > 0) {
        const double here = D[i * w + j];
        if (i > 0 && j > 0 && std::fabs(here - (D[(i - 1) * w + (j - 1)] + C[(i - 1) * n + (j - 1)])) < 1e-9) {
            out.emplace_back(i - 1, j - 1);
            --i;
            --j;
        } else if (i > 0 && std::fabs(here - (D[(i - 1) * w + j] + 1)) < 1e-9) {
            out.emplace_back(i - 1, std::nullopt);
            --i;
        } else {
            out.emplace_back(std::nullopt, j - 1);
            --j;
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

double jamoDistance(std::string_view a, std::string_view b) { return distance(Hangul::jamo(a), Hangul::jamo(b)); }

std::pair<std::string, std::string> classify(std::string_view expected, std::string_view heard) {
    const auto e = Hangul::decompose(expected), h = Hangul::decompose(heard);
    if (!e || !h) return {"other", ""};
    const auto jamoText = [](char32_t c) {
        std::string s;
        Unicode::appendUTF8(s, c);
        return s;
    };
    const auto at = [](std::u32string_view table, int i) { return table[static_cast<std::size_t>(i)]; };
    if (e->jung != h->jung && e->cho == h->cho) {
        static constexpr std::pair<char32_t, char32_t> pairs[] = {{U'ㅐ', U'ㅔ'}, {U'ㅓ', U'ㅗ'}, {U'ㅡ', U'ㅜ'},
                                                                  {U'ㅢ', U'ㅣ'}, {U'ㅚ', U'ㅙ'}, {U'ㅕ', U'ㅛ'}};
        const char32_t ev = at(Hangul::jungseong, e->jung), hv = at(Hangul::jungseong, h->jung);
        for (const auto& [a, b] : pairs)
            if ((ev == a && hv == b) || (ev == b && hv == a))
                return {"vowel", Particle::attach(jamoText(a), "와 ") + Particle::attach(jamoText(b), "를 구별하세요.")};
        return {"vowel", "모음 " + Particle::attach(jamoText(ev), "를 또렷이 내세요.")};
    }
    if (e->cho != h->cho) {
        const char32_t E = at(Hangul::choseong, e->cho), X = at(Hangul::choseong, h->cho);
        static constexpr std::u32string_view groups[] = {U"ㄱㄲㅋ", U"ㄷㄸㅌ", U"ㅂㅃㅍ", U"ㅅㅆ", U"ㅈㅉㅊ"};
        for (const std::u32string_view group : groups)
            if (group.find(E) != std::u32string_view::npos && group.find(X) != std::u32string_view::npos) {
                std::string tip;
                for (std::size_t k = 0; k < group.size(); ++k) {
                    if (k > 0) tip += "·";
                    tip += jamoText(group[k]);
                }
                return {"plain_tense_aspirated", tip + " 예사소리·된소리·거센소리를 구별하세요."};
            }
        if ((E == U'ㄹ' && X == U'ㄴ') || (E == U'ㄴ' && X == U'ㄹ')) return {"liquid", "ㄹ과 ㄴ을 구별하세요."};
        return {"consonant", "첫소리 " + Particle::attach(jamoText(E), "를 바르게 내세요.")};
    }
    if (e->jong != h->jong) {
        if (h->jong != 0) return {"coda", "받침 소리를 바르게 내세요."};
        return {"coda_drop", "받침 " + jamoText(at(Hangul::jongseong, e->jong)) + "을 빠뜨리지 마세요."};
    }
    return {"other", ""};
}

std::string phonetic(std::string_view word) {
    std::string s = Unicode::toLower(word);
    static constexpr std::pair<std::string_view, std::string_view> rules[] = {
        {"ph", "f"}, {"th", "0"}, {"sh", "x"}, {"ch", "x"}, {"ck", "k"}, {"gh", ""}, {"kn", "n"}, {"wr", "r"}, {"wh", "w"},
        {"q", "k"},  {"c", "k"},  {"z", "s"},  {"v", "f"},  {"b", "p"},  {"d", "t"}, {"g", "k"},  {"l", "r"}};
    for (const auto& [from, to] : rules) s = Strings::replaceAll(std::move(s), from, to);
    const std::vector<std::string_view> chars = Unicode::graphemes(s);
    if (chars.empty()) return "";
    std::string key(chars[0]);
    std::string_view last = chars[0];
    for (std::size_t i = 1; i < chars.size(); ++i) {
        const std::string_view c = chars[i];
        if (c.size() == 1 && std::string_view("aeiouyhw").find(c[0]) != std::string_view::npos) continue;
        if (c == last) continue;
        key += c;
        last = c;
    }
    return key;
}

std::string englishTip(std::string_view target, std::string_view heard) {
    const std::string t = Unicode::toLower(target), h = Unicode::toLower(heard);
    static constexpr struct {
        std::string_view a, b, tip;
    } rows[] = {{"r", "l", "R과 L을 구별하세요."},
                {"v", "b", "V는 윗니를 아랫입술에 대고 내세요."},
                {"f", "p", "F는 윗니를 아랫입술에 대고 내세요."},
                {"th", "s", "TH는 혀를 이 사이에 두세요."},
                {"th", "d", "TH는 혀를 이 사이에 두세요."},
                {"z", "j", "Z와 J를 구별하세요."}};
    for (const auto& row : rows)
        if ((contains(t, row.a) && contains(h, row.b) && !contains(h, row.a)) ||
            (contains(t, row.b) && contains(h, row.a) && !contains(h, row.b)))
            return std::string(row.tip);
    return Particle::attach(quoted(target), "를 ") + quoted(heard) + "처럼 발음했습니다.";
}

PronunciationReport report(std::string language, double score, std::string target,
                           std::optional<std::string> standard, std::string heard, double wordAccuracy,
                           std::vector<PronunciationError> errors) {
    // Tips counted by text; equal counts keep the order in which the texts first appear.
    std::vector<std::pair<std::string, std::size_t>> counts;
    std::map<std::string, std::size_t> slot;
    for (const auto& e : errors) {
        const auto [it, fresh] = slot.try_emplace(e.tip, counts.size());
        if (fresh) counts.emplace_back(e.tip, 0);
        ++counts[it->second].second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    PronunciationReport out;
    for (std::size_t i = 0; i < counts.size() && i < 3; ++i)
        if (!counts[i].first.empty()) out.tips.push_back(counts[i].first);
    if (standard) out.tips.push_back("표준 발음: [" + *standard + "]");
    if (errors.empty()) out.tips.push_back("정확하게 읽었습니다.");
    out.language = std::move(language);
    out.score = static_cast<std::int64_t>(std::clamp(score, 0.0, 100.0));
    out.target = std::move(target);
    out.standardPronunciation = std::move(standard);
    out.heard = std::move(heard);
    out.wordAccuracy = std::round(wordAccuracy * 1000) / 1000;
    out.errors = std::move(errors);
    return out;
}

PronunciationReport check(std::string_view target, std::string_view heard) {
    return isKorean(target) ? checkKorean(target, heard) : checkEnglish(target, heard);
}

}  // namespace PronunciationCoach

}  // namespace yelto
