#include "documents/doc_compare.h"

#include <algorithm>
#include <array>
#include <deque>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/strings.h"
#include "documents/doc_pattern.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

std::vector<std::string> uniqued(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    std::unordered_set<std::string_view> seen;
    out.reserve(items.size());
    for (const std::string& item : items)
        if (seen.insert(item).second) out.push_back(item);
    return out;
}

namespace DocCompare {

namespace {

constexpr RegexFlags kCI = RegexFlags::CaseInsensitive;

const std::array<DocPattern, 5>& headings() {
    static const std::array<DocPattern, 5> patterns = {
        DocPattern(R"(^\s*(제\s*\d+\s*조(?:\s*의\s*\d+)?)\s*(?:[(（]([^)）]{1,40})[)）])?)", kCI),
        DocPattern(R"(^\s*((?:Article|Section|Clause)\s+\d+(?:\.\d+)*)\.?\s*([^\n]{0,60})?)", kCI),
        DocPattern(R"(^\s*#{1,6}\s+((?:\d+(?:\.\d+)*\.?)?)\s*([^\n]{1,80}))", kCI),
        DocPattern(R"(^\s*(\d+(?:\.\d+)+)\.?\s+([^\n]{0,60}))", kCI),
        DocPattern(R"(^\s*(\d{1,2})\.\s+([^\n]{0,60}))", kCI),
    };
    return patterns;
}

// False when no heading pattern can match the line: every one starts with optional spaces and
// then 제, a digit, '#', or a word starting with a, s or c in either case. Only first characters
// that are plainly none of these are ruled out; the patterns decide the rest.
bool mayBeHeading(std::string_view line) {
    if (line.empty()) return false;
    const auto c = static_cast<unsigned char>(line[0]);
    if (c < 0x80) {
        if (c <= ' ' || c == '#' || (c >= '0' && c <= '9')) return true;
        const char lower = static_cast<char>(c | 0x20);
        return lower == 'a' || lower == 's' || lower == 'c';
    }
    std::size_t at = 0;
    const char32_t first = Unicode::decodeNext(line, at);
    const bool hangul = Unicode::isHangulSyllable(first) && first != U'제';
    const bool circledNumber = first >= 0x2460 && first <= 0x2473;  // ① … ⑳
    return !hangul && !circledNumber;
}

// The common Korean heading 제N조, bare or with (title), at the very start of a line, read as the
// first heading pattern reads it. nullopt whenever the line holds something that pattern may read
// otherwise (spaces, 의, digits of other scripts, U+FFFD or an invalid byte where it looks):
// the patterns then decide.
std::optional<ClauseHeading> plainKoreanHeading(std::string_view line) {
    constexpr std::string_view kJe = "제";
    constexpr std::string_view kJo = "조";
    if (!line.starts_with(kJe)) return std::nullopt;
    std::size_t i = kJe.size();
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == kJe.size() || line.substr(i, kJo.size()) != kJo) return std::nullopt;
    i += kJo.size();
    ClauseHeading heading{std::string(line.substr(0, i)), std::nullopt};
    if (i == line.size()) return heading;
    std::size_t open = i;
    const char32_t after = Unicode::decodeNext(line, open);
    if (after == '(' || after == U'（') {
        // One to 40 characters and then a closing parenthesis make the title; else there is none.
        std::size_t at = open;
        for (std::size_t taken = 0; taken <= 40 && at < line.size(); ++taken) {
            std::size_t next = at;
            const char32_t cp = Unicode::decodeNext(line, next);
            if (cp == 0xFFFD) return std::nullopt;
            if (cp == ')' || cp == U'）') {
                const std::string_view title = Unicode::trimSpaces(line.substr(open, at - open));
                if (taken > 0 && !title.empty()) heading.title = std::string(title);
                return heading;
            }
            at = next;
        }
        return heading;
    }
    const bool plain = after < 0x80 ? after > ' ' && after != 0x7F : Unicode::isHangulSyllable(after) && after != U'의';
    if (!plain) return std::nullopt;
    return heading;
}

const DocPattern& headingStrip() {
    static const DocPattern pattern(
        R"(^\s*(?:제\s*\d+\s*조(?:\s*의\s*\d+)?|(?:Article|Section|Clause)\s+\d+(?:\.\d+)*\.?|#{1,6}\s+(?:\d+(?:\.\d+)*\.?)?|\d+(?:\.\d+)*\.?))",
        kCI);
    return pattern;
}

// Bytes from the start of text up to the first character that no part of headingStrip can take:
// ASCII punctuation other than '.' and '#', or a syllable other than 제, 조 and 의. Everything else
// (letters of any case, digits of any script, white space, other characters) is left to the pattern.
std::size_t headingStripReach(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
            if (c > ' ' && c != 0x7F && !alnum && c != '.' && c != '#') return i;
            ++i;
            continue;
        }
        std::size_t next = i;
        const char32_t cp = Unicode::decodeNext(text, next);
        if (Unicode::isHangulSyllable(cp) && cp != U'제' && cp != U'조' && cp != U'의') return i;
        i = next;
    }
    return i;
}

const DocPattern& moneyRe() {
    static const DocPattern pattern(
        R"((?:₩|\$|USD|KRW|원화)?\s?\d[\d,]*(?:\.\d+)?\s?(?:억|천만|백만|만)?\s?(?:원|달러|USD|KRW|dollars?))", kCI);
    return pattern;
}
const DocPattern& percentRe() {
    static const DocPattern pattern(R"(\d+(?:\.\d+)?\s?(?:%|퍼센트|percent))", kCI);
    return pattern;
}
// Numeric dates, and English contracts' «August 10, 2026» and «30 July 2026».
#define YELTO_MONTH \
    "(?i:January|February|March|April|May|June|July|August|September|October|November|December|Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sept|Sep|Oct|Nov|Dec)"
#define YELTO_DAY "(?:3[01]|[12][0-9]|0?[1-9])(?:st|nd|rd|th)?"
const DocPattern& dateRe() {
    static const DocPattern pattern(
        R"(\d{4}\s?[.\-/년]\s?\d{1,2}\s?[.\-/월]\s?\d{1,2}\s?일?)"
        R"(|\b)" YELTO_MONTH R"(\.?\s)" YELTO_DAY R"(,?\s\d{4}\b)"
        R"(|\b)" YELTO_DAY R"(\s(?:of\s)?)" YELTO_MONTH R"(\.?,?\s\d{4}\b)",
        RegexFlags::None);
    return pattern;
}
#undef YELTO_MONTH
#undef YELTO_DAY

// An English date as matched and normalised («august10,2026», «30july2026», «10thofaug.2026»)
// written as yyyy-mm-dd, so that «Aug 10, 2026» and «August 10, 2026» are one date; other
// dates as they are.
std::string isoEnglishDate(std::string normalised) {
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    std::vector<std::string> numbers;
    std::string letters, run;
    for (const char c : normalised) {
        if (c >= '0' && c <= '9') {
            run += c;
            continue;
        }
        if (!run.empty()) numbers.push_back(std::exchange(run, {}));
        if (c >= 'a' && c <= 'z') letters += c;
    }
    if (!run.empty()) numbers.push_back(run);
    std::size_t month = 0;
    for (std::size_t m = 0; m < 12 && month == 0; ++m)
        if (letters.find(kMonths[m]) != std::string::npos) month = m + 1;
    if (month == 0 || numbers.size() != 2 || numbers[0].size() > 2 || numbers[1].size() != 4) return normalised;
    const int day = std::stoi(numbers[0]);
    if (day < 1 || day > 31) return normalised;
    return numbers[1] + (month < 10 ? "-0" : "-") + std::to_string(month) + (day < 10 ? "-0" : "-") + std::to_string(day);
}
const DocPattern& durationRe() {
    static const DocPattern pattern(
        R"(\d+\s?(?:영업일|일|주|개월|달|년|시간|business days?|days?|weeks?|months?|years?|hours?)(?![가-힣]{0,1}\d))",
        kCI);
    return pattern;
}

// Cheap tests that a fact pattern passes wherever it can match, so a scan is skipped only where
// it would find nothing. The patterns read \d as any decimal digit and \s as any white space, and
// a case-insensitive ASCII word also matches cased letters outside ASCII (ſ, K, ligatures): any
// code point outside ASCII that is not known to be caseless may be any of these. Caseless code
// points are never decimal digits.
struct FactHints {
    bool digit = false;  // an ASCII digit or a code point that may be a digit
    bool other = false;  // a code point outside ASCII not known to be caseless
};

FactHints factHints(std::string_view text) {
    FactHints h;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c >= '0' && c <= '9') h.digit = true;
            ++i;
            continue;
        }
        if (!Unicode::isCaseless(Unicode::decodeNext(text, i))) {
            h.other = true;
            h.digit = true;
            return h;
        }
    }
    return h;
}

// Whether text holds word (lower-case ASCII) with ASCII letters of either case.
bool holdsASCIIWord(std::string_view text, std::string_view word) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        std::size_t k = 0;
        while (k < word.size() && lower(text[at + k]) == word[k]) ++k;
        if (k == word.size()) return true;
    }
    return false;
}

bool holdsAny(std::string_view text, const FactHints& h, std::initializer_list<std::string_view> literals,
              std::initializer_list<std::string_view> asciiWords) {
    if (h.other) return true;
    for (std::string_view l : literals)
        if (text.find(l) != std::string_view::npos) return true;
    for (std::string_view w : asciiWords)
        if (holdsASCIIWord(text, w)) return true;
    return false;
}

bool mayHoldMoney(std::string_view text, const FactHints& h) {
    return h.digit && holdsAny(text, h, {"원", "달러"}, {"usd", "krw", "dollar"});
}
bool mayHoldPercent(std::string_view text, const FactHints& h) {
    return h.digit && holdsAny(text, h, {"%", "퍼센트"}, {"percent"});
}
bool mayHoldDuration(std::string_view text, const FactHints& h) {
    return h.digit && holdsAny(text, h, {"일", "주", "개월", "달", "년", "시간"}, {"day", "week", "month", "year", "hour"});
}
// A numeric date needs four digits in a row and then a space or one of . - / 년; an English one
// four digits and a month's name.
bool mayHoldDate(std::string_view text) {
    std::size_t run = 0;
    std::size_t i = 0;
    bool year = false;
    bool other = false;  // a code point that may be a letter of a month's name when case is folded
    while (i < text.size()) {
        const char32_t cp = Unicode::decodeNext(text, i);
        const bool maybeDigit = cp < 0x80 ? (cp >= '0' && cp <= '9') : !Unicode::isCaseless(cp);
        if (cp >= 0x80 && maybeDigit) other = true;
        if (run >= 4) {
            year = true;
            const bool separator = cp == '.' || cp == '-' || cp == '/' || cp == U'년';
            if (separator || cp <= ' ' || cp == 0x7F || maybeDigit || Unicode::isWhitespace(cp)) return true;
        }
        run = maybeDigit ? run + 1 : 0;
    }
    if (!year && run < 4) return false;
    if (other) return true;
    for (const std::string_view month : {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"})
        if (holdsASCIIWord(text, month)) return true;
    return false;
}

struct Phrase {
    std::string_view text;
    std::string_view label;
    bool ascii;
};

// The obligation phrases, longest first (ties in table order).
constexpr std::array<Phrase, 14> kPhrases = {{
    {"reasonable efforts", "노력", true},
    {"best efforts", "노력", true},
    {"shall not", "금지", true},
    {"must not", "금지", true},
    {"하여야 한다", "의무", false},
    {"하여야 하며", "의무", false},
    {"할 수 있다", "재량", false},
    {"할 수 없다", "금지", false},
    {"하지 못한다", "금지", false},
    {"해야 한다", "의무", false},
    {"shall", "의무", true},
    {"must", "의무", true},
    {"노력한다", "노력", false},
    {"may", "재량", true},
}};

// Whole-word forms of the ASCII phrases, compiled once.
const DocPattern& wholeWord(std::size_t i) {
    static const std::vector<DocPattern> patterns = [] {
        std::vector<DocPattern> out;
        for (const Phrase& p : kPhrases) {
            std::string escaped;
            for (char c : p.text) {
                if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos) escaped.push_back('\\');
                escaped.push_back(c);
            }
            out.emplace_back(R"(\b)" + escaped + R"(\b)", RegexFlags::None);
        }
        return out;
    }();
    return patterns[i];
}

constexpr std::array<std::string_view, 6> kNegations = {"않는다", "아니한다", "아니다", "없다", "불가", " not "};
constexpr std::array<std::string_view, 29> kSensitive = {
    "손해배상", "배상", "위약", "책임", "면책", "해지", "해제", "갱신", "비밀", "기밀",
    "지식재산", "저작권", "관할", "준거법", "대금", "지급", "보증", "경업", "liability", "indemn",
    "terminat", "renew", "confidential", "intellectual property", "governing law", "jurisdiction", "payment", "warrant",
    "penalt",
};


std::string withoutSpaces(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

// Each match, spaces removed and lower-cased.
std::vector<std::string> normalised(const RegexSubject& subject, const std::vector<RegexMatch>& matches) {
    std::vector<std::string> out;
    out.reserve(matches.size());
    for (const RegexMatch& m : matches) out.push_back(Unicode::toLower(withoutSpaces(subject.slice(m.range))));
    return out;
}

std::vector<std::string> normalisedMatches(const DocPattern& pattern, const RegexSubject& subject) {
    return normalised(subject, pattern.all(subject));
}

std::optional<std::string> groupValue(const RegexSubject& subject, const RegexMatch& m, std::size_t i) {
    const std::string g = DocPattern::group(subject, m, i);
    const std::string_view trimmed = Unicode::trimSpaces(g);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

int riskRank(std::string_view risk) {
    if (risk == "high") return 0;
    if (risk == "medium") return 1;
    if (risk == "low") return 2;
    return 3;
}

std::vector<std::string> sortedWordSet(std::string_view text) {
    std::vector<std::string> words = TextFeatures::words(text);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

double jaccard(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t shared = 0;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    const std::size_t all = a.size() + b.size() - shared;
    return all == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(all);
}

std::vector<std::vector<float>> vectors(const Embedder& embedder, const std::vector<DocClause>& clauses) {
    std::vector<std::string> texts;
    texts.reserve(clauses.size());
    for (const DocClause& c : clauses) texts.push_back(c.title.value_or("") + "\n" + c.text);
    std::vector<std::vector<float>> out = embedder.embed(texts);
    if (out.size() != texts.size()) throw YeltoError::failed("임베딩 결과 수가 맞지 않습니다.");
    return out;
}

std::string sidedRisk(std::string_view text) { return sensitive(text) ? "high" : "medium"; }

}  // namespace

std::optional<ClauseHeading> heading(std::string_view line) {
    if (!mayBeHeading(line)) return std::nullopt;
    if (std::optional<ClauseHeading> plain = plainKoreanHeading(line)) return plain;
    const RegexSubject subject(line);
    for (const DocPattern& pattern : headings()) {
        const std::optional<RegexMatch> m = pattern.first(subject);
        if (!m) continue;
        std::optional<std::string> number = groupValue(subject, *m, 1);
        if (number) {
            std::string n = withoutSpaces(*number);
            if (!n.empty() && n.back() == '.') n.pop_back();
            number = Unicode::toLower(n);
        }
        return ClauseHeading{std::move(number), groupValue(subject, *m, 2)};
    }
    return std::nullopt;
}

std::vector<DocClause> clauses(std::string_view text) {
    std::string normalised(text);
    normalised = Strings::replaceAll(std::move(normalised), "\r\n", "\n");

    std::vector<DocClause> out;
    bool sawHeading = false;
    struct Current {
        std::optional<std::string> number;
        std::optional<std::string> title;
        std::string text;
    };
    std::optional<Current> current;
    const auto flush = [&] {
        if (!current) return;
        const std::string_view trimmed = Unicode::trimWhitespace(current->text);
        if (!trimmed.empty() || current->number)
            out.push_back({std::move(current->number), std::move(current->title), std::string(trimmed),
                           static_cast<std::int64_t>(out.size())});
        current.reset();
    };

    std::size_t start = 0;
    while (start <= normalised.size()) {
        std::size_t end = normalised.find('\n', start);
        if (end == std::string::npos) end = normalised.size();
        const std::string_view line(normalised.data() + start, end - start);
        std::optional<ClauseHeading> opened = heading(line);
        if (opened) {
            sawHeading = true;
            flush();
            current = Current{std::move(opened->number), std::move(opened->title), std::string(line)};
        } else if (current) {
            current->text += '\n';
            current->text += line;
        } else {
            current = Current{std::nullopt, std::nullopt, std::string(line)};
        }
        start = end + 1;
    }
    flush();
    if (sawHeading) return out;

    out.clear();
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t cut = text.find("\n\n", at);
        if (cut == std::string_view::npos) cut = text.size();
        const std::string_view piece = Unicode::trimWhitespace(text.substr(at, cut - at));
        if (!piece.empty())
            out.push_back({std::nullopt, std::nullopt, std::string(piece), static_cast<std::int64_t>(out.size())});
        at = cut + 2;
    }
    return out;
}

Facts facts(std::string_view text) {
    Facts f;
    const RegexSubject subject(text);
    // Blanking only takes characters away, so the hints of the text hold for every blanked form.
    const FactHints hints = factHints(text);
    std::vector<RegexMatch> money;
    if (mayHoldMoney(text, hints)) money = moneyRe().all(subject);
    f.money = normalised(subject, money);
    if (mayHoldPercent(text, hints)) f.percents = normalisedMatches(percentRe(), subject);
    if (mayHoldDate(text)) {
        f.dates = normalisedMatches(dateRe(), subject);
        for (std::string& date : f.dates) date = isoEnglishDate(std::move(date));
    }

    // Durations are read once money, dates and percents are blanked out, in that order. While
    // nothing is blanked the text's own subject stands for the blanked text.
    std::optional<std::string> blanked;
    if (!money.empty()) blanked = DocPattern::replacedMatches(subject, money, " ");
    const auto current = [&]() -> std::string_view { return blanked ? std::string_view(*blanked) : text; };
    const auto blank = [&](const DocPattern& pattern) {
        blanked = blanked ? pattern.replaced(RegexSubject(*blanked), " ") : pattern.replaced(subject, " ");
    };
    if (mayHoldDate(current())) blank(dateRe());
    if (mayHoldPercent(current(), hints)) blank(percentRe());
    if (mayHoldDuration(current(), hints))
        f.durations = blanked ? normalisedMatches(durationRe(), RegexSubject(*blanked))
                              : normalisedMatches(durationRe(), subject);

    const std::string lowered = Unicode::toLower(text);
    std::string working = lowered;
    std::optional<RegexSubject> loweredSubject;
    for (std::size_t i = 0; i < kPhrases.size(); ++i) {
        const Phrase& phrase = kPhrases[i];
        if (working.find(phrase.text) == std::string::npos) continue;
        if (phrase.ascii) {
            if (!loweredSubject) loweredSubject.emplace(lowered);
            if (!wholeWord(i).found(*loweredSubject)) continue;
        }
        f.obligations.emplace_back(phrase.label);
        working = Strings::replaceAll(std::move(working), phrase.text, " ");
    }

    for (std::string_view word : kNegations) f.negations += static_cast<std::int64_t>(Strings::occurrences(lowered, word));
    f.negations += static_cast<std::int64_t>(Strings::occurrences(lowered, "no "));

    for (std::string_view w : {std::string_view("갑"), std::string_view("을"), std::string_view("병")}) {
        const std::string p(w);
        const std::array<std::string, 9> forms = {
            "\"" + p + "\"", "“" + p + "”", "‘" + p + "’", " " + p + "은", " " + p + "는",
            " " + p + "이",  " " + p + "에게", p + "은 ",   p + "이 ",
        };
        for (const std::string& form : forms)
            if (text.find(form) != std::string_view::npos) {
                f.parties.push_back(p);
                break;
            }
    }
    return f;
}

bool sensitive(std::string_view text) {
    const std::string lowered = Unicode::toLower(text);
    for (std::string_view term : kSensitive)
        if (lowered.find(term) != std::string::npos) return true;
    return false;
}

std::string label(const DocClause& clause) {
    if (clause.number && clause.title) return *clause.number + " " + *clause.title;
    if (clause.number) return *clause.number;
    std::string head(Unicode::graphemePrefix(clause.text, 24));
    std::replace(head.begin(), head.end(), '\n', ' ');
    if (Unicode::graphemeCount(clause.text) > 24) head += "…";
    return head;
}

std::string bodyKey(const DocClause& clause) {
    if (!clause.number) return TextFeatures::normalize(clause.text);
    // The pattern is anchored at the start and looks at no character it does not take, so it
    // reads only the reach and the rest follows unread.
    const std::string_view text = clause.text;
    const std::size_t reach = headingStripReach(text);
    const RegexSubject subject(text.substr(0, reach));
    const std::optional<RegexMatch> m = headingStrip().first(subject);
    if (!m) return TextFeatures::normalize(text);
    std::string body = docSlice(subject, m->range.end, subject.units().size());
    body += text.substr(reach);
    return TextFeatures::normalize(body);
}

std::optional<std::string> diffList(std::string_view label, const std::vector<std::string>& before,
                                    const std::vector<std::string>& after) {
    if (before == after) return std::nullopt;
    std::vector<std::string> dropped;
    std::vector<std::string> added;
    for (const std::string& x : before)
        if (std::find(after.begin(), after.end(), x) == after.end()) dropped.push_back(x);
    for (const std::string& x : after)
        if (std::find(before.begin(), before.end(), x) == before.end()) added.push_back(x);
    const std::string l(label);
    if (!dropped.empty() && !added.empty()) return l + " " + joined(dropped, ", ") + " → " + joined(added, ", ");
    if (!dropped.empty()) return l + " 삭제: " + joined(dropped, ", ");
    if (!added.empty()) return l + " 추가: " + joined(added, ", ");
    return std::nullopt;
}

std::pair<std::string, std::vector<std::string>> explain(std::string_view before, std::string_view after) {
    const Facts b = facts(before);
    const Facts a = facts(after);
    bool material = false;
    std::vector<std::string> lines;
    const auto add = [&](std::optional<std::string> line) {
        if (!line) return;
        lines.push_back(std::move(*line));
        material = true;
    };
    add(diffList("금액", b.money, a.money));
    add(diffList("기간", b.durations, a.durations));
    add(diffList("비율", b.percents, a.percents));
    add(diffList("날짜", b.dates, a.dates));
    add(diffList("의무 표현", b.obligations, a.obligations));
    if (b.negations != a.negations)
        add("부정 표현 수 " + std::to_string(b.negations) + " → " + std::to_string(a.negations) + " (뜻이 뒤집혔을 수 있음)");
    add(diffList("당사자", b.parties, a.parties));
    // A fraction ("계약금액의 1/1,000") states a rate as a percent does.
    static const DocPattern fraction(R"~((?<![\d/])\d+\s*/\s*\d[\d,]*(?![\d/]))~", RegexFlags::None);
    const auto fractions = [&](std::string_view text) {
        std::vector<std::string> out;
        const RegexSubject s(text);
        for (const RegexMatch& m : fraction.all(s)) {
            std::string f;
            for (char c : s.slice(m.range))
                if (c != ' ' && c != ',') f += c;
            out.push_back(std::move(f));
        }
        return out;
    };
    const std::vector<std::string> fractionsBefore = fractions(before), fractionsAfter = fractions(after);
    add(diffList("분수 비율", fractionsBefore, fractionsAfter));
    // A penalty whose rate or amount changed, or a cost or duty moved to the other party, is
    // what a reviewer must see first, whatever else the clause says.
    static const DocPattern penaltyWords(R"~(지체상금|위약금|위약벌|손해배상|배상금|penalt|liquidated damages)~",
                                         RegexFlags::CaseInsensitive);
    static const DocPattern costWords(R"~(비용|부담|책임|배상|수수료|cost|expense|bear)~", RegexFlags::CaseInsensitive);
    const bool rateChanged = b.percents != a.percents || b.money != a.money || fractionsBefore != fractionsAfter;
    const bool penalty = rateChanged && (penaltyWords.found(RegexSubject(before)) || penaltyWords.found(RegexSubject(after)));
    const bool shifted = b.parties != a.parties && !b.parties.empty() && !a.parties.empty() &&
                         (costWords.found(RegexSubject(before)) || costWords.found(RegexSubject(after)));
    // A duty or a prohibition turned into a permission (or back), and a warranty's term changed.
    static const DocPattern warrantyWords(R"~(하자|보증|warrant)~", RegexFlags::CaseInsensitive);
    const bool turned = b.obligations != a.obligations && !b.obligations.empty() && !a.obligations.empty();
    const bool warranty = b.durations != a.durations &&
                          (warrantyWords.found(RegexSubject(before)) || warrantyWords.found(RegexSubject(after)));

    const std::vector<std::string> wordsBefore = TextFeatures::words(before);
    const std::vector<std::string> wordsAfter = TextFeatures::words(after);
    const std::unordered_set<std::string_view> setBefore(wordsBefore.begin(), wordsBefore.end());
    const std::unordered_set<std::string_view> setAfter(wordsAfter.begin(), wordsAfter.end());
    std::vector<std::string> removed;
    std::vector<std::string> added;
    for (const std::string& w : uniqued(wordsBefore))
        if (!setAfter.contains(w)) removed.push_back(w);
    for (const std::string& w : uniqued(wordsAfter))
        if (!setBefore.contains(w)) added.push_back(w);
    if (!removed.empty() || !added.empty()) {
        if (removed.size() > 6) removed.resize(6);
        if (added.size() > 6) added.resize(6);
        lines.push_back("낱말 −[" + joined(removed, " ") + "] +[" + joined(added, " ") + "]");
    }
    if (lines.empty()) lines.emplace_back("띄어쓰기·문장부호만 다름");

    const bool touchy = sensitive(before) || sensitive(after);
    std::string risk = (material && touchy) || penalty || shifted || turned || warranty
                           ? "high"
                           : (material || touchy ? "medium" : "low");
    return {std::move(risk), std::move(lines)};
}

DocCompareReport compare(std::string_view before, std::string_view after, const Embedder& embedder) {
    const std::vector<DocClause> b = clauses(before);
    const std::vector<DocClause> a = clauses(after);
    for (const auto& [side, list] : {std::pair{"이전 판", &b}, std::pair{"새 판", &a}})
        if (list->size() > kMaxClauses)
            throw YeltoError::usage(std::string("조항이 너무 많습니다: ") + side + " " + std::to_string(list->size()) +
                                    "개 (한 판에 " + std::to_string(kMaxClauses) + "개까지)");
    const std::vector<std::vector<float>> vb = vectors(embedder, b);
    const std::vector<std::vector<float>> va = vectors(embedder, a);

    std::vector<std::string> keyB;
    std::vector<std::string> keyA;
    for (const DocClause& c : b) keyB.push_back(bodyKey(c));
    for (const DocClause& c : a) keyA.push_back(bodyKey(c));

    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> partnerB(b.size(), kNone);
    std::vector<std::size_t> partnerA(a.size(), kNone);

    // Later clauses by body key, in order: the first still free one is the partner.
    std::unordered_map<std::string_view, std::deque<std::size_t>> byKey;
    for (std::size_t j = 0; j < a.size(); ++j) byKey[keyA[j]].push_back(j);
    for (std::size_t i = 0; i < b.size(); ++i) {
        const auto it = byKey.find(keyB[i]);
        if (it == byKey.end() || it->second.empty()) continue;
        const std::size_t j = it->second.front();
        it->second.pop_front();
        partnerB[i] = j;
        partnerA[j] = i;
    }

    struct Pair {
        std::size_t b;
        std::size_t a;
        double score;
    };
    std::vector<std::size_t> freeB;
    std::vector<std::size_t> freeA;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (partnerB[i] == kNone) freeB.push_back(i);
    for (std::size_t j = 0; j < a.size(); ++j)
        if (partnerA[j] == kNone) freeA.push_back(j);
    std::vector<Pair> pairs;
    if (!freeB.empty() && !freeA.empty()) {
        std::vector<std::vector<std::string>> wordsB(b.size());
        std::vector<std::vector<std::string>> wordsA(a.size());
        std::vector<std::optional<std::string>> titleB(b.size());
        std::vector<std::optional<std::string>> titleA(a.size());
        for (std::size_t i : freeB) {
            wordsB[i] = sortedWordSet(b[i].text);
            if (b[i].title) titleB[i] = TextFeatures::normalize(*b[i].title);
        }
        for (std::size_t j : freeA) {
            wordsA[j] = sortedWordSet(a[j].text);
            if (a[j].title) titleA[j] = TextFeatures::normalize(*a[j].title);
        }
        for (std::size_t i : freeB)
            for (std::size_t j : freeA) {
                double score = static_cast<double>(VectorMath::dot(vb[i], va[j]));
                if (titleB[i] && titleA[j] && *titleB[i] == *titleA[j]) score += 0.25;
                if (b[i].number && a[j].number && *b[i].number == *a[j].number) score += 0.1;
                score += 0.4 * jaccard(wordsB[i], wordsA[j]);
                if (score >= kPairScore) pairs.push_back({i, j, score});
            }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.score > y.score; });
    for (const Pair& p : pairs) {
        if (partnerB[p.b] != kNone || partnerA[p.a] != kNone) continue;
        partnerB[p.b] = p.a;
        partnerA[p.a] = p.b;
    }

    DocCompareReport report;
    report.clausesBefore = static_cast<std::int64_t>(b.size());
    report.clausesAfter = static_cast<std::int64_t>(a.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        const DocClause& earlier = b[i];
        if (partnerB[i] == kNone) {
            report.changes.push_back({"removed", sidedRisk(earlier.text), earlier.text, std::nullopt, label(earlier),
                                      {"조항 삭제"}});
            continue;
        }
        const DocClause& later = a[partnerB[i]];
        if (keyB[i] == keyA[partnerB[i]]) {
            ++report.unchanged;
            if (earlier.number && later.number && *earlier.number != *later.number)
                report.changes.push_back({"moved", "low", earlier.number, later.number, label(later),
                                          {"번호 변경 " + *earlier.number + " → " + *later.number}});
            continue;
        }
        auto [risk, details] = explain(earlier.text, later.text);
        report.changes.push_back({"changed", std::move(risk), earlier.text, later.text, label(later), std::move(details)});
    }
    for (std::size_t j = 0; j < a.size(); ++j)
        if (partnerA[j] == kNone)
            report.changes.push_back({"added", sidedRisk(a[j].text), std::nullopt, a[j].text, label(a[j]), {"조항 추가"}});

    std::vector<std::string> keys;
    keys.reserve(report.changes.size());
    for (const ClauseChange& c : report.changes) keys.push_back(Unicode::nfc(c.label));
    std::vector<std::size_t> order(report.changes.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const int rx = riskRank(report.changes[x].risk);
        const int ry = riskRank(report.changes[y].risk);
        if (rx != ry) return rx < ry;
        return keys[x] < keys[y];
    });
    std::vector<ClauseChange> sorted;
    sorted.reserve(order.size());
    for (std::size_t k : order) sorted.push_back(std::move(report.changes[k]));
    report.changes = std::move(sorted);
    return report;
}

std::string render(const DocCompareReport& report, std::size_t limit) {
    std::size_t high = 0;
    std::size_t medium = 0;
    std::size_t low = 0;
    for (const ClauseChange& c : report.changes) {
        if (c.risk == "high") ++high;
        if (c.risk == "medium") ++medium;
        if (c.risk == "low") ++low;
    }
    std::string out = "조항 " + std::to_string(report.clausesBefore) + " → " + std::to_string(report.clausesAfter) +
                      ", 그대로 " + std::to_string(report.unchanged) + ", 변경 " + std::to_string(report.changes.size()) +
                      " (높음 " + std::to_string(high) + ", 중간 " + std::to_string(medium) + ", 낮음 " +
                      std::to_string(low) + ")";
    const std::size_t shown = std::min(limit, report.changes.size());
    for (std::size_t k = 0; k < shown; ++k) {
        const ClauseChange& c = report.changes[k];
        const std::string_view mark = c.risk == "high" ? "‼" : c.risk == "medium" ? "!" : c.risk == "low" ? "·" : "";
        const std::string_view kind = c.kind == "changed"   ? std::string_view("변경")
                                      : c.kind == "added"   ? std::string_view("추가")
                                      : c.kind == "removed" ? std::string_view("삭제")
                                      : c.kind == "moved"   ? std::string_view("이동")
                                                            : std::string_view(c.kind);
        out += "\n";
        out += mark;
        out += " [";
        out += kind;
        out += "] " + c.label + ": " + joined(c.details, "; ");
    }
    if (report.changes.size() > shown) out += "\n… 외 " + std::to_string(report.changes.size() - shown) + "건";
    return out;
}

JSONValue toJSON(const DocCompareReport& report) {
    JSONValue changes = JSONValue::array();
    for (const ClauseChange& c : report.changes) {
        JSONValue change = JSONValue::object();
        change["kind"] = c.kind;
        change["risk"] = c.risk;
        if (c.before) change["before"] = *c.before;
        if (c.after) change["after"] = *c.after;
        change["label"] = c.label;
        JSONValue details = JSONValue::array();
        for (const std::string& d : c.details) details.push(d);
        change["details"] = std::move(details);
        changes.push(std::move(change));
    }
    JSONValue out = JSONValue::object();
    out["clausesBefore"] = report.clausesBefore;
    out["clausesAfter"] = report.clausesAfter;
    out["unchanged"] = report.unchanged;
    out["changes"] = std::move(changes);
    return out;
}

}  // namespace DocCompare

}  // namespace yelto
