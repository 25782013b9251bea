#include "logic/clause_kit.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

#include "core/strings.h"
#include "logic/logic_support.h"
#include "logic/money_match.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace ClauseKit {

namespace {

using namespace std::chrono;

constexpr std::string_view kHeading =
    R"((?i)^\s*(제\s*\d+\s*조(?:\s*의\s*\d+)?(?:\s*\([^)]*\))?|(?:Article|Section)\s+\d+(?:\.\d+)*|\d+[.)](?!\d)|[가-하]\.))";
constexpr std::string_view kDates =
    R"(\d{4}년\s*\d{1,2}월\s*\d{1,2}일|\d{4}-\d\d?-\d\d?|계약\s*종료\s*\d+\s*개월\s*전|체결일로부터\s*\d+\s*년|매월\s*\d+\s*일|매년\s*\d+\s*월\s*\d+\s*일|\d+\s*영업일(?:\s*이내)?|\d+\s*일\s*이내)";

bool weekend(sys_days d) {
    const weekday w{d};
    return w == Saturday || w == Sunday;
}

// Dates are read and written with four-digit years (civilDay): a result outside the years 1 to
// 9999 is no date, where std::chrono's year would otherwise wrap past 32767.
bool writable(sys_days d) {
    const year y = year_month_day{d}.year();
    return y >= year(1) && y <= year(9999);
}

std::optional<sys_days> addMonths(sys_days day, std::int64_t months) {
    const year_month_day ymd{day};
    const std::int64_t index = static_cast<int>(ymd.year()) * std::int64_t{12} +
                               (static_cast<unsigned>(ymd.month()) - 1) + months;
    if (index < 12 || index >= 10000 * std::int64_t{12}) return std::nullopt;
    const year_month target{year(static_cast<int>(index / 12)), month(static_cast<unsigned>(index % 12 + 1))};
    const auto last = year_month_day_last{target.year(), month_day_last{target.month()}}.day();
    return sys_days{year_month_day{target.year(), target.month(), std::min(ymd.day(), last)}};
}

std::string dayText(sys_days d) {
    const year_month_day ymd{d};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buffer;
}

bool startsWithDigit(std::string_view title) {
    std::size_t pos = 0;
    return !title.empty() && Unicode::isNumber(Unicode::decodeNext(title, pos));
}

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& riskRules() {
    static const std::vector<std::pair<std::string_view, std::string_view>> rules = {
        {"손해배상 상한 없음",
         R"(손해\s*배상.{0,30}(무제한|한도.{0,8}없|상한.{0,8}없|제한.{0,8}않)|무제한.{0,15}손해\s*배상)"},
        {"일방 해지", R"(일방.{0,20}해지)"},
        {"자동 갱신", R"(자동.{0,5}(갱신|연장))"},
        {"독점", R"(독점)"},
        {"경업 금지", R"(경업\s*금지)"},
        {"위약금", R"(위약금.{0,24}?\d+(?:\.\d+)?\s*%)"},
        {"지식재산 양도", R"((지식재산|지적재산|저작권).{0,30}(양도|이전|귀속))"},
        {"관할 외국 법원", R"((외국|해외|미국|일본|중국|영국|뉴욕|싱가포르).{0,25}(법원|관할)|관할.{0,20}외국)"},
        {"비밀유지 기간 없음", R"(비밀\s*유지.{0,30}(영구|무기한|기간.{0,8}없|제한.{0,8}없))"},
    };
    return rules;
}

std::optional<sys_days> resolve(std::string_view expression, std::optional<sys_days> base) {
    static const Regex space(R"(\s)");
    static const Regex fullDate(R"(^\d{4}(-|년))");
    const std::string compact = space.replaceAll(RegexSubject(expression), "").value_or(std::string(expression));
    if (fullDate.contains(compact).value_or(false)) return MoneyMatch::date(compact);
    if (!base) return std::nullopt;
    const std::vector<std::string> runs = hits(compact, "[0-9]+");
    if (runs.empty()) return std::nullopt;
    const std::optional<std::int64_t> first = Strings::parseInteger(runs.front());
    if (!first || *first > 100000) return std::nullopt;
    std::int64_t n = *first;
    const std::string_view text = compact;

    if (text.find("영업일") != std::string_view::npos) {
        sys_days day = *base;
        if (n == 0) return day;
        while (weekend(day) && n > 0) {
            day += days(1);
            if (weekday{day} == Monday) --n;
        }
        day += days(7 * (n / 5));
        n %= 5;
        while (n > 0) {
            day += days(1);
            if (!weekend(day)) --n;
        }
        return writable(day) ? std::optional(day) : std::nullopt;
    }
    if (text.starts_with("매")) {
        const std::optional<std::int64_t> dayNumber = Strings::parseInteger(runs.back());
        const bool yearly = text.starts_with("매년");
        if (!dayNumber || *dayNumber < 1 || *dayNumber > 31 || (yearly && (n < 1 || n > 12))) return std::nullopt;
        const auto d = static_cast<unsigned>(*dayNumber);
        // The first matching day on or after the base date; month 2 day 29 waits for a leap year.
        const year_month_day from{*base};
        for (int step = 0; step < 12 * 9000; ++step) {
            const year_month ym = year_month{from.year(), from.month()} + months(step);
            if (ym.year() > year(9999)) break;
            if (yearly && ym.month() != month(static_cast<unsigned>(n))) continue;
            const year_month_day candidate{ym.year(), ym.month(), day(d)};
            if (!candidate.ok() || sys_days{candidate} < *base) continue;
            return sys_days{candidate};
        }
        return std::nullopt;
    }
    const bool before = text.ends_with("전");
    const std::int64_t amount = before ? -n : n;
    if (text.find("개월") != std::string_view::npos) return addMonths(*base, amount);
    if (text.ends_with("년")) return addMonths(*base, 12 * amount);
    const sys_days day = *base + days(amount);
    return writable(day) ? std::optional(day) : std::nullopt;
}

JSONValue split(std::string_view text, std::optional<std::string_view> baseDate) {
    const std::optional<sys_days> base = baseDate ? MoneyMatch::date(*baseDate) : std::nullopt;
    static const Regex heading(kHeading);
    static const Regex dates(kDates);
    static const Regex subItem(R"(^[가-하]\.)");
    static const std::vector<std::pair<std::string_view, std::shared_ptr<Regex>>> risks = [] {
        std::vector<std::pair<std::string_view, std::shared_ptr<Regex>>> out;
        for (const auto& [name, pattern] : riskRules()) {
            try {
                out.emplace_back(name, std::make_shared<Regex>(pattern));
            } catch (const std::exception&) {
            }
        }
        return out;
    }();

    struct Clause {
        std::string title;
        std::string body;
    };
    std::vector<Clause> clauses;
    // Lines end at LF, CR, VT, FF, NEL, LS and PS.
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t cut = pos, next = text.size() + 1;
        while (cut < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[cut]);
            if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                next = cut + 1;
                break;
            }
            if (c == 0xC2 && cut + 1 < text.size() && static_cast<unsigned char>(text[cut + 1]) == 0x85) {
                next = cut + 2;
                break;
            }
            if (c == 0xE2 && cut + 2 < text.size() && static_cast<unsigned char>(text[cut + 1]) == 0x80 &&
                (static_cast<unsigned char>(text[cut + 2]) == 0xA8 || static_cast<unsigned char>(text[cut + 2]) == 0xA9)) {
                next = cut + 3;
                break;
            }
            ++cut;
        }
        const std::string_view line = text.substr(pos, cut - pos);
        pos = next;
        if (Unicode::trimWhitespace(line).empty()) continue;
        const RegexSubject subject(line);
        const RegexFirst found = heading.findFirst(subject);
        if (found.match) {
            clauses.push_back({std::string(Unicode::trimWhitespace(subject.slice(found.match->range))), std::string(line)});
        } else if (clauses.empty()) {
            clauses.push_back({"", std::string(line)});
        } else {
            clauses.back().body += '\n';
            clauses.back().body += line;
        }
    }

    JSONValue::Array out;
    std::vector<std::pair<int, std::size_t>> open;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        const Clause& clause = clauses[i];
        int level = 0;
        if (startsWithDigit(clause.title))
            level = clause.title.ends_with(")") ? 2 : 1;
        else if (subItem.contains(clause.title).value_or(false))
            level = 3;
        while (!open.empty() && open.back().first >= level) open.pop_back();
        const JSONValue parent = open.empty() ? JSONValue() : JSONValue(static_cast<unsigned long long>(open.back().second));
        open.emplace_back(level, i);

        const RegexSubject body(clause.body);
        JSONValue::Array found;
        for (const RegexMatch& m : dates.findAll(body, {.groups = false}).matches) {
            const std::string expression = body.slice(m.range);
            const std::optional<sys_days> day = resolve(expression, base);
            found.push_back(JSONValue::object({{"expression", expression}, {"date", day ? JSONValue(dayText(*day)) : JSONValue()}}));
        }
        JSONValue::Array flagged;
        for (const auto& [name, regex] : risks) {
            const RegexFirst first = regex->findFirst(body);
            if (first.match) flagged.push_back(JSONValue::object({{"rule", name}, {"evidence", body.slice(first.match->range)}}));
        }
        out.push_back(JSONValue::object({{"title", clause.title},
                                         {"text", clause.body},
                                         {"level", level},
                                         {"parent", parent},
                                         {"dates", JSONValue(std::move(found))},
                                         {"risks", JSONValue(std::move(flagged))}}));
    }
    return JSONValue::object({{"clauses", JSONValue(std::move(out))}});
}

}  // namespace ClauseKit

}  // namespace yelto
