#include "logic/k_anon.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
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

JSONValue profile(std::string_view path, std::int64_t k) {
    if (k < 2) throw YeltoError::usage("k는 2 이상");
    const Table t = readTable(path);
    enum class Kind { Identifier, Number, Category };
    std::vector<Kind> kinds(t.header.size());
    std::vector<std::map<std::string, std::int64_t>> counts(t.header.size());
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
            JSONValue::Array quantiles;
            for (double p : {0.0, 0.25, 0.5, 0.75, 1.0}) quantiles.emplace_back(coarse(logicQuantile(values, p)));
            summary = JSONValue::object({{"type", "number"}, {"quantiles", JSONValue(std::move(quantiles))}});
        } else {
            kinds[i] = Kind::Category;
            JSONValue::Object frequencies;
            std::map<std::string, std::int64_t> shown;
            for (const auto& [v, n] : counts[i]) shown[n < k ? std::string(kRare) : v] += n;
            for (const auto& [v, n] : shown) frequencies[v] = static_cast<long long>(n);
            summary = JSONValue::object({{"type", "category"}, {"frequencies", JSONValue(std::move(frequencies))}});
        }
        columns[t.header[i]] = std::move(summary);
    }
    JSONValue::Array sample;
    for (std::size_t r = 0; r < t.rows.size() && r < 5; ++r) {
        JSONValue::Object shown;
        for (std::size_t i = 0; i < t.header.size(); ++i) {
            const std::string& field = t.rows[r][i];
            JSONValue v;
            switch (kinds[i]) {
                case Kind::Identifier: v = std::string(kHidden); break;
                case Kind::Number: {
                    const auto x = number(field);
                    v = x ? JSONValue(coarse(*x)) : JSONValue();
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
        sample.emplace_back(std::move(shown));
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
        if (aggregate == "min") {
            result = *std::min_element(xs.begin(), xs.end());
        } else if (aggregate == "max") {
            result = *std::max_element(xs.begin(), xs.end());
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
