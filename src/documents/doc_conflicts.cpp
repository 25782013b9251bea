#include "documents/doc_conflicts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "core/strings.h"
#include "documents/doc_conflict_patterns.h"
#include "text/unicode.h"

namespace yelto::DocConflicts {

namespace {

using Emit = std::function<void(std::string, std::string, std::string, std::string, bool, std::string, std::string)>;

const std::set<std::string_view>& noise() {
    static const std::set<std::string_view> words = {
        "본",   "총",   "약",     "및",     "또한",   "해당", "이번",   "전체",   "최종", "모든", "위해",
        "대한", "대해", "경우",   "마감",   "마감일", "기한", "기준",   "기간",   "금액", "비용", "요금",
        "비율", "인원", "수량",   "대상",   "동안",   "이내", "이상",   "이하",   "예정", "통해", "한다",
        "합니다", "된다", "입니다", "있다", "있습니다", "전면", "전액", "기본", "정했다", "담당", "담당자",
        "장소", "별도", "까지", "부터", "the",    "is",     "of",     "by",   "to",     "on",     "and",
    };
    return words;
}

bool member(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::string lower(std::string_view text) { return Unicode::toLower(text); }
std::string trimmed(std::string_view text) { return std::string(Unicode::trimSpaces(text)); }

std::string slice(const RegexSubject& s, std::size_t start, std::size_t end) { return s.slice({start, end}); }
std::string before(const RegexSubject& s, const RegexMatch& m) { return slice(s, 0, m.range.start); }
std::string after(const RegexSubject& s, const RegexMatch& m) { return slice(s, m.range.end, s.units().size()); }
std::string group(const RegexSubject& s, const RegexMatch& m, std::size_t i) { return DocPattern::group(s, m, i); }

// Trimmed of the quote characters at both ends, lower-cased, runs of whitespace one space.
std::string nameForm(std::string_view text) {
    static constexpr std::array<char32_t, 7> kQuotes = {U' ', U'“', U'”', U'‘', U'’', U'"', U'\''};
    const std::vector<char32_t> cps = Unicode::codePoints(lower(text));
    std::size_t b = 0;
    std::size_t e = cps.size();
    const auto quote = [](char32_t c) { return std::find(kQuotes.begin(), kQuotes.end(), c) != kQuotes.end(); };
    while (b < e && quote(cps[b])) ++b;
    while (e > b && quote(cps[e - 1])) --e;
    std::string out;
    for (std::size_t i = b; i < e; ++i) Unicode::appendUTF8(out, cps[i]);
    return patterns().spaces.replaced(out, " ");
}

std::vector<std::string> splitSpaces(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t cut = text.find(' ', at);
        if (cut == std::string_view::npos) cut = text.size();
        if (cut > at) out.emplace_back(text.substr(at, cut - at));
        at = cut + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& items, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < items.size(); ++i) {
        if (i > from) out += ' ';
        out += items[i];
    }
    return out;
}

bool readsDecimal(std::string_view text, double& out) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits) return false;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == fraction) return false;
    }
    if (i != text.size()) return false;
    std::string_view number = text;
    if (number.starts_with('+')) number.remove_prefix(1);
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
    return ec == std::errc() && end == number.data() + number.size();
}

std::optional<std::int64_t> scaleOf(char32_t c) {
    switch (c) {
        case U'십': return 10;
        case U'백': return 100;
        case U'천': return 1000;
        case U'만': return 10000;
        case U'억': return 100000000;
        default: return std::nullopt;
    }
}

std::string valueText(double value) {
    if (value == std::trunc(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return std::to_string(static_cast<std::int64_t>(value));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                                      "july",    "august",   "september", "october", "november", "december"};

}  // namespace

// ---- Values ----------------------------------------------------------------------------------

std::string repairMoney(std::string_view text) {
    if (text.find('O') == std::string_view::npos && text.find('o') == std::string_view::npos) return std::string(text);
    const RegexSubject subject(text);
    std::u16string units = subject.units();
    for (const RegexMatch& m : patterns().moneyDigits.all(subject))
        for (std::size_t i = m.range.start; i < m.range.end; ++i)
            if (units[i] == u'O' || units[i] == u'o') units[i] = u'0';
    return Unicode::toUTF8(units);
}

std::optional<double> numeral(std::string_view text) {
    std::string compact;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t start, std::size_t length) {
        if (cp != U',' && !Unicode::isWhitespace(cp)) compact.append(text.substr(start, length));
    });
    double number = 0;
    if (readsDecimal(compact, number)) return number;
    const std::vector<char32_t> cps = Unicode::codePoints(compact);
    if (!cps.empty()) {
        if (const auto factor = scaleOf(cps.back())) {
            std::string head;
            for (std::size_t i = 0; i + 1 < cps.size(); ++i) Unicode::appendUTF8(head, cps[i]);
            if (readsDecimal(head, number)) return number * static_cast<double>(*factor);
        }
    }
    if (compact == "한") return 1;
    if (compact == "두") return 2;
    if (compact == "세") return 3;
    if (compact == "네") return 4;
    static constexpr std::u32string_view kDigits = U"영일이삼사오육칠팔구";
    double total = 0;
    double section = 0;
    double current = 0;
    bool digitRead = false;
    for (char32_t c : cps) {
        if (c >= U'0' && c <= U'9') {
            current = current * 10 + static_cast<double>(c - U'0');
            digitRead = true;
        } else if (const std::size_t d = kDigits.find(c); d != std::u32string_view::npos) {
            current = static_cast<double>(d);
            digitRead = true;
        } else if (const auto factor = scaleOf(c)) {
            if (*factor < 10000) {
                section += (digitRead ? current : 1) * static_cast<double>(*factor);
            } else {
                double g = section + current;
                if (g == 0) g = 1;
                total += g * static_cast<double>(*factor);
                section = 0;
            }
            current = 0;
            digitRead = false;
        } else {
            return std::nullopt;
        }
    }
    return total + section + current;
}

std::pair<std::string, double> normalize(std::string_view unitWord, double number) {
    const std::string u = lower(unitWord);
    if (member(u, {"시간", "hour", "hours"})) return {"day", number / 24};
    if (member(u, {"일", "day", "days"})) return {"day", number};
    if (member(u, {"주", "주일", "week", "weeks"})) return {"day", number * 7};
    if (member(u, {"달", "개월", "month", "months"}))
        return {"day", std::fmod(number, 12.0) * 30 + std::trunc(number / 12) * 365};
    if (member(u, {"년", "year", "years"})) return {"day", number * 365};
    if (member(u, {"원", "₩", "krw"})) return {"KRW", number};
    if (member(u, {"달러", "$", "usd", "dollar", "dollars"})) return {"USD", number};
    if (member(u, {"%", "퍼센트", "percent"})) return {"%", number};
    if (member(u, {"개", "unit", "units", "piece", "pieces"})) return {"count", number};
    if (member(u, {"인", "명", "people", "person", "persons", "user", "users"})) return {"person", number};
    return {u, number};
}

std::optional<std::string> dateValue(const std::vector<std::string>& c) {
    if (c.size() < 7) return std::nullopt;
    const std::string year = c[1] + c[6];
    std::optional<std::int64_t> month;
    if (!c[2].empty()) month = Strings::parseInteger(c[2], Strings::Sign::refused);
    if (!month) {
        const std::string name = lower(c[4]);
        const auto it = std::find(kMonths.begin(), kMonths.end(), name);
        if (it == kMonths.end()) return std::nullopt;
        month = (it - kMonths.begin()) + 1;
    }
    const std::optional<std::int64_t> day = Strings::parseInteger(c[3] + c[5], Strings::Sign::refused);
    if (!day) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d-%02d", static_cast<int>(*month), static_cast<int>(*day));
    return year.empty() ? std::string(buffer) : year + "-" + buffer;
}

std::optional<Quantity> quantity(std::string_view text) {
    const Patterns& p = patterns();
    const RegexSubject subject(text);
    if (p.halfYear.found(subject)) return Quantity{"day", 180};
    for (const RegexMatch& m : p.quantities.all(subject)) {
        const std::optional<double> n = numeral(group(subject, m, 2));
        if (!n) continue;
        std::string unitWord = group(subject, m, 1);
        if (unitWord.empty()) unitWord = group(subject, m, 3);
        auto [unit, value] = normalize(unitWord, *n);
        if (std::isfinite(value)) return Quantity{std::move(unit), value};
    }
    return std::nullopt;
}

// ---- Labels ----------------------------------------------------------------------------------

std::string clean(std::string_view text) {
    const Patterns& p = patterns();
    std::string t = lower(text);
    t = p.filler.replaced(t, " ");
    t = p.particles.replaced(t, "");
    t = p.plurals.replacedWithGroup(RegexSubject(t), 1);
    t = p.spaces.replaced(t, " ");
    return std::string(Unicode::trimWhitespace(t));
}

Label label(std::string_view text, bool date) {
    const std::string t = clean(text);
    const RegexSubject subject(t);
    // "총 사례" and "출연료 총액" are one amount whatever words lead up to them.
    if (patterns().feeTotal.found(subject)) return {"출연료", "total"};
    for (const auto& [attribute, pattern] : patterns().aliases) {
        if (const std::optional<RegexMatch> m = pattern.first(subject))
            return {trimmed(before(subject, *m)), std::string(attribute)};
    }
    if (date) return {t, t.empty() ? "date" : "deadline"};
    const std::vector<std::string> pieces = splitSpaces(t);
    if (pieces.empty()) return {"", "amount"};
    std::vector<std::string> head(pieces.begin(), pieces.end() - 1);
    return {joined(head, 0), pieces.back()};
}

namespace {

// A charge's rate named with its 율/률 is the charge's own name ("지연이자율" and "연 10%의
// 지연이자" name one rate); other rates (달성률, 할인율) keep their names.
std::string rateName(std::string name) {
    for (std::string_view charge : {"이자율", "수수료율", "위약금률", "위약금율", "지체상금률", "지체상금율"})
        if (name.ends_with(charge)) {
            name.resize(name.size() - std::string_view("율").size());
            break;
        }
    return name;
}

}  // namespace

Label contextualLabel(std::string_view beforeText, std::string_view afterText, std::string_view unit) {
    const Patterns& p = patterns();
    const std::string b = trimmed(beforeText);
    std::string core = p.qualifier.replaced(p.leadIn.replaced(b, ""), "");
    if (const std::optional<RegexMatch> m = p.schedule.first(RegexSubject(b))) {
        const std::string w = RegexSubject(b).slice(m->range);
        if (core.find(w) == std::string::npos) core = w + " " + core;
    }
    const std::string cleaned = clean(core);
    const RegexSubject cleanedSubject(cleaned);
    const RegexSubject a(afterText);
    if (unit == "date") {
        if (p.deliveryAction.found(a)) return {"", "delivery"};
        // A works date is named by its event, before it ("착공일 :", "준공예정일은") or right after
        // it ("에 착공하여", "까지 준공"): "착공" and "착공일" are one fact, two events' dates two.
        if (const std::optional<RegexMatch> m = p.eventAfter.first(a)) return {"", group(a, *m, 1)};
        if (const std::optional<RegexMatch> m = p.eventBefore.first(cleanedSubject))
            return {"", group(cleanedSubject, *m, 1)};
        if (const std::optional<RegexMatch> m = p.application.first(cleanedSubject)) {
            const std::string matched = cleanedSubject.slice(m->range);
            const std::string stem =
                matched.starts_with("신청") ? std::string("접수") : std::string(Unicode::graphemePrefix(matched, 2));
            return {trimmed(before(cleanedSubject, *m)), stem + " 마감"};
        }
        return label(core, true);
    }
    if (unit == "day") {
        if (p.warrantyAfter.found(a)) return {"", "warranty"};
        return label(core, false);
    }
    if (unit == "KRW" || unit == "USD") {
        if (const std::optional<RegexMatch> m = p.contractTotal.first(cleanedSubject))
            return {trimmed(before(cleanedSubject, *m)), "total"};
        return label(core, false);
    }
    if (unit == "%") {
        if (const std::optional<RegexMatch> m = p.rateAfter.first(a)) {
            const std::string r = rateName(group(a, *m, 1));
            const bool plain = cleaned.find(' ') == std::string::npos && !cleaned.ends_with("대비") && r == "할인";
            return label((plain ? cleaned : std::string()) + " " + r, false);
        }
        const std::string x = p.rateBase.replaced(core, "");
        const RegexSubject xs(x);
        const std::vector<RegexMatch> rates = p.rate.all(xs);
        if (!rates.empty()) {
            const RegexMatch& m = rates.back();
            const std::string r = rateName(group(xs, m, 1));
            const std::string head = before(xs, m);
            if (p.target.found(head)) return {clean(p.target.replaced(head, "")), "목표 " + r};
            return label(head + r, false);
        }
        return label(core, false);
    }
    return label(core, false);
}

std::string policySubject(std::string_view text) {
    const Patterns& p = patterns();
    const RegexSubject s(text);
    std::string taken;
    if (const std::optional<RegexMatch> m = p.policyObject.first(s))
        taken = group(s, *m, 1);
    else
        taken = p.modifiers.replaced(s, "");
    return clean(p.objectScope.replaced(taken, ""));
}

// ---- Reading ---------------------------------------------------------------------------------

namespace {

// A value with at least one letter or digit in it.
bool namesSomething(std::string_view text) {
    bool found = false;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (Unicode::isLetter(cp) || Unicode::isNumber(cp)) found = true;
    });
    return found;
}

constexpr std::array<std::string_view, 5> kBareNumber = {"price", "total", "quantity", "maximum", "minimum"};

void parse(const std::string& c, const Emit& emit) {
    const Patterns& p = patterns();
    const RegexSubject s(c);

    if (const std::optional<RegexMatch> m = p.alias.first(s)) {
        const std::string name = nameForm(group(s, *m, 2));
        emit(name, "definition", nameForm(group(s, *m, 1)), "name", true, name, "");
        return;
    }
    const std::optional<RegexMatch> modal = p.modal.first(s);
    const std::optional<RegexMatch> korean = p.koreanModal.first(s);

    const std::vector<RegexMatch> titled = p.titledPerson.all(s);
    if (!titled.empty()) {
        for (const RegexMatch& m : titled) {
            const std::string n = group(s, m, 1);
            const std::string head = before(s, m);
            const std::string tail = after(s, m);
            const RegexSubject joined(head + n);
            const std::optional<RegexMatch> role = p.role.first(joined);
            const std::string t = role ? group(joined, *role, 1) : head;
            emit(clean(p.leadIn.replaced(t, "")), "assignee", n, "name", true, head, tail);
        }
    } else if (!modal && !korean) {
        if (const std::optional<RegexMatch> m = p.role.first(s)) {
            const std::string r = clean(group(s, *m, 2));
            const std::string attribute =
                member(r, {"담당", "담당자", "책임자", "assignee", "person in charge"}) ? std::string("assignee") : r;
            std::optional<std::string> who = group(s, *m, 3);
            if (member(r, {"담당", "담당자", "책임자"})) {
                const RegexSubject value(*who);
                const std::optional<RegexMatch> bare = p.barePerson.first(value);
                who = bare ? std::optional<std::string>(group(value, *bare, 1)) : std::nullopt;
            }
            if (who) {
                const std::string subject = clean(p.leadIn.replaced(group(s, *m, 1), ""));
                emit(subject, attribute, nameForm(*who), "name", true, subject, "");
            }
        }
    }

    std::optional<RegexMatch> venue = p.venue.first(s);
    if (!venue) venue = p.eventAt.first(s);
    // A form label left blank ("공연장소 :") names no place.
    if (venue) {
        const std::string event = group(s, *venue, 1);
        const std::string subject = p.genericEvent.found(event) ? std::string() : clean(event);
        const std::string place = nameForm(group(s, *venue, 2));
        if (namesSomething(place)) emit(subject, "location", place, "name", true, subject, "");
    } else {
        for (const RegexMatch& m : p.place.all(s)) {
            const std::string place = nameForm(group(s, m, 1));
            if (namesSomething(place)) emit("", "location", place, "name", true, before(s, m), after(s, m));
        }
    }

    const std::vector<RegexMatch> policies = p.policy.all(s);
    std::size_t start = 0;
    for (const RegexMatch& m : policies) {
        const std::string g = trimmed(slice(s, start, m.range.start));
        if (g.empty()) continue;
        const std::string w = group(s, m, 1);
        std::string attribute = "include";
        std::string value = "include";
        std::string unit = "boolean";
        if (member(w, {"허용", "금지", "불허", "미허용"})) {
            attribute = "permission";
            value = "may";
            unit = "modal";
        } else if (member(w, {"면제", "부과"})) {
            attribute = value = "charge";
        }
        const bool polarity = !p.negative.found(s.slice(m.range));
        emit(policySubject(g), attribute, value, unit, polarity, g, "");
        if (!after(s, m).starts_with("한 ")) start = m.range.end;
    }

    if (modal) {
        const std::string value = lower(group(s, *modal, 2));
        const std::string subject = clean(group(s, *modal, 1));
        emit(subject, clean(group(s, *modal, 4)), value, "modal", group(s, *modal, 3).empty() && value != "cannot",
             subject, "");
    } else if (korean && policies.empty()) {
        const std::vector<std::string> words = splitSpaces(clean(group(s, *korean, 1)));
        const std::string subject = words.size() >= 2 ? words[0] : std::string();
        // What the party must or may do is its verb ("하도급할 수 없다" ↔ "하도급할 수 있다"),
        // whatever the words between name as its object.
        const std::string attribute =
            words.size() >= 2 && p.partyName.found(RegexSubject(subject)) ? words.back()
                                                                         : joined(words, words.size() >= 2 ? 1 : 0);
        const std::string whole = s.slice(korean->range);
        // "할 수 없다" denies a permission ("may", negated), as "할 수 있다" grants it.
        const bool permission = whole.find("있다") != std::string::npos || whole.find("없다") != std::string::npos ||
                                whole.find("허용") != std::string::npos;
        const std::string value = permission ? "may" : "must";
        emit(subject, attribute, value, "modal", !p.negative.found(s), subject, "");
    } else if (const std::optional<RegexMatch> m = p.englishInclude.first(s)) {
        const std::string subject = clean(group(s, *m, 1));
        emit(subject, "include " + clean(group(s, *m, 3)), "include", "boolean", !p.negative.found(group(s, *m, 2)),
             subject, "");
    } else if (!korean) {
        // "X은 …하여야 한다" is a duty, never a definition of X, and neither is a sentence that
        // ends in a verb ("을은 현장을 정리한다").
        std::optional<RegexMatch> d = p.definition.first(s);
        if (!d) d = p.party.first(s);
        if (d) {
            const std::string meaning = group(s, *d, 2);
            const RegexSubject ms(meaning);
            if (!p.quantities.found(ms) && !p.dates.found(ms) && !p.verbEnd.found(ms)) {
                const std::string term = nameForm(group(s, *d, 1));
                emit(term, "definition", nameForm(meaning), "name", true, term, "");
                return;
            }
        }
    }

    struct Span {
        std::size_t start;
        std::size_t end;
        std::string unit;
        std::string value;
    };
    std::vector<Span> spans;
    for (const RegexMatch& m : p.dates.all(s))
        if (const std::optional<std::string> v = dateValue(DocPattern::captures(s, m)))
            spans.push_back({m.range.start, m.range.end, "date", *v});
    if (const std::optional<RegexMatch> m = p.free.first(s)) {
        const std::string fee = group(s, *m, 1);
        const Label l = contextualLabel(fee, "", "KRW");
        emit(l.subject, l.attribute, "0", "KRW", true, fee, "");
    }
    for (const RegexMatch& m : p.halfYear.all(s)) spans.push_back({m.range.start, m.range.end, "day", "180"});
    for (const RegexMatch& m : p.quantities.all(s)) {
        const bool overlaps = std::any_of(spans.begin(), spans.end(), [&](const Span& x) {
            return m.range.start < m.range.end && x.start < x.end && m.range.start < x.end && x.start < m.range.end;
        });
        if (overlaps) continue;
        const std::optional<double> n = numeral(group(s, m, 2));
        if (!n) continue;
        const std::string sign = group(s, m, 1);
        const std::string unitWord = sign.empty() ? group(s, m, 3) : sign;
        if (unitWord == "년" && *n >= 1000 && *n <= 2999) continue;
        if (unitWord == "대" && m.range.start > 0 && s.units()[m.range.start - 1] == u'~') continue;
        double factor = 1;
        if (!sign.empty()) {
            const RegexSubject rest(after(s, m));
            if (const std::optional<RegexMatch> mag = p.magnitude.first(rest)) {
                const std::string word = lower(group(rest, *mag, 1));
                factor = word == "thousand" ? 1e3 : word == "million" ? 1e6 : 1e9;
            }
        }
        const auto [unit, value] = normalize(unitWord, *n * factor);
        if (!std::isfinite(value)) continue;
        if (unit.empty()) {
            const std::string attribute = label(before(s, m), false).attribute;
            if (std::find(kBareNumber.begin(), kBareNumber.end(), attribute) == kBareNumber.end()) continue;
        }
        spans.push_back({m.range.start, m.range.end, unit, valueText(value)});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.start < y.start; });
    std::size_t previous = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span& span = spans[i];
        const std::string head = slice(s, previous, span.start);
        const std::string tail = slice(s, span.end, s.units().size());
        // "A부터 B까지": the period's label names both dates; B is its deadline, A its start.
        if (span.unit == "date" && i + 1 < spans.size() && spans[i + 1].unit == "date") {
            const Span& end = spans[i + 1];
            const std::string endTail = slice(s, end.end, s.units().size());
            const RegexSubject join(slice(s, span.end, end.start));
            // "부터" needs its "까지"; "~" joins a period by itself.
            const bool period = p.rangeJoin.found(join) &&
                                (p.rangeEnd.found(RegexSubject(endTail)) || !p.rangeWords.found(join));
            if (period) {
                Label l = contextualLabel(head, endTail, "date");
                if (l.attribute == "deadline" || l.attribute == "date")
                    l.subject = trimmed(p.periodSuffix.replaced(l.subject, ""));
                const std::string attribute = l.attribute == "date" ? std::string("deadline") : l.attribute;
                emit(l.subject, "start", span.value, "date", true, head, endTail);
                emit(l.subject, attribute, end.value, "date", true, head, endTail);
                previous = end.end;
                ++i;
                continue;
            }
        }
        const Label l = contextualLabel(head, tail, span.unit);
        emit(l.subject, l.attribute, span.value, span.unit, true, head, tail);
        previous = span.end;
    }
}

std::string_view trimTerminators(std::string_view s) {
    const auto terminator = [](std::string_view t, bool front) -> std::size_t {
        for (std::string_view x : {std::string_view("."), std::string_view("!"), std::string_view("?"),
                                   std::string_view("。")})
            if (front ? t.starts_with(x) : t.ends_with(x)) return x.size();
        return 0;
    };
    while (std::size_t n = terminator(s, true)) s.remove_prefix(n);
    while (std::size_t n = terminator(s, false)) s.remove_suffix(n);
    return s;
}

// Whether a sentence (its addresses masked) only dates the document it heads: each document has
// its own such date, so two of them never contradict each other.
bool datesItsDocument(const std::string& masked) {
    const Patterns& p = patterns();
    if (!p.dates.found(RegexSubject(masked))) return false;
    const std::string label = p.spaces.replaced(p.stampNoise.replaced(p.dates.replaced(masked, " "), " "), " ");
    return p.stampLabel.found(RegexSubject(Unicode::trimSpaces(label)));
}

}  // namespace

Mention mention(Fact fact, std::string_view beforeText, std::string_view afterText) {
    const Patterns& p = patterns();
    const auto words = [&](std::string_view text) {
        std::vector<std::string> out;
        const RegexSubject subject(text);
        for (const RegexMatch& m : p.token.all(subject)) {
            const std::string w = p.ending.replaced(lower(subject.slice(m.range)), "");
            if (Unicode::graphemeCount(w) <= 1) continue;
            std::size_t pos = 0;
            if (Unicode::isNumber(Unicode::decodeNext(w, pos))) continue;
            if (noise().contains(w)) continue;
            out.push_back(p.suffix.replaced(w, ""));
        }
        return out;
    };
    Mention m;
    m.fact = std::move(fact);
    const auto weigh = [&](const std::string& word, int weight) {
        int& slot = m.weights[word];
        slot = std::max(slot, weight);
    };
    const std::vector<std::string> head = words(beforeText);
    for (std::size_t k = 0; k < head.size(); ++k) weigh(head[head.size() - 1 - k], k == 0 ? 5 : k <= 3 ? 3 : 1);
    const std::vector<std::string> tail = words(afterText);
    for (std::size_t k = 0; k < tail.size(); ++k) weigh(tail[k], k < 3 ? 3 : 1);
    const std::string lowered = lower(beforeText);
    const RegexSubject loweredSubject(lowered);
    m.isTotal = p.aggregate.found(loweredSubject);
    for (std::size_t i = 0; i < p.scopes.size(); ++i)
        for (const RegexMatch& match : p.scopes[i].all(loweredSubject)) m.scopes[i].insert(loweredSubject.slice(match.range));
    return m;
}

std::vector<Mention> extractMentions(const Document& document) {
    const Patterns& p = patterns();
    std::vector<Mention> out;
    const std::vector<std::string_view> all =
        Strings::lines(document.text, {Strings::LineBreaks::unicode, Strings::LinePieces::all});
    for (std::size_t index = 0; index < all.size(); ++index) {
        const RegexSubject line(all[index]);
        std::vector<std::size_t> cuts;
        for (const RegexMatch& m : p.endSentence.all(line)) cuts.push_back(m.range.end);
        cuts.push_back(line.units().size());
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            const std::string piece = line.slice({from, cut});
            from = cut;
            const std::string sentence = trimmed(piece);
            if (sentence.empty()) continue;
            const std::string masked = p.link.replaced(std::string(trimTerminators(sentence)), " ");
            const bool stamp = datesItsDocument(masked);
            const std::string body = p.clauses.replaced(masked, "\n");
            std::size_t at = 0;
            while (at <= body.size()) {
                std::size_t end = body.find('\n', at);
                if (end == std::string::npos) end = body.size();
                // An article heading or item number ("제4조(출연료) ①", "2.") is no part of the fact.
                const std::string clause = p.heading.replaced(
                    repairMoney(Unicode::trimSpaces(std::string_view(body).substr(at, end - at))), "");
                at = end + 1;
                if (clause.empty()) continue;
                parse(clause, [&](std::string subject, std::string attribute, std::string value, std::string unit,
                                  bool polarity, std::string head, std::string tail) {
                    Fact fact{std::move(subject), std::move(attribute), std::move(value), std::move(unit),
                              polarity,           document.name,        static_cast<std::int64_t>(index + 1),
                              sentence};
                    out.push_back(mention(std::move(fact), head, tail));
                    out.back().isStamp = stamp;
                });
            }
        }
    }
    return out;
}

std::vector<Fact> extract(const Document& document) {
    std::vector<Fact> out;
    for (Mention& m : extractMentions(document)) out.push_back(std::move(m.fact));
    return out;
}

// ---- Audit -----------------------------------------------------------------------------------

namespace {

bool countUnit(std::string_view u) { return member(u, {"count", "대", "건", "부", "회", "person"}); }
bool choiceUnit(std::string_view u) { return u == "modal" || u == "boolean"; }

struct Match {
    std::size_t left;
    std::size_t right;
    int score;
};

// Days since 1970-01-01 of a proleptic Gregorian date; a day past its month's end rolls over.
std::int64_t civilDays(std::int64_t y, std::int64_t m, std::int64_t d) {
    y += (m - 1 >= 0 ? (m - 1) / 12 : (m - 12) / 12);
    m = ((m - 1) % 12 + 12) % 12 + 1;
    const std::int64_t yy = m <= 2 ? y - 1 : y;
    const std::int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    const std::int64_t yoe = yy - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (d - 1);
}

std::optional<std::int64_t> day(std::string_view value, bool monthDay) {
    std::vector<std::int64_t> numbers;
    std::size_t at = 0;
    while (at <= value.size()) {
        std::size_t cut = value.find('-', at);
        if (cut == std::string_view::npos) cut = value.size();
        if (const auto n = Strings::parseInteger(value.substr(at, cut - at), Strings::Sign::refused))
            numbers.push_back(*n);
        at = cut + 1;
    }
    if (numbers.size() < 2) return std::nullopt;
    const std::int64_t year = monthDay ? 2000 : numbers.front();
    const std::int64_t month = numbers[numbers.size() - 2];
    const std::int64_t d = numbers.back();
    // Far outside the calendar: no date.
    if (std::llabs(year) > 1000000 || std::llabs(month) > 1000000 || std::llabs(d) > 100000000) return std::nullopt;
    return civilDays(year, month, d);
}

std::optional<double> plainNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double x = 0;
    std::string_view v = text;
    if (v.starts_with('+')) v.remove_prefix(1);
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return x;
}

double ulp(double x) {
    const double a = std::fabs(x);
    if (!std::isfinite(a)) return std::numeric_limits<double>::quiet_NaN();
    return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

// The bits of PairKey::flags.
enum PairFlag : std::uint32_t {
    kNumbered = 1u << 0,
    kCountUnit = 1u << 1,
    kChoiceUnit = 1u << 2,
    kNameOrChoiceUnit = 1u << 3,
    kDateOrAmount = 1u << 4,
    kDefinition = 1u << 5,
    kQuantity = 1u << 6,
    kPriceLike = 1u << 7,  // price, maximum, minimum, warranty, discount
    kLocation = 1u << 8,
    kAssignee = 1u << 9,
    kDeliveryLike = 1u << 10,  // delivery, warranty, discount, penalty, total
    kSubjectEmpty = 1u << 11,
    kSubjectOneWord = 1u << 12,  // no space in it
    kSubjectTwoWords = 1u << 13,
    kStart = 1u << 14,
};

// Each pair of the merged context lists: the weight they share and the words they have in common.
struct WordOverlap {
    std::int64_t shared = 0;
    std::int64_t common = 0;
};

WordOverlap numberedOverlap(const Mention& a, const Mention& b) {
    WordOverlap o;
    auto i = a.wordIds.begin();
    auto j = b.wordIds.begin();
    while (i != a.wordIds.end() && j != b.wordIds.end()) {
        if (i->first < j->first) {
            ++i;
        } else if (j->first < i->first) {
            ++j;
        } else {
            o.shared += std::min(i->second, j->second);
            ++o.common;
            ++i;
            ++j;
        }
    }
    return o;
}

// The score from the context words once the earlier tests let the pair through.
int contextScore(bool same, std::uint32_t attributeFlags, bool anyEmpty, const WordOverlap& o, std::int64_t sumA,
                 std::int64_t sumB) {
    const std::int64_t all = sumA + sumB - o.shared;
    // Most pairs share no word: their base is 0 without a division.
    const std::int64_t base = o.shared == 0 ? 0 : (50 * o.shared) / std::max<std::int64_t>(all, 1) + 5 * o.shared;
    const auto capped = [](std::int64_t v) { return static_cast<int>(std::min<std::int64_t>(v, 95)); };
    if (same) {
        if (attributeFlags & kQuantity) return 20;
        if ((attributeFlags & kLocation) && anyEmpty) return 20;
        if ((attributeFlags & kAssignee) && o.common >= 1) return capped(base + 30);
        if (anyEmpty && (attributeFlags & kDeliveryLike)) return capped(base + 30);
    }
    if (o.shared >= 5) return capped(base);
    if (o.common >= 2 && o.shared == 4) return capped(base);
    if (o.shared >= 3 && base >= 24) return capped(base);
    return 0;
}

std::uint32_t attributeFlags(std::string_view attribute) {
    std::uint32_t f = 0;
    if (member(attribute, {"date", "amount"})) f |= kDateOrAmount;
    if (attribute == "definition") f |= kDefinition;
    if (attribute == "start") f |= kStart;
    if (attribute == "quantity") f |= kQuantity;
    if (member(attribute, {"price", "maximum", "minimum", "warranty", "discount"})) f |= kPriceLike;
    if (attribute == "location") f |= kLocation;
    if (attribute == "assignee") f |= kAssignee;
    if (member(attribute, {"delivery", "warranty", "discount", "penalty", "total"})) f |= kDeliveryLike;
    return f;
}

// similarity over numbered mentions: the same tests in the same order, on numbers.
int numberedSimilarity(const Mention& a, const Mention& b) {
    const PairKey& x = a.key;
    const PairKey& y = b.key;
    if (x.unit != y.unit) return 0;
    if ((x.flags & kCountUnit) && a.isTotal != b.isTotal && (x.scopes | y.scopes) != 0) return 0;
    const bool same = x.attribute == y.attribute;
    if ((x.flags & kNameOrChoiceUnit) && !same) return 0;
    if (const std::uint32_t both = x.scopes & y.scopes; both != 0)
        for (std::size_t i = 0; i < a.scopes.size(); ++i) {
            if (!(both & (1u << i))) continue;
            const auto& s = a.scopes[i];
            const auto& t = b.scopes[i];
            if (std::none_of(s.begin(), s.end(), [&](const std::string& w) { return t.contains(w); })) return 0;
        }
    if (same && x.subject == y.subject && !(x.flags & kDateOrAmount)) return 100;
    if ((x.flags | y.flags) & kDefinition) return 0;
    // A period's start and its end are two facts, never two versions of one.
    if (!same && ((x.flags | y.flags) & kStart)) return 0;
    const bool anyEmpty = ((x.flags | y.flags) & kSubjectEmpty) != 0;
    if (same) {
        if ((x.flags & kChoiceUnit) && (x.flags & y.flags & kSubjectTwoWords) && x.subjectTail == y.subjectTail &&
            x.subjectHead != y.subjectHead)
            return 0;
        if (!anyEmpty) {
            if (x.flags & kQuantity) return 0;
            if ((x.flags & y.flags & kSubjectOneWord) && (x.flags & kPriceLike)) return 0;
        }
    }
    return contextScore(same, x.flags, anyEmpty, numberedOverlap(a, b), a.weightSum, b.weightSum);
}

std::vector<Match> align(const std::vector<Mention>& mentions, const std::vector<std::size_t>& left,
                         const std::vector<std::size_t>& right, bool singleDocument, bool ambiguousQuantity) {
    // Only a pair with the same attribute or a shared context word can score above 0.
    std::unordered_map<std::string_view, std::vector<std::size_t>> byAttribute;
    std::unordered_map<std::string_view, std::vector<std::size_t>> byWord;
    for (std::size_t k = 0; k < right.size(); ++k) {
        const Mention& m = mentions[right[k]];
        byAttribute[m.fact.attribute].push_back(k);
        for (const auto& [word, weight] : m.weights) byWord[word].push_back(k);
    }
    // best only grows, so a pair that already cannot be best for the side(s) its unit needs is
    // never kept: the candidates stay few however many pairs score.
    std::vector<int> best(mentions.size(), 0);
    const bool either = !left.empty() && choiceUnit(mentions[left.front()].fact.unit);
    std::vector<Match> candidates;
    std::vector<std::size_t> seen(right.size(), static_cast<std::size_t>(-1));
    std::vector<std::size_t> picked;
    for (std::size_t li = 0; li < left.size(); ++li) {
        const std::size_t l = left[li];
        const Mention& a = mentions[l];
        picked.clear();
        const auto take = [&](const std::vector<std::size_t>& ks) {
            for (std::size_t k : ks)
                if (seen[k] != li) {
                    seen[k] = li;
                    picked.push_back(k);
                }
        };
        if (const auto it = byAttribute.find(a.fact.attribute); it != byAttribute.end()) take(it->second);
        for (const auto& [word, weight] : a.weights)
            if (const auto it = byWord.find(word); it != byWord.end()) take(it->second);
        if (!std::is_sorted(picked.begin(), picked.end())) std::sort(picked.begin(), picked.end());
        for (std::size_t k : picked) {
            const std::size_t r = right[k];
            if (singleDocument && l >= r) continue;
            const Mention& b = mentions[r];
            if (ambiguousQuantity && (a.key.flags & b.key.flags & kQuantity) && a.key.subject != b.key.subject)
                continue;
            const int s = similarity(a, b);
            if (s < 1) continue;
            best[l] = std::max(best[l], s);
            best[r] = std::max(best[r], s);
            const bool leftBest = s == best[l];
            const bool rightBest = s == best[r];
            if (either ? (leftBest || rightBest) : (leftBest && rightBest))
                candidates.push_back({std::min(l, r), std::max(l, r), s});
        }
    }
    std::vector<Match> out;
    for (const Match& c : candidates) {
        const bool leftBest = c.score == best[c.left];
        const bool rightBest = c.score == best[c.right];
        if (choiceUnit(mentions[c.left].fact.unit) ? (leftBest || rightBest) : (leftBest && rightBest)) out.push_back(c);
    }
    return out;
}

constexpr std::size_t kMaxOtherFacts = 8;
constexpr std::size_t kMaxSameAttribute = 64;

// Per document: the installments (계약금, 중도금, 잔금, …) against the totals of the same unit. When
// two or more installments are stated once each and their sum is none of the totals, the first
// total and the last installment contradict, the other installments and the sum beside them.
std::vector<Conflict> installmentConflicts(const std::vector<Mention>& mentions, double tolerance) {
    struct Parts {
        std::vector<std::size_t> totals;
        std::vector<std::size_t> installments;
        bool ambiguous = false;
    };
    std::map<std::pair<std::string_view, std::string_view>, Parts> byDocument;  // (document, unit)
    std::vector<std::pair<std::string_view, std::string_view>> order;
    for (std::size_t i = 0; i < mentions.size(); ++i) {
        const Fact& f = mentions[i].fact;
        if (f.unit != "KRW" && f.unit != "USD") continue;
        const bool total = f.attribute == "total";
        const bool installment = !total && patterns().installment.found(RegexSubject(f.attribute));
        if (!total && !installment) continue;
        const auto key = std::make_pair(std::string_view(f.document), std::string_view(f.unit));
        auto [it, added] = byDocument.try_emplace(key);
        if (added) order.push_back(key);
        Parts& parts = it->second;
        if (total) {
            parts.totals.push_back(i);
            continue;
        }
        bool repeated = false;
        for (std::size_t other : parts.installments)
            if (mentions[other].fact.attribute == f.attribute) {
                repeated = true;
                // The same installment with another amount leaves the sum unknown.
                if (mentions[other].fact.value != f.value) parts.ambiguous = true;
            }
        if (!repeated) parts.installments.push_back(i);
    }
    std::vector<Conflict> out;
    for (const auto& key : order) {
        const Parts& parts = byDocument[key];
        if (parts.ambiguous || parts.totals.empty() || parts.installments.size() < 2) continue;
        double sum = 0;
        std::string terms;
        bool readable = true;
        for (std::size_t i : parts.installments) {
            const Fact& f = mentions[i].fact;
            const std::optional<double> v = plainNumber(f.value);
            if (!v) readable = false;
            else sum += *v;
            terms += (terms.empty() ? "" : " + ") + f.attribute + " " + f.value;
        }
        if (!readable || !std::isfinite(sum)) continue;
        const auto matches = [&](std::size_t total) {
            const std::optional<double> t = plainNumber(mentions[total].fact.value);
            return t && std::fabs(*t - sum) <= tolerance + std::max(ulp(*t), ulp(sum));
        };
        if (std::any_of(parts.totals.begin(), parts.totals.end(), matches)) continue;
        const std::size_t total = parts.totals.front();
        const std::size_t last = parts.installments.back();
        Conflict c{mentions[std::min(total, last)].fact, mentions[std::max(total, last)].fact, 0.9, {}, {}};
        for (std::size_t i : parts.installments)
            if (i != last) c.others.push_back(mentions[i].fact);
        c.note = "분할 지급 합계 " + valueText(sum) + " (" + terms + ") ≠ 총액 " + mentions[total].fact.value;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

void numberMentions(std::vector<Mention>& mentions) {
    // Words numbered in sorted order, so each mention's list keeps its map's order.
    std::map<std::string_view, std::uint32_t> ids;
    for (const Mention& m : mentions)
        for (const auto& [word, weight] : m.weights) ids.emplace(word, 0);
    std::uint32_t next = 0;
    for (auto& [word, id] : ids) id = next++;
    // Units, attributes, subjects and subject words share one numbering: only equality counts.
    std::unordered_map<std::string, std::uint32_t> names;
    const auto name = [&](std::string_view text) {
        return names.try_emplace(std::string(text), static_cast<std::uint32_t>(names.size())).first->second;
    };
    for (Mention& m : mentions) {
        m.wordIds.clear();
        m.weightSum = 0;
        for (const auto& [word, weight] : m.weights) {
            m.wordIds.emplace_back(ids.at(word), weight);
            m.weightSum += weight;
        }
        const Fact& f = m.fact;
        PairKey& k = m.key;
        k.unit = name(f.unit);
        k.attribute = name(f.attribute);
        k.subject = name(f.subject);
        k.flags = kNumbered | attributeFlags(f.attribute);
        if (countUnit(f.unit)) k.flags |= kCountUnit;
        if (choiceUnit(f.unit)) k.flags |= kChoiceUnit;
        if (member(f.unit, {"name", "modal", "boolean"})) k.flags |= kNameOrChoiceUnit;
        if (f.subject.empty()) k.flags |= kSubjectEmpty;
        if (f.subject.find(' ') == std::string::npos) k.flags |= kSubjectOneWord;
        const std::vector<std::string> words = splitSpaces(f.subject);
        k.subjectHead = k.subjectTail = 0;
        if (words.size() == 2) {
            k.flags |= kSubjectTwoWords;
            k.subjectHead = name(words[0]);
            k.subjectTail = name(words[1]);
        }
        k.scopes = 0;
        for (std::size_t i = 0; i < m.scopes.size(); ++i)
            if (!m.scopes[i].empty()) k.scopes |= 1u << i;
    }
}

int similarity(const Mention& a, const Mention& b) {
    if (a.isStamp && b.isStamp) return 0;
    if ((a.key.flags & b.key.flags & kNumbered) != 0) return numberedSimilarity(a, b);
    const Fact& x = a.fact;
    const Fact& y = b.fact;
    if (x.unit != y.unit) return 0;
    const auto scoped = [](const Mention& m) {
        return std::any_of(m.scopes.begin(), m.scopes.end(), [](const auto& set) { return !set.empty(); });
    };
    if (countUnit(x.unit) && a.isTotal != b.isTotal && (scoped(a) || scoped(b))) return 0;
    const bool same = x.attribute == y.attribute;
    if (member(x.unit, {"name", "modal", "boolean"}) && !same) return 0;
    for (std::size_t i = 0; i < a.scopes.size(); ++i) {
        const auto& s = a.scopes[i];
        const auto& t = b.scopes[i];
        if (s.empty() || t.empty()) continue;
        if (std::none_of(s.begin(), s.end(), [&](const std::string& w) { return t.contains(w); })) return 0;
    }
    if (same && x.subject == y.subject && !member(x.attribute, {"date", "amount"})) return 100;
    if (x.attribute == "definition" || y.attribute == "definition") return 0;
    if (x.attribute != y.attribute && (x.attribute == "start" || y.attribute == "start")) return 0;
    if (same) {
        if (choiceUnit(x.unit)) {
            const std::vector<std::string> p = splitSpaces(x.subject);
            const std::vector<std::string> q = splitSpaces(y.subject);
            if (p.size() == 2 && q.size() == 2 && p[1] == q[1] && p[0] != q[0]) return 0;
        }
        if (!x.subject.empty() && !y.subject.empty()) {
            if (x.attribute == "quantity") return 0;
            if (x.subject.find(' ') == std::string::npos && y.subject.find(' ') == std::string::npos &&
                member(x.attribute, {"price", "maximum", "minimum", "warranty", "discount"}))
                return 0;
        }
    }
    WordOverlap o;
    std::int64_t sumA = 0;
    std::int64_t sumB = 0;
    if (a.weightSum >= 0 && b.weightSum >= 0) {
        o = numberedOverlap(a, b);
        sumA = a.weightSum;
        sumB = b.weightSum;
    } else {
        for (const auto& [word, weight] : a.weights) {
            sumA += weight;
            if (const auto it = b.weights.find(word); it != b.weights.end()) {
                o.shared += std::min(weight, it->second);
                ++o.common;
            }
        }
        for (const auto& [word, weight] : b.weights) sumB += weight;
    }
    return contextScore(same, attributeFlags(x.attribute), x.subject.empty() || y.subject.empty(), o, sumA, sumB);
}

std::optional<double> disagreement(const Fact& a, const Fact& b, double tolerance) {
    if (a.polarity != b.polarity) return 0.99;
    if (a.value == b.value) return std::nullopt;
    if (choiceUnit(a.unit)) return std::nullopt;
    if (a.unit == "name") return 0.93;
    if (a.unit == "date") {
        const bool monthDay = Unicode::graphemeCount(a.value) == 5 || Unicode::graphemeCount(b.value) == 5;
        const std::optional<std::int64_t> x = day(a.value, monthDay);
        const std::optional<std::int64_t> y = day(b.value, monthDay);
        if (!x || !y) return std::nullopt;
        if (static_cast<double>(std::llabs(*x - *y)) > tolerance) return monthDay ? 0.84 : 0.98;
        return std::nullopt;
    }
    const std::optional<double> x = plainNumber(a.value);
    const std::optional<double> y = plainNumber(b.value);
    if (!x || !y) return std::nullopt;
    if (std::fabs(*x - *y) > tolerance + std::max(ulp(*x), ulp(*y))) return 0.97;
    return std::nullopt;
}

Report audit(const std::vector<Document>& documents, double tolerance) {
    std::vector<Mention> mentions;
    for (const Document& d : documents) {
        std::vector<Mention> read = extractMentions(d);
        std::move(read.begin(), read.end(), std::back_inserter(mentions));
    }
    return audit(std::move(mentions), documents.size() == 1, tolerance);
}

Report audit(std::vector<Mention> mentions, bool singleDocument, double tolerance) {
    if (!(tolerance >= 0)) tolerance = 0;
    numberMentions(mentions);
    std::map<std::string_view, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < mentions.size(); ++i) groups[mentions[i].fact.unit].push_back(i);

    std::vector<Match> matches;
    for (const auto& [unit, positions] : groups) {
        if (singleDocument) {
            const std::vector<Match> found = align(mentions, positions, positions, true, true);
            matches.insert(matches.end(), found.begin(), found.end());
            continue;
        }
        std::set<std::string_view> subjects;
        std::vector<std::string_view> names;
        std::map<std::string_view, std::vector<std::size_t>> byDocument;
        for (std::size_t i : positions) {
            const Fact& f = mentions[i].fact;
            if (f.attribute == "quantity" && !f.subject.empty()) subjects.insert(f.subject);
            auto& list = byDocument[f.document];
            if (list.empty()) names.push_back(f.document);
            list.push_back(i);
        }
        const bool ambiguous = subjects.size() >= 2;
        // Each document's own facts are compared as when it is read alone, whatever else is read.
        // A fact the document states again word for word adds no pair of its own: the first
        // statement stands for it, so a repeated line costs no pairing with every other.
        for (std::string_view name : names) {
            std::vector<std::size_t> distinct;
            std::set<std::tuple<std::string_view, std::string_view, std::string_view, bool>> stated;
            for (std::size_t i : byDocument[name]) {
                const Fact& f = mentions[i].fact;
                if (stated.emplace(f.subject, f.attribute, f.value, f.polarity).second) distinct.push_back(i);
            }
            const std::vector<Match> found = align(mentions, distinct, distinct, true, true);
            matches.insert(matches.end(), found.begin(), found.end());
        }
        for (std::size_t i = 0; i < names.size(); ++i)
            for (std::size_t j = i + 1; j < names.size(); ++j) {
                const std::vector<Match> found =
                    align(mentions, byDocument[names[i]], byDocument[names[j]], false, ambiguous);
                matches.insert(matches.end(), found.begin(), found.end());
            }
    }

    std::vector<std::size_t> parent(mentions.size());
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (const Match& m : matches) {
        const std::size_t a = root(m.left);
        const std::size_t b = root(m.right);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
    std::sort(matches.begin(), matches.end(), [](const Match& x, const Match& y) {
        if (x.score != y.score) return x.score > y.score;
        if (x.left != y.left) return x.left < y.left;
        return x.right < y.right;
    });
    Report report;
    std::vector<bool> marked(mentions.size(), false);
    std::map<std::size_t, std::size_t> reported;  // cluster root to its conflict
    std::vector<const Match*> reasons;             // the pair each conflict reports
    for (const Match& m : matches) {
        const std::optional<double> confidence = disagreement(mentions[m.left].fact, mentions[m.right].fact, tolerance);
        if (!confidence) continue;
        const std::size_t cluster = root(m.left);
        if (marked[cluster]) continue;
        marked[cluster] = true;
        reported.emplace(cluster, report.conflicts.size());
        reasons.push_back(&m);
        report.conflicts.push_back({mentions[m.left].fact, mentions[m.right].fact, *confidence});
    }
    // A third value is named in the same report: a fact of the cluster, or one stating the same
    // attribute that pairs with either side, unless its own cluster has a report.
    std::map<std::pair<std::string_view, std::string_view>, std::vector<std::size_t>> byAttribute;
    if (!reported.empty())
        for (std::size_t i = 0; i < mentions.size(); ++i)
            byAttribute[{mentions[i].fact.unit, mentions[i].fact.attribute}].push_back(i);
    std::map<std::size_t, std::vector<std::size_t>> members;
    if (!reported.empty())
        for (std::size_t i = 0; i < mentions.size(); ++i)
            if (reported.contains(root(i))) members[root(i)].push_back(i);
    for (std::size_t k = 0; k < report.conflicts.size(); ++k) {
        Conflict& c = report.conflicts[k];
        const Match& m = *reasons[k];
        const std::size_t cluster = root(m.left);
        std::vector<std::size_t> candidates = members[cluster];
        for (const Fact* side : {&c.first, &c.second}) {
            const std::vector<std::size_t>& same = byAttribute[{side->unit, side->attribute}];
            // An attribute stated very often ("amount") is no sign of one subject.
            if (same.size() > kMaxSameAttribute) continue;
            for (std::size_t i : same) {
                if (root(i) == cluster || reported.contains(root(i))) continue;
                const bool pairs = (!singleDocument || (i != m.left && i != m.right)) &&
                                   (similarity(mentions[m.left], mentions[i]) > 0 ||
                                    similarity(mentions[m.right], mentions[i]) > 0);
                if (pairs) candidates.push_back(i);
            }
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (std::size_t i : candidates) {
            const Fact& f = mentions[i].fact;
            if (c.others.size() >= kMaxOtherFacts || f.value == c.first.value || f.value == c.second.value) continue;
            if (std::any_of(c.others.begin(), c.others.end(), [&](const Fact& o) { return o.value == f.value; }))
                continue;
            if (disagreement(c.first, f, tolerance) && disagreement(c.second, f, tolerance)) c.others.push_back(f);
        }
    }
    for (Conflict& c : installmentConflicts(mentions, tolerance)) report.conflicts.push_back(std::move(c));
    std::stable_sort(report.conflicts.begin(), report.conflicts.end(),
                     [](const Conflict& x, const Conflict& y) { return x.confidence > y.confidence; });
    report.facts.reserve(mentions.size());
    for (Mention& m : mentions) report.facts.push_back(std::move(m.fact));
    return report;
}

JSONValue toJSON(const Fact& f) {
    JSONValue out = JSONValue::object();
    out["subject"] = f.subject;
    out["attribute"] = f.attribute;
    out["value"] = f.value;
    out["unit"] = f.unit;
    out["polarity"] = f.polarity;
    out["document"] = f.document;
    out["line"] = f.line;
    out["sentence"] = f.sentence;
    return out;
}

JSONValue toJSON(const Report& report) {
    JSONValue facts = JSONValue::array();
    for (const Fact& f : report.facts) facts.push(toJSON(f));
    JSONValue conflicts = JSONValue::array();
    for (const Conflict& c : report.conflicts) {
        JSONValue conflict = JSONValue::object();
        conflict["first"] = toJSON(c.first);
        conflict["second"] = toJSON(c.second);
        conflict["confidence"] = c.confidence;
        if (!c.note.empty()) conflict["note"] = c.note;
        if (!c.others.empty()) {
            JSONValue others = JSONValue::array();
            for (const Fact& f : c.others) others.push(toJSON(f));
            conflict["others"] = std::move(others);
        }
        conflicts.push(std::move(conflict));
    }
    JSONValue out = JSONValue::object();
    out["facts"] = std::move(facts);
    out["conflicts"] = std::move(conflicts);
    return out;
}

}  // namespace yelto::DocConflicts
