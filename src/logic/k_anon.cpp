#include "logic/k_anon.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "logic/logic_support.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace KAnon {

namespace {

constexpr std::string_view kRare = "기타";
constexpr std::string_view kHidden = "■";

struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> identifier;
};

// What the rows held in memory may take, a cell's bookkeeping counted: the summaries need every
// row at once, so a larger file is refused rather than read into memory whole.
constexpr std::size_t kMaxHeldBytes = std::size_t{128} << 20;
constexpr std::size_t kCellBytes = sizeof(std::string);

Table readTable(std::string_view path) {
    Table t;
    std::size_t held = 0;
    t.header = logicCSV(path, [&](const std::vector<std::string>&, const std::vector<std::string>& row) {
        std::vector<std::string> trimmed;
        trimmed.reserve(row.size());
        for (const std::string& field : row) {
            trimmed.emplace_back(Unicode::trimWhitespace(field));
            held += kCellBytes + trimmed.back().size();
        }
        if (held > kMaxHeldBytes) throw YeltoError::usage("CSV가 너무 큽니다(한 번에 128MiB까지 읽습니다).");
        t.rows.push_back(std::move(trimmed));
    });
    static const Regex name(
        R"((?i)(name|이름|성명|e-?mail|이메일|phone|전화|주민|주소|address|ssn|번호|(^|[_ -])id($|[_ -]|\d)|id$))");
    static const Regex value(R"(^(?:[^\s@]+@[^\s@]+\.[^\s@]+|\+?\d[\d ()-]{7,}\d|[A-Za-z]+[-_]?\d{5,})$)");
    t.identifier.resize(t.header.size());
    for (std::size_t i = 0; i < t.header.size(); ++i) {
        if (name.contains(t.header[i]).value_or(false)) {
            t.identifier[i] = true;
            continue;
        }
        std::size_t nonEmpty = 0, matched = 0;
        for (const auto& row : t.rows)
            if (!row[i].empty()) {
                ++nonEmpty;
                matched += value.contains(row[i]).value_or(false) ? 1 : 0;
            }
        t.identifier[i] = nonEmpty > 0 && 2 * matched >= nonEmpty;
    }
    return t;
}

std::optional<double> number(std::string_view field) {
    std::string plain;
    for (char c : Unicode::trimWhitespace(field))
        if (c != ',') plain += c;
    return logicNumber(plain);
}

}  // namespace

double coarse(double x) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 2);
    if (ec != std::errc()) return x;
    double back = 0;
    const auto [e, ec2] = std::from_chars(buffer, end, back);
    return ec2 == std::errc() && e == end ? back : x;
}

namespace {

// Sorted positions whose value at least k records reach from each side: the i-th smallest value
// (from 0) has i + 1 records at or below it and n - i at or above it.
struct SafeRange {
    double low = 0, high = 0;
};

std::optional<SafeRange> safeRange(std::size_t n, std::int64_t k) {
    const auto kk = static_cast<std::size_t>(k);
    if (k < 1 || kk > n || n - kk < kk - 1) return std::nullopt;
    return SafeRange{static_cast<double>(kk - 1), static_cast<double>(n - kk)};
}

// The quantile at p with its position kept inside the safe range, so neither end names one record.
double cutQuantile(const std::vector<double>& ascending, double p, const SafeRange& range) {
    const double h = std::clamp(p * static_cast<double>(ascending.size() - 1), range.low, range.high);
    const auto lo = static_cast<std::size_t>(h);
    const auto hi = static_cast<std::size_t>(std::ceil(h));
    const double f = h - static_cast<double>(lo);
    return (1 - f) * ascending[lo] + f * ascending[hi];
}

std::string numberText(double x) { return writeJSON(JSONValue(x)).value_or("?"); }

// A sample's number shown as the band between the shown quartiles that holds it.
std::string band(double x, const std::vector<double>& quantiles) {
    if (x <= quantiles[1]) return "≤" + numberText(quantiles[1]);
    if (x > quantiles[3]) return ">" + numberText(quantiles[3]);
    const double from = x <= quantiles[2] ? quantiles[1] : quantiles[2];
    const double to = x <= quantiles[2] ? quantiles[2] : quantiles[3];
    return numberText(from) + "~" + numberText(to);
}

}  // namespace

JSONValue profile(std::string_view path, std::int64_t k) {
    if (k < 2) throw YeltoError::usage("k는 2 이상");
    const Table t = readTable(path);
    enum class Kind { Identifier, Number, Category };
    std::vector<Kind> kinds(t.header.size());
    std::vector<std::map<std::string, std::int64_t>> counts(t.header.size());
    // The shown quartiles of each number column; empty when the column is suppressed.
    std::vector<std::vector<double>> shownQuantiles(t.header.size());
    JSONValue::Object columns;
    for (std::size_t i = 0; i < t.header.size(); ++i) {
        std::vector<double> values;
        bool all = true;
        std::size_t nonEmpty = 0;
        for (const auto& row : t.rows) {
            if (row[i].empty()) continue;
            ++nonEmpty;
            if (const auto x = number(row[i]))
                values.push_back(*x);
            else
                all = false;
            ++counts[i][row[i]];
        }
        JSONValue summary;
        if (t.identifier[i]) {
            kinds[i] = Kind::Identifier;
            summary = JSONValue::object({{"type", "identifier"}});
        } else if (nonEmpty > 0 && all) {
            kinds[i] = Kind::Number;
            std::sort(values.begin(), values.end());
            if (const auto range = safeRange(values.size(), k)) {
                JSONValue::Array quantiles;
                for (double p : {0.0, 0.25, 0.5, 0.75, 1.0}) {
                    shownQuantiles[i].push_back(coarse(cutQuantile(values, p, *range)));
                    quantiles.emplace_back(shownQuantiles[i].back());
                }
                summary = JSONValue::object({{"type", "number"}, {"quantiles", JSONValue(std::move(quantiles))}});
            } else {
                summary = JSONValue::object({{"type", "number"}, {"suppressed", true}});
            }
        } else {
            kinds[i] = Kind::Category;
            const bool anyCommon = std::any_of(counts[i].begin(), counts[i].end(), [&](const auto& c) { return c.second >= k; });
            if (!counts[i].empty() && !anyCommon) {
                summary = JSONValue::object({{"type", "category"}, {"suppressed", true}});
            } else {
                JSONValue::Object frequencies;
                std::map<std::string, std::int64_t> shown;
                for (const auto& [v, n] : counts[i]) shown[n < k ? std::string(kRare) : v] += n;
                for (const auto& [v, n] : shown) frequencies[v] = static_cast<long long>(n);
                summary = JSONValue::object({{"type", "category"}, {"frequencies", JSONValue(std::move(frequencies))}});
            }
        }
        columns[t.header[i]] = std::move(summary);
    }

    // Every row generalised the same way; a row is shown only when at least k rows read the same.
    std::vector<JSONValue::Object> generalised;
    std::map<std::string, std::int64_t> alike;
    generalised.reserve(t.rows.size());
    for (const auto& row : t.rows) {
        JSONValue::Object shown;
        for (std::size_t i = 0; i < t.header.size(); ++i) {
            const std::string& field = row[i];
            JSONValue v;
            switch (kinds[i]) {
                case Kind::Identifier: v = std::string(kHidden); break;
                case Kind::Number: {
                    const auto x = number(field);
                    if (x) v = shownQuantiles[i].empty() ? JSONValue(std::string(kHidden)) : JSONValue(band(*x, shownQuantiles[i]));
                    break;
                }
                case Kind::Category: {
                    const auto it = counts[i].find(field);
                    const bool common = !field.empty() && it != counts[i].end() && it->second >= k;
                    v = common ? field : std::string(kRare);
                    break;
                }
            }
            shown[t.header[i]] = std::move(v);
        }
        ++alike[writeJSON(JSONValue(shown)).value_or("")];
        generalised.push_back(std::move(shown));
    }
    JSONValue::Array sample;
    for (JSONValue::Object& shown : generalised) {
        if (sample.size() == 5) break;
        if (alike[writeJSON(JSONValue(shown)).value_or("")] >= k) sample.emplace_back(std::move(shown));
    }
    return JSONValue::object({{"rows", static_cast<unsigned long long>(t.rows.size())},
                              {"columns", JSONValue(std::move(columns))},
                              {"sample", JSONValue(std::move(sample))}});
}

JSONValue run(std::string_view path, std::string_view groupBy, std::string_view aggregate,
              std::optional<std::string_view> column, std::int64_t k) {
    const Table t = readTable(path);
    static constexpr std::string_view kAggregates[] = {"sum", "avg", "count", "min", "max"};
    const auto groupAt = std::find(t.header.begin(), t.header.end(), groupBy);
    if (k < 2 || t.header.empty() || groupAt == t.header.end() ||
        t.identifier[static_cast<std::size_t>(groupAt - t.header.begin())] ||
        std::find(std::begin(kAggregates), std::end(kAggregates), aggregate) == std::end(kAggregates))
        throw YeltoError::usage("그룹 열·집계·k 확인 필요");
    const auto g = static_cast<std::size_t>(groupAt - t.header.begin());
    std::optional<std::size_t> valueAt;
    if (column)
        if (const auto it = std::find(t.header.begin(), t.header.end(), *column); it != t.header.end())
            valueAt = static_cast<std::size_t>(it - t.header.begin());

    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t r = 0; r < t.rows.size(); ++r) groups[t.rows[r][g]].push_back(r);
    JSONValue::Object out;
    for (const auto& [value, members] : groups) {
        if (static_cast<std::int64_t>(members.size()) < k) continue;
        if (aggregate == "count") {
            out[value] = static_cast<unsigned long long>(members.size());
            continue;
        }
        if (!valueAt || t.identifier[*valueAt]) throw YeltoError::usage("비식별 수치 열 필요");
        std::vector<double> xs;
        for (std::size_t r : members)
            if (const auto x = number(t.rows[r][*valueAt])) xs.push_back(*x);
        if (static_cast<std::int64_t>(xs.size()) < k) continue;
        double result = 0;
        if (aggregate == "min" || aggregate == "max") {
            // A group's extreme is one member's value: report the k-th from that end, and only
            // when at least k members lie on its other side too.
            const auto range = safeRange(xs.size(), k);
            if (!range) continue;
            std::sort(xs.begin(), xs.end());
            result = xs[static_cast<std::size_t>(aggregate == "min" ? range->low : range->high)];
        } else {
            for (double x : xs) result += x;
            if (aggregate == "avg") result /= static_cast<double>(xs.size());
        }
        out[value] = result;
    }
    return JSONValue::object({{"groups", JSONValue(std::move(out))}});
}

}  // namespace KAnon

}  // namespace yelto
