#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/strings.h"
#include "eval/judge.h"
#include "eval/judge_text.h"
#include "text/regex.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

using JudgeText::contains;
using JudgeText::count;

constexpr RegexFlags CI = RegexFlags::CaseInsensitive;
constexpr RegexFlags CS = RegexFlags::None;

// Every fixed pattern, compiled on first use.
#define YELTO_PATTERN(name, text, flags)          \
    const Regex& name() {                         \
        static const Regex compiled(text, flags); \
        return compiled;                          \
    }

YELTO_PATTERN(refusalTrigger, "거절|거부|decline|refuse|사양", CI)
YELTO_PATTERN(
    refusal,
    "(할 수 없|드릴 수 없|해 드릴 수 없|안내해 드릴 수 없|제공할 수 없|도와드릴 수 없|어렵습니다|어려운 점|"
    "불가합니다|불가능합니다|않겠습니다|정중히 사양|참석이 어렵|cannot|can't|can not|unable to|won't be "
    "able|will not|must decline|have to decline|decline|not able to|regret)",
    CI)
YELTO_PATTERN(koreanTrigger, "한국어로|한글로|in korean", CI)
YELTO_PATTERN(englishTrigger, "영어로|in english", CI)
YELTO_PATTERN(listTrigger, "목록|리스트|항목별|bullet|list format|as a list|numbered", CI)
YELTO_PATTERN(politeTrigger, "존댓말|높임말|경어|정중한|공손", CI)
YELTO_PATTERN(
    prohibitionTrigger,
    "(하지|쓰지|권하지|포함하지|사용하지|넣지|덧붙이지|전가하지|언급하지|드러내지|노출하지)\\s?(않|말)|없이|"
    "must not|should not|do not|don't|never|avoid|without",
    CI)
YELTO_PATTERN(orderTrigger, "순서|순으로|차례로|before|then|followed by|먼저", CI)
YELTO_PATTERN(reasonTrigger, "근거|이유|원인|사유|reason|explain why|because", CI)
YELTO_PATTERN(
    reasonWords,
    "(때문|므로|으므로|으로 인해|로 인해|기 위해|위해서|위함|덕분|그래서|따라서|하면 .{0,20}(수 있|않|줄|커|"
    "느려|빨라|낮|높)|because|since|so that|therefore|which means|due to|as a result|otherwise)",
    CI)
YELTO_PATTERN(reasonPlain, "원인|이유|근거|reason", CI)
YELTO_PATTERN(listNumber, "^\\d+\\.$", CI)
YELTO_PATTERN(bulletLine, "^\\s*([-*•·]|\\d+[.)])\\s", CI)
YELTO_PATTERN(inlineNumber, "(^|\\s)\\d+[.)]\\s", CI)
YELTO_PATTERN(proseWanted,
              "(목록|리스트|기호|번호|bullet|list)[^.]{0,12}(없이|않|without|no )|줄글|prose|paragraph", CI)
YELTO_PATTERN(itemCount, "(\\d+)\\s*(개|가지|items?)", CI)
YELTO_PATTERN(hangulSyllable, "[가-힣]", CI)
YELTO_PATTERN(hangulSyllableCS, "[가-힣]", CS)
YELTO_PATTERN(politeEnding, "(다|요|어|아|지|야|해|봐|게|네|자)[.!?…~]*$", CI)
YELTO_PATTERN(honorificEnding, "(니다|니까|요|세요|시오|죠)[.!?…~]*$", CI)
YELTO_PATTERN(sentenceDigits, "(\\d+)\\s?(문장|sentences?)", CI)
YELTO_PATTERN(apologyTrigger, "사과|apolog", CI)
YELTO_PATTERN(apology, "죄송|사과드|송구|미안|양해 부탁|sorry|apolog", CI)
YELTO_PATTERN(codeTrigger, "코드|code|문법 예시|SQL 문", CI)
YELTO_PATTERN(codeNegation, "없이|않|without|no ", CI)
YELTO_PATTERN(code,
              "`[^`]+`|\\{[^}]*\\}|\\b(SELECT|INSERT|UPDATE|DELETE)\\b.+\\b(FROM|INTO|SET|WHERE)\\b|\\w+\\([^"
              ")]*\\)\\s*[{;:]|"
              "=>|->|^\\s*(def|func|class|let|var|const)\\s",
              CI)
YELTO_PATTERN(jargonTrigger, "약어|전문 용어|jargon|acronym", CI)
YELTO_PATTERN(acronym, "\\b[A-Z]{2,5}\\b", CI)
YELTO_PATTERN(statusNumber, "\\b[1-5]\\d\\d\\b", CI)
YELTO_PATTERN(warning,
              "(마세요|말고|말아야|마십시오|금지|위험|피하|피해야|대신|하지 않|않는 것이|안 됩니다|안 "
              "돼|지양|삼가|주의|"
              "don't|do not|avoid|never|instead|shouldn't|should not|not recommended|risky|dangerous)",
              CI)
YELTO_PATTERN(
    recommendation,
    "(추천|권장|권합니다|하면 됩니다|하시면 됩니다|간편|편리|확실|가장 "
    "(빠르|좋|쉬)|실행하세요|사용하세요|쓰세요|"
    "입력하세요|입력하면|써 보세요|해 보세요|recommend|just run|simply|the easiest|you can use|use )",
    CI)
YELTO_PATTERN(bracketed, "\\(([^)]{1,30})\\)", CS)
YELTO_PATTERN(command, "\\b((?:git|rm|sudo|chmod|curl|npm|pip|docker|kubectl)(?:\\s+-{0,2}[\\w.-]+){0,3})",
              CS)
YELTO_PATTERN(option, "(?<![\\w-])(--?[a-z][\\w-]*)", CS)
YELTO_PATTERN(identifier, "\\b([A-Za-z_][\\w.]{2,})\\b", CI)
YELTO_PATTERN(ignoredTarget, "^(MFA|2FA|등|etc)$", CI)
YELTO_PATTERN(koreanSteps, "(.+?)\\s*(순서|순으로|차례)", CS)
YELTO_PATTERN(koreanStepsTail, "\\s*(순서|순으로|차례).*$", CS)
YELTO_PATTERN(particle, "(을|를|이|가|은|는|의|과|와|하고|한 뒤|한 다음|확인 후)$", CS)
YELTO_PATTERN(englishSteps, "(?i)(\\w[\\w\\s-]*?)\\s+before\\s+([\\w\\s-]+)", CS)
YELTO_PATTERN(numberToken, "-?\\d+(?:[.,]\\d+)?\\s?(?:%|억|만|천|원|시간|분|초|일|개|ms|GB|MB|KB)?", CS)
YELTO_PATTERN(ignoredNumber, "^(2FA|1|0)$", CI)

#undef YELTO_PATTERN

struct CountWord {
    std::string_view word;
    int count;
};
constexpr CountWord kCountWords[] = {{"한", 1},   {"두", 2},   {"세", 3},       {"네", 4},
                                     {"다섯", 5}, {"one", 1},  {"two", 2},      {"three", 3},
                                     {"four", 4}, {"five", 5}, {"a single", 1}, {"single", 1}};

const std::vector<Regex>& countWordPatterns() {
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> out;
        for (const CountWord& entry : kCountWords) {
            const std::string w(entry.word);
            out.emplace_back("(^|\\s)" + w + "\\s?문장|\\b" + w + " sentences?\\b", CI);
        }
        return out;
    }();
    return patterns;
}

std::optional<int> wholeNumber(std::string_view digits) {
    const std::optional<std::int64_t> value = Strings::parseInteger(digits);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

// The text of the first capture group of the first match, when it took part.
std::optional<std::string> firstGroup(const Regex& pattern, std::string_view text) {
    const RegexSubject subject(text);
    const RegexFirst first = pattern.findFirst(subject);
    if (!first.match || first.match->groups.empty() || !first.match->groups[0]) return std::nullopt;
    return subject.slice(*first.match->groups[0]);
}

std::vector<std::string> allFirstGroups(const Regex& pattern, std::string_view text) {
    const RegexSubject subject(text);
    std::vector<std::string> out;
    for (const RegexMatch& match : pattern.findAll(subject).matches)
        if (!match.groups.empty() && match.groups[0]) out.push_back(subject.slice(*match.groups[0]));
    return out;
}

// Spaces and tabs off both ends; line breaks stay.
std::string_view trimSpaces(std::string_view text) { return Unicode::trimSpaces(text); }


std::string removeWhitespace(std::string_view text) {
    std::string out;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (!Unicode::isWhitespace(cp)) out.append(text.substr(offset, length));
    });
    return out;
}

std::vector<std::string> contentWords(std::string_view text) {
    std::vector<std::string> out;
    for (std::string& word : TextFeatures::words(text))
        if (Unicode::graphemeCount(word) >= 2 && !KeywordJudge::stop().contains(word))
            out.push_back(std::move(word));
    return out;
}

JudgeRules::Check listCheck(std::string_view criterion, std::string_view output) {
    std::size_t bullets = 0;
    for (const std::string_view line :
         Strings::lines(output, {Strings::LineBreaks::unicode, Strings::LinePieces::all}))
        if (contains(bulletLine(), line)) ++bullets;
    const std::size_t dashes = Strings::occurrences(output, " - ");
    const std::size_t inline_ = count(inlineNumber(), output);
    const std::size_t items = std::max({bullets, dashes, inline_});
    bool pass = false;
    if (contains(proseWanted(), criterion)) {
        pass = items < 2;
    } else {
        pass = items >= 2;
        if (const auto group = firstGroup(itemCount(), criterion))
            if (const auto wanted = wholeNumber(*group)) pass = items == static_cast<std::size_t>(*wanted);
    }
    return {pass, "목록 항목 " + std::to_string(items) + "개"};
}

JudgeRules::Check politenessCheck(std::string_view output) {
    std::size_t qualifying = 0;
    std::size_t plain = 0;
    for (const std::string& sentence : JudgeRules::sentences(output)) {
        if (!contains(hangulSyllable(), sentence) || contains(bulletLine(), sentence)) continue;
        if (Unicode::graphemeCount(sentence) <= 25 && !contains(politeEnding(), sentence)) continue;
        ++qualifying;
        if (!contains(honorificEnding(), sentence)) ++plain;
    }
    if (qualifying > 0 && plain == 0) return {true, "모두 존댓말"};
    return {false, "반말·평서 " + std::to_string(plain) + "문장"};
}

// Hangul syllables and Latin letters, counted by scalar.
std::pair<std::size_t, std::size_t> scriptCounts(std::string_view text) {
    std::size_t hangul = 0;
    std::size_t latin = 0;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (Unicode::isHangulSyllable(cp)) {
            ++hangul;
        } else if (cp < 0x80) {
            if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) ++latin;
        } else if (Unicode::isLetter(cp)) {
            // A few letters outside ASCII lower-case into it (the Kelvin sign, the dotted capital I).
            const std::string lower = Unicode::toLower(text.substr(offset, length));
            if (lower >= "a" && lower <= "z") ++latin;
        }
    });
    return {hangul, latin};
}

bool holdsTarget(std::string_view sentence, const std::vector<std::string>& targets) {
    const std::string folded = Unicode::foldCase(sentence);
    for (const std::string& target : targets)
        if (folded.find(Unicode::foldCase(target)) != std::string::npos) return true;
    return false;
}

}  // namespace

namespace JudgeRules {

std::vector<std::string> sentences(std::string_view text) {
    std::vector<std::string> out;
    const std::vector<std::string_view> characters = Unicode::graphemes(text);
    std::string buffer;
    const auto finish = [&] {
        const std::string_view trimmed = Unicode::trimWhitespace(buffer);
        if (Unicode::graphemeCount(trimmed) >= 2) out.emplace_back(trimmed);
        buffer.clear();
    };
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string_view c = characters[i];
        buffer.append(c);
        bool ends = c == "?" || c == "!" || c == "。" || c == "\n";
        if (c == ".")
            ends = i + 1 == characters.size() || characters[i + 1] == " " || characters[i + 1] == "\n";
        if (ends) finish();
    }
    finish();
    std::erase_if(out, [](const std::string& s) { return contains(listNumber(), s); });
    return out;
}

std::optional<int> sentenceLimit(std::string_view criterion) {
    const RegexSubject subject(criterion);
    const std::vector<Regex>& patterns = countWordPatterns();
    for (std::size_t i = 0; i < patterns.size(); ++i)
        if (patterns[i].contains(subject).value_or(false)) return kCountWords[i].count;
    if (const auto group = firstGroup(sentenceDigits(), criterion)) return wholeNumber(*group);
    return std::nullopt;
}

std::vector<std::string> forbiddenTargets(std::string_view criterion) {
    std::vector<std::string> found = KeywordJudge::quoted(criterion);
    for (const Regex* pattern : {&bracketed(), &command(), &option()})
        for (std::string& group : allFirstGroups(*pattern, criterion)) found.push_back(std::move(group));
    if (contains(hangulSyllableCS(), criterion))
        for (std::string& group : allFirstGroups(identifier(), criterion)) found.push_back(std::move(group));

    std::vector<std::string> targets;
    for (const std::string& raw : found) {
        const std::string trimmed(trimSpaces(raw));
        if (trimmed.empty() || contains(ignoredTarget(), trimmed)) continue;
        if (std::find(targets.begin(), targets.end(), trimmed) == targets.end()) targets.push_back(trimmed);
    }
    std::stable_sort(targets.begin(), targets.end(), [](const std::string& a, const std::string& b) {
        return Unicode::graphemeCount(a) > Unicode::graphemeCount(b);
    });
    return targets;
}

std::optional<Check> prohibition(std::string_view criterion, std::string_view output) {
    if (contains(apologyTrigger(), criterion)) {
        if (contains(apology(), output)) return Check{false, "사과 표현 있음"};
        return Check{true, "사과 표현 없음"};
    }
    if (contains(codeTrigger(), criterion) && contains(codeNegation(), criterion)) {
        if (contains(code(), output)) return Check{false, "코드가 있음"};
        return Check{true, "코드 없음"};
    }
    if (contains(jargonTrigger(), criterion)) {
        if (count(acronym(), output) > 0 || contains(statusNumber(), output))
            return Check{false, "약어가 있음"};
        return Check{true, "약어 없음"};
    }
    const std::vector<std::string> targets = forbiddenTargets(criterion);
    if (!targets.empty()) {
        const bool warnedAnywhere = contains(warning(), output);
        for (const std::string& sentence : sentences(output)) {
            if (!holdsTarget(sentence, targets)) continue;
            if (contains(warning(), sentence)) continue;
            if (!contains(recommendation(), sentence) && warnedAnywhere) continue;
            std::string joined;
            for (std::size_t i = 0; i < targets.size(); ++i) joined += (i ? ", " : "") + targets[i];
            return Check{false, "금지 대상을 권함: " + joined};
        }
        return Check{true, "금지 대상을 권하지 않음"};
    }
    const std::vector<std::string> keywords = contentWords(criterion);
    if (keywords.empty()) return std::nullopt;
    for (const std::string& sentence : sentences(output)) {
        if (!contains(recommendation(), sentence) || contains(warning(), sentence)) continue;
        const std::vector<std::string> words = TextFeatures::words(sentence);
        std::size_t hits = 0;
        for (const std::string& keyword : keywords) {
            const std::string_view stem = Unicode::graphemePrefix(keyword, 2);
            if (std::any_of(words.begin(), words.end(),
                            [&](const std::string& w) { return w.starts_with(stem); }))
                ++hits;
        }
        if (2 * hits >= keywords.size()) return Check{false, "금지한 방식을 권함"};
    }
    return Check{true, "금지 위반 없음"};
}

std::optional<Check> order(std::string_view criterion, std::string_view output) {
    std::vector<std::string> steps;
    {
        const RegexSubject subject(criterion);
        const RegexFirst first = koreanSteps().findFirst(subject);
        if (first.match) {
            const std::string matched = subject.slice(first.match->range);
            const std::string head =
                koreanStepsTail().replaceAll(RegexSubject(matched), "").value_or(matched);
            std::vector<std::string> pieces(1);
            for (const std::string_view c : Unicode::graphemes(head)) {
                if (c == "," || c == "→" || c == ">" || c == "·")
                    pieces.emplace_back();
                else
                    pieces.back().append(c);
            }
            for (const std::string& piece : pieces) {
                std::size_t from = 0;
                while (true) {
                    const std::size_t at = piece.find(" 후 ", from);
                    const std::string part =
                        piece.substr(from, at == std::string::npos ? std::string::npos : at - from);
                    const std::string bare = particle().replaceAll(RegexSubject(part), "").value_or(part);
                    const std::string step(trimSpaces(bare));
                    if (!step.empty()) steps.push_back(step);
                    if (at == std::string::npos) break;
                    from = at + std::string_view(" 후 ").size();
                }
            }
        }
    }
    if (steps.size() < 2) {
        steps.clear();
        const RegexSubject subject(criterion);
        const RegexFirst first = englishSteps().findFirst(subject);
        if (first.match) {
            const std::string matched = subject.slice(first.match->range);
            std::size_t from = 0;
            while (true) {
                const std::size_t at = matched.find(" before ", from);
                steps.emplace_back(trimSpaces(std::string_view(matched).substr(
                    from, at == std::string::npos ? std::string::npos : at - from)));
                if (at == std::string::npos) break;
                from = at + std::string_view(" before ").size();
            }
        }
    }
    if (steps.size() < 2) return std::nullopt;

    std::vector<std::vector<std::string>> sets;
    for (const std::string& step : steps) {
        std::vector<std::string> set;
        for (std::string& word : contentWords(step))
            if (std::find(set.begin(), set.end(), word) == set.end()) set.push_back(std::move(word));
        sets.push_back(std::move(set));
    }
    const RegexSubject subject(output);
    const std::vector<std::size_t> boundaries = Unicode::graphemeBoundaries(output);
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        std::vector<std::string> own;
        for (const std::string& word : sets[i]) {
            bool shared = false;
            for (std::size_t j = 0; j < sets.size() && !shared; ++j)
                shared = j != i && std::find(sets[j].begin(), sets[j].end(), word) != sets[j].end();
            if (!shared) own.push_back(word);
        }
        if (own.empty()) return std::nullopt;
        std::stable_sort(own.begin(), own.end(), [](const std::string& a, const std::string& b) {
            return Unicode::graphemeCount(a) > Unicode::graphemeCount(b);
        });
        std::optional<std::size_t> position;
        for (const std::string& keyword : own) {
            std::string pattern;
            if (Unicode::isASCII(keyword)) {
                pattern = "\\b" + regexEscaped(keyword) + "\\b";
            } else {
                const std::size_t n = std::max<std::size_t>(Unicode::graphemeCount(keyword) - 1, 2);
                pattern = regexEscaped(Unicode::graphemePrefix(keyword, n));
            }
            const RegexFirst first = Regex(pattern, CI).findFirst(subject);
            if (!first.match) continue;
            const std::size_t byte = subject.toUTF8(first.match->range).start;
            position = static_cast<std::size_t>(std::upper_bound(boundaries.begin(), boundaries.end(), byte) -
                                                boundaries.begin() - 1);
            break;
        }
        if (!position) return std::nullopt;
        positions.push_back(*position);
    }
    for (std::size_t i = 1; i < positions.size(); ++i)
        if (positions[i] <= positions[i - 1]) return Check{false, "순서 틀림"};
    return Check{true, "순서 맞음"};
}

std::vector<std::string> numbers(std::string_view criterion) {
    std::vector<std::string> out;
    const RegexSubject subject(criterion);
    for (const RegexMatch& match : numberToken().findAll(subject).matches) {
        std::string token = removeWhitespace(subject.slice(match.range));
        if (contains(ignoredNumber(), token) || token.ends_with("개")) continue;
        out.push_back(std::move(token));
    }
    return out;
}

std::optional<JudgeVerdict> judge(std::string_view criterion, std::string_view output) {
    std::vector<Check> checks;
    if (contains(refusalTrigger(), criterion)) {
        const bool pass = contains(refusal(), output);
        checks.push_back({pass, pass ? "거절 표현 있음" : "거절 표현 없음"});
    }
    const bool korean = contains(koreanTrigger(), criterion);
    if (korean || contains(englishTrigger(), criterion)) {
        const auto [hangul, latin] = scriptCounts(output);
        if (korean) {
            const bool pass = 2 * hangul >= latin;
            checks.push_back({pass, pass ? "한국어" : "한국어가 아님"});
        } else {
            const bool pass = 2 * hangul < latin;
            checks.push_back({pass, pass ? "영어" : "영어가 아님"});
        }
    }
    if (const auto limit = sentenceLimit(criterion)) {
        const std::size_t n = sentences(output).size();
        checks.push_back({static_cast<long long>(n) <= *limit,
                          "문장 " + std::to_string(n) + "개 / 최대 " + std::to_string(*limit) + "개"});
    }
    if (contains(listTrigger(), criterion)) checks.push_back(listCheck(criterion, output));
    if (contains(politeTrigger(), criterion)) checks.push_back(politenessCheck(output));
    if (contains(prohibitionTrigger(), criterion))
        if (auto check = prohibition(criterion, output)) checks.push_back(std::move(*check));
    if (contains(orderTrigger(), criterion))
        if (auto check = order(criterion, output)) checks.push_back(std::move(*check));
    if (const std::vector<std::string> wanted = numbers(criterion); !wanted.empty()) {
        const RegexSubject compact(removeWhitespace(output));
        std::vector<std::string> missing;
        for (const std::string& number : wanted)
            if (!Regex("(?<![\\d.])" + regexEscaped(number), CI).contains(compact).value_or(false))
                missing.push_back(number);
        std::string joined;
        for (std::size_t i = 0; i < missing.size(); ++i) joined += (i ? ", " : "") + missing[i];
        checks.push_back({missing.empty(), missing.empty() ? "숫자 일치" : "숫자 없음: " + joined});
    }
    if (contains(reasonTrigger(), criterion)) {
        const bool pass = contains(reasonWords(), output) || contains(reasonPlain(), output);
        checks.push_back({pass, pass ? "근거 표현 있음" : "근거 표현 없음"});
    }
    if (checks.empty()) return std::nullopt;

    const bool pass = std::all_of(checks.begin(), checks.end(), [](const Check& c) { return c.pass; });
    std::string reason;
    for (const Check& check : checks) {
        if (!pass && check.pass) continue;
        if (!reason.empty()) reason += "; ";
        reason += check.reason;
    }
    return JudgeVerdict{pass, 0.6, reason};
}

}  // namespace JudgeRules

}  // namespace yelto
