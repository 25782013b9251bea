#include "logic/money_match.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "core/error.h"
#include "core/strings.h"
#include "logic/logic_support.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace MoneyMatch {

namespace {

struct Row {
    JSONValue raw;
    std::string vendor;
    std::optional<std::chrono::sys_days> day;
    std::optional<Decimal> total;
};

Row rowOf(JSONValue raw) {
    Row row;
    const JSONValue* vendor = raw.get("vendor");
    if (vendor && vendor->isString()) row.vendor = Unicode::toLower(Unicode::trimWhitespace(*vendor->stringValue()));
    const JSONValue* day = raw.get("date");
    if (day && day->isString()) row.day = date(*day->stringValue());
    const JSONValue* total = raw.get("total");
    if (total && total->isNumber())
        row.total = amount(*total->numberValue());
    else if (total && total->isString())
        row.total = amount(*total->stringValue());
    row.raw = std::move(raw);
    return row;
}

struct Candidate {
    std::size_t i = 0;
    std::size_t j = 0;
    std::int64_t days = 0;
    std::size_t overlap = 0;
    bool exact = false;
};

std::set<std::string> words(const std::string& vendor) {
    const std::vector<std::string> found = hits(vendor, R"([\p{L}\d]+)");
    return {found.begin(), found.end()};
}

JSONValue remaining(const std::vector<Row>& rows, const std::vector<bool>& used) {
    JSONValue::Array out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!used[i]) out.push_back(rows[i].raw);
    return JSONValue(std::move(out));
}

}  // namespace

std::optional<Decimal> amount(std::string_view text) {
    static const Regex strip(R"([\s₩$,원])");
    static const Regex whole(R"(^(?:\d+(?:\.\d+)?(?:[천백십][억만]?|[억만]))*(?:\d+(?:\.\d+)?)?$)");
    static const Regex piece(R"(\d+(?:\.\d+)?[천백십]?[억만]?)");
    const std::optional<std::string> stripped = strip.replaceAll(RegexSubject(text), "");
    if (!stripped) return std::nullopt;
    std::string_view rest = *stripped;
    bool negative = false;
    if (rest.starts_with("-")) {
        negative = true;
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    const RegexSubject subject(rest);
    if (!whole.contains(subject).value_or(false)) return std::nullopt;
    Decimal total, group;
    const RegexScan scan = piece.findAll(subject, {.groups = false});
    if (!scan.complete()) return std::nullopt;
    for (const RegexMatch& m : scan.matches) {
        const std::string text = subject.slice(m.range);
        std::size_t digits = 0;
        while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.')) ++digits;
        const std::optional<Decimal> number = Decimal::parse(std::string_view(text).substr(0, digits));
        if (!number) return std::nullopt;
        const std::string_view units = std::string_view(text).substr(digits);
        const int small = units.find("천") != std::string_view::npos   ? 3
                          : units.find("백") != std::string_view::npos ? 2
                          : units.find("십") != std::string_view::npos ? 1
                                                                         : 0;
        group += number->scaledByPowerOfTen(small);
        if (units.find("억") != std::string_view::npos) {
            total += group.scaledByPowerOfTen(8);
            group = Decimal();
        } else if (units.find("만") != std::string_view::npos) {
            total += group.scaledByPowerOfTen(4);
            group = Decimal();
        }
    }
    Decimal result = total + group;
    if (negative) result = result.negated();
    if (!result.isValid()) return std::nullopt;
    return result;
}

std::optional<Decimal> amount(double number) {
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    if (ec != std::errc()) return std::nullopt;
    return Decimal::parse(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

std::optional<std::chrono::sys_days> date(std::string_view text) {
    std::vector<std::int64_t> numbers;
    for (const std::string& run : hits(text, "[0-9]+"))
        if (auto n = Strings::parseInteger(run)) numbers.push_back(*n);
    std::int64_t a = 0, b = 0, c = 0;
    static const Regex eight(R"(^\d{8}$)");
    if (eight.contains(text).value_or(false)) {
        if (numbers.empty()) return std::nullopt;
        const std::int64_t n = numbers.front();
        a = n / 10000;
        b = (n / 100) % 100;
        c = n % 100;
    } else {
        if (numbers.size() < 3) return std::nullopt;
        a = numbers[0];
        b = numbers[1];
        c = numbers[2];
    }
    if (c >= 1000 && a <= 99) {
        if (text.find('.') != std::string_view::npos || a > 12) return civilDay(c, b, a);
        return civilDay(c, a, b);
    }
    return civilDay(a, b, c);
}

JSONValue run(std::string_view path, const std::vector<JSONValue>& evidence, std::int64_t window) {
    if (window < 0) throw YeltoError::usage("날짜 허용 차이는 0 이상");

    // Column positions are found on the first data row, as every row shares the header.
    std::vector<Row> ledger;
    std::optional<std::array<std::size_t, 3>> columns;
    logicCSV(path, [&](const std::vector<std::string>& header, const std::vector<std::string>& row) {
        if (!columns) {
            static const std::array<Regex, 3> names = {
                Regex("(?i)거래처|상호|가맹점|업체|vendor|merchant"),
                Regex("(?i)날짜|일자|거래일|이용일|승인일|결제일|date"),
                Regex("(?i)금액|합계|총액|amount|total"),
            };
            std::array<std::size_t, 3> found{};
            for (std::size_t n = 0; n < names.size(); ++n) {
                std::size_t at = 0;
                while (at < header.size() && !names[n].contains(header[at]).value_or(false)) ++at;
                if (at == header.size()) throw YeltoError::usage("장부 열 확인 필요");
                found[n] = at;
            }
            columns = found;
        }
        ledger.push_back(rowOf(JSONValue::object({{"vendor", row[(*columns)[0]]},
                                                  {"date", row[(*columns)[1]]},
                                                  {"total", row[(*columns)[2]]}})));
    });

    std::vector<Row> receipts;
    receipts.reserve(evidence.size());
    for (const JSONValue& e : evidence) receipts.push_back(rowOf(e));

    std::map<std::string, std::vector<std::size_t>> byTotal;
    std::map<std::chrono::sys_days, std::vector<std::size_t>> byDay;
    for (std::size_t j = 0; j < receipts.size(); ++j)
        if (receipts[j].day && receipts[j].total) {
            byTotal[receipts[j].total->toString()].push_back(j);
            byDay[*receipts[j].day].push_back(j);
        }

    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        const Row& l = ledger[i];
        if (!l.day || !l.total) continue;
        std::vector<std::size_t> order;
        if (const auto it = byTotal.find(l.total->toString()); it != byTotal.end()) order = it->second;
        if (const auto it = byDay.find(*l.day); it != byDay.end())
            for (std::size_t j : it->second)
                if (!(*receipts[j].total == *l.total)) order.push_back(j);
        std::optional<std::set<std::string>> ledgerWords;
        for (std::size_t j : order) {
            const Row& r = receipts[j];
            const std::int64_t days = std::abs((*l.day - *r.day).count());
            const bool same = *r.total == *l.total;
            Candidate c{i, j, days, 0, same};
            if (same && days <= window) {
            } else if (!same && days == 0 && !l.vendor.empty() && l.vendor == r.vendor) {
            } else {
                continue;
            }
            if (!ledgerWords) ledgerWords = words(l.vendor);
            for (const std::string& w : words(r.vendor)) c.overlap += ledgerWords->count(w);
            candidates.push_back(c);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.exact != b.exact) return a.exact;
        if (a.days != b.days) return a.days < b.days;
        return a.overlap > b.overlap;
    });

    std::vector<bool> usedLedger(ledger.size()), usedEvidence(receipts.size());
    JSONValue::Array pairs, suspects;
    for (const Candidate& c : candidates) {
        if (usedLedger[c.i] || usedEvidence[c.j]) continue;
        usedLedger[c.i] = usedEvidence[c.j] = true;
        JSONValue entry = JSONValue::object(
            {{"ledger", ledger[c.i].raw}, {"evidence", receipts[c.j].raw}, {"days", static_cast<long long>(c.days)}});
        (c.exact ? pairs : suspects).push_back(std::move(entry));
    }
    return JSONValue::object({{"pairs", JSONValue(std::move(pairs))},
                              {"suspects", JSONValue(std::move(suspects))},
                              {"ledgerOnly", remaining(ledger, usedLedger)},
                              {"evidenceOnly", remaining(receipts, usedEvidence)}});
}

}  // namespace MoneyMatch

}  // namespace yelto
