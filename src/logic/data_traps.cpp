#include "logic/data_traps.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "logic/logic_support.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace DataTraps {

namespace {

const std::map<std::string, std::string, std::less<>>& units() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"krw", "KRW"}, {"₩", "KRW"}, {"원", "KRW"}, {"usd", "USD"}, {"$", "USD"}, {"pct", "%"},
        {"%", "%"},     {"ms", "ms"}, {"sec", "s"},  {"s", "s"},      {"kg", "kg"}, {"g", "g"},
    };
    return table;
}

const std::map<std::string, std::string, std::less<>>& meanings() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"weight", "무게"},    {"mass", "질량"},      {"price", "가격"},         {"amount", "금액"},
        {"cost", "비용"},      {"rev", "매출"},       {"revenue", "매출"},       {"churn", "이탈률"},
        {"ctr", "클릭률"},     {"rate", "비율"},      {"dt", "날짜"},            {"date", "날짜"},
        {"latency", "지연 시간"}, {"duration", "소요 시간"}, {"qty", "수량"}, {"quantity", "수량"},
        {"id", "식별자"},
    };
    return table;
}

std::string withoutCommas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ',') out += c;
    return out;
}

bool isLineTerminator(char32_t cp) {
    return cp == '\n' || cp == '\r' || cp == '\v' || cp == '\f' || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// The label of the first of the five date shapes the text has, or nothing. Digits are any
// decimal digit, as the patterns' \d.
std::optional<std::string_view> dateFormat(std::string_view text) {
    std::vector<std::size_t> groups{0};
    char separator = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = Unicode::decodeNext(text, pos);
        if (cp == '-' || cp == '/' || cp == '.') {
            if ((separator && separator != static_cast<char>(cp)) || groups.back() == 0 || groups.size() == 3)
                return std::nullopt;
            separator = static_cast<char>(cp);
            groups.push_back(0);
        } else if (u_isdigit(static_cast<UChar32>(cp))) {
            ++groups.back();
        } else {
            return std::nullopt;
        }
    }
    if (groups.size() != 3 || groups[2] == 0) return std::nullopt;
    const bool shortMiddle = groups[1] <= 2;
    const bool yearFirst = groups[0] == 4 && groups[2] <= 2 && shortMiddle;
    const bool yearLast = groups[0] <= 2 && groups[2] == 4 && shortMiddle;
    if (separator == '-' && yearFirst) return "YYYY-MM-DD";
    if (separator == '/' && yearLast) return "MM/DD/YYYY";
    if (separator == '.' && yearLast) return "DD.MM.YYYY";
    if (separator == '/' && yearFirst) return "YYYY/MM/DD";
    if (separator == '.' && yearFirst) return "YYYY.MM.DD";
    return std::nullopt;
}

bool isUnitChar(char32_t cp) {
    return cp == '$' || cp == U'₩' || cp == '%' || (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_L_MASK) != 0;
}

struct UnitValue {
    std::string unit;
    std::string number;
};

// The unit-value shape "SIGN number" or "number UNIT" (units: letters, "$", "₩", "%").
std::optional<UnitValue> unitValue(std::string_view text) {
    std::vector<std::pair<std::size_t, char32_t>> cps;  // byte offset, code point
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        cps.emplace_back(at, Unicode::decodeNext(text, pos));
    }
    if (cps.empty()) return std::nullopt;
    auto noTerminator = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (isLineTerminator(cps[i].second)) return false;
        return true;
    };
    if (cps[0].second == '$' || cps[0].second == U'₩') {
        std::size_t i = 1;
        while (i < cps.size() && Unicode::isWhitespace(cps[i].second)) ++i;
        // \s* gives back blanks so that .+ can hold at least one character.
        if (i == cps.size() && i > 1) i = cps.size() - 1;
        if (i < cps.size() && noTerminator(i, cps.size()))
            return UnitValue{std::string(text.substr(0, cps[1].first)), std::string(text.substr(cps[i].first))};
    }
    std::size_t unitStart = cps.size();
    while (unitStart > 0 && isUnitChar(cps[unitStart - 1].second)) --unitStart;
    if (unitStart == cps.size()) return std::nullopt;
    std::size_t prefixEnd = unitStart;
    while (prefixEnd > 0 && Unicode::isWhitespace(cps[prefixEnd - 1].second)) --prefixEnd;
    if (prefixEnd == 0) {
        if (unitStart != 0 || cps.size() < 2) return std::nullopt;
        prefixEnd = unitStart = 1;
    }
    if (!noTerminator(0, prefixEnd)) return std::nullopt;
    return UnitValue{std::string(text.substr(cps[unitStart].first)), std::string(text.substr(0, cps[prefixEnd].first))};
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isUpperASCII(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A value glued as digits then capitals with no unit this file knows ("19A", "00M"): an
// identifier such as an airport code rather than a measure.
struct CodeLike {
    std::string value;
    std::string unit;
    double number = 0;
};

// A short identifier of capitals and digits that no measure is written as: a capital before a
// digit or no digit at all (airport codes 1A7, K00, JFK; model numbers). 10G or 5V may be either.
bool codeShaped(std::string_view text) {
    if (text.size() < 2 || text.size() > 6) return false;
    bool letter = false, digitAfterLetter = false, digit = false;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') {
            letter = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            digitAfterLetter = digitAfterLetter || letter;
        } else {
            return false;
        }
    }
    return letter && (digitAfterLetter || !digit);
}

struct Column {
    bool hasRatio = false;
    std::vector<CodeLike> codeLike;
    std::set<std::string> codeUnits;
    std::int64_t filled = 0, shaped = 0;  // non-blank values, and those shaped only like a code
    std::int64_t missing = 0;
    std::set<std::string> units;
    std::set<std::string> dates;
    std::unordered_map<std::string, std::set<std::string>> variants;
    std::vector<double> numbers;
    std::int64_t counts[3] = {0, 0, 0};  // number, date, text

    void add(const std::string& value) {
        const std::string_view trimmed = Unicode::trimWhitespace(value);
        if (trimmed.empty()) {
            ++missing;
            return;
        }
        ++filled;
        shaped += codeShaped(trimmed);
        const bool commas = trimmed.find(',') != std::string_view::npos;
        const std::optional<double> x = commas ? logicNumber(withoutCommas(trimmed)) : logicNumber(trimmed);
        if (x) {
            if (*x >= 0 && *x <= 1) hasRatio = true;
            numbers.push_back(*x);
            ++counts[0];
            return;
        }
        if (const auto label = dateFormat(trimmed)) {
            dates.emplace(*label);
            ++counts[1];
            return;
        }
        if (const auto uv = unitValue(trimmed)) {
            const std::string number = withoutCommas(Unicode::trimWhitespace(uv->number));
            if (const auto y = logicNumber(number)) {
                const std::string lower = Unicode::toLower(uv->unit);
                const auto known = DataTraps::units().find(lower);
                const bool glued = isDigits(number) && isUpperASCII(uv->unit) && trimmed == number + uv->unit;
                // A leading zero is never written before a measure ("01G" is no gram); other
                // unknown capitals are decided once the column is read (finish).
                if (glued && number.size() > 1 && number[0] == '0') {
                    text(trimmed, value);
                    return;
                }
                // A one-letter unit is written small (10g, 16s): 10G and 16S may be codes too.
                const bool capitalSymbol = known != DataTraps::units().end() && uv->unit.size() == 1 &&
                                           uv->unit != known->second;
                if (glued && (known == DataTraps::units().end() || capitalSymbol)) {
                    codeLike.push_back({value, known == DataTraps::units().end() ? uv->unit : known->second, *y});
                    codeUnits.insert(uv->unit);
                    return;
                }
                this->units.insert(known == DataTraps::units().end() ? uv->unit : known->second);
                numbers.push_back(*y);
                ++counts[0];
                return;
            }
        }
        text(trimmed, value);
    }

    void text(std::string_view trimmed, const std::string& value) {
        ++counts[2];
        variants[Unicode::toLower(trimmed)].insert(value);
    }

    // Digits glued to three or more different capital suffixes are codes, and so is every one of
    // a column almost all short codes with some that only a code is written as (10G and 16S
    // beside 1A7 and JFK: airport codes); otherwise they are units.
    void finish() {
        const auto glued = static_cast<std::int64_t>(codeLike.size());
        const bool codes = codeUnits.size() >= 3 || (shaped > 0 && 5 * (shaped + glued) >= 4 * filled);
        for (CodeLike& c : codeLike) {
            if (codes) {
                text(Unicode::trimWhitespace(c.value), c.value);
            } else {
                units.insert(c.unit);
                numbers.push_back(c.number);
                ++counts[0];
            }
        }
        codeLike.clear();
        codeUnits.clear();
    }

    JSONValue result() {
        static constexpr const char* kTypes[] = {"number", "date", "text"};
        std::sort(numbers.begin(), numbers.end());
        std::vector<double> outliers;
        if (!numbers.empty()) {
            const double q1 = logicQuantile(numbers, 0.25), q3 = logicQuantile(numbers, 0.75);
            const double d = (q3 - q1) * 1.5;
            for (double x : numbers)
                if (x < q1 - d || x > q3 + d) outliers.push_back(x);
        }
        const std::int64_t total = counts[0] + counts[1] + counts[2];
        JSONValue::Object ratios;
        int kinds = 0;
        for (int t = 0; t < 3; ++t)
            if (counts[t] > 0) {
                ratios[kTypes[t]] = static_cast<double>(counts[t]) / static_cast<double>(total);
                ++kinds;
            }
        std::vector<std::vector<std::string>> groups;
        for (const auto& [_, forms] : variants)
            if (forms.size() >= 2) groups.emplace_back(forms.begin(), forms.end());
        std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
        JSONValue::Array variantList;
        for (const auto& g : groups) variantList.push_back(jsonTexts(g));
        JSONValue::Array examples;
        for (std::size_t i = 0; i < outliers.size() && i < 5; ++i) examples.emplace_back(outliers[i]);
        auto listOf = [](const std::set<std::string>& s) {
            return s.size() >= 2 ? jsonTexts({s.begin(), s.end()}) : JSONValue::array();
        };
        return JSONValue::object({{"missing", static_cast<long long>(missing)},
                                  {"typeRatios", JSONValue(std::move(ratios))},
                                  {"mixedTypes", kinds > 1},
                                  {"mixedUnits", listOf(units)},
                                  {"mixedDates", listOf(dates)},
                                  {"variants", JSONValue(std::move(variantList))},
                                  {"outliers", static_cast<unsigned long long>(outliers.size())},
                                  {"examples", JSONValue(std::move(examples))}});
    }
};

std::optional<std::string> infer(const std::vector<std::string>& header, std::optional<std::string_view> on) {
    if (on) return std::string(*on);
    static const Regex keyName(R"((?i)(^id$|[_ -]id$|번호$|아이디$))");
    for (const std::string& name : header)
        if (keyName.contains(name).value_or(false) || name.ends_with("Id") || name.ends_with("ID")) return name;
    return std::nullopt;
}

using KeyCounts = std::unordered_map<std::string, std::int64_t>;

void countKey(KeyCounts& counts, const std::string& field) {
    if (!Unicode::trimWhitespace(field).empty()) ++counts[field];
}

}  // namespace

JSONValue run(std::string_view path, std::optional<std::string_view> joinWith, std::optional<std::string_view> on) {
    std::vector<Column> columns;
    std::int64_t rows = 0;
    std::optional<std::string> key;
    std::optional<std::size_t> keyAt;
    KeyCounts left, right;
    const std::vector<std::string> header =
        logicCSV(path, [&](const std::vector<std::string>& names, const std::vector<std::string>& row) {
            if (rows == 0) {
                key = infer(names, on);
                columns.resize(names.size());
                if (key)
                    for (std::size_t i = 0; i < names.size(); ++i)
                        if (names[i] == *key) keyAt = i;
            }
            ++rows;
            for (std::size_t i = 0; i < row.size(); ++i) columns[i].add(row[i]);
            if (keyAt) countKey(left, row[*keyAt]);
        });
    key = infer(header, on);
    columns.resize(header.size());
    if (key && std::find(header.begin(), header.end(), *key) == header.end()) throw YeltoError::usage("키 열 없음");

    JSONValue::Object reports, columnUnits, columnMeaning;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string& name = header[i];
        std::vector<std::string> words;
        const std::string lower = Unicode::toLower(name);
        for (std::size_t start = 0; start <= lower.size();) {
            const std::size_t cut = std::min(lower.find('_', start), lower.size());
            if (cut > start) words.push_back(lower.substr(start, cut - start));
            start = cut + 1;
        }
        for (auto w = words.rbegin(); w != words.rend(); ++w)
            if (const auto it = meanings().find(*w); it != meanings().end()) {
                columnMeaning[name] = it->second;
                break;
            }
        Column& column = columns[i];
        column.finish();
        if (column.hasRatio && column.units.count("%")) column.units.insert("ratio");
        if (!words.empty())
            if (const auto it = units().find(words.back()); it != units().end()) column.units.insert(it->second);
        if (column.units.size() == 1) columnUnits[name] = *column.units.begin();
        reports[name] = column.result();
    }

    JSONValue result = JSONValue::object({{"rows", static_cast<long long>(rows)},
                                          {"columns", JSONValue(std::move(reports))},
                                          {"columnUnits", JSONValue(std::move(columnUnits))},
                                          {"columnMeaning", JSONValue(std::move(columnMeaning))},
                                          {"key", key ? JSONValue(*key) : JSONValue()}});
    if (joinWith) {
        if (!key) throw YeltoError::usage("on 필요");
        std::optional<std::size_t> rightAt;
        bool looked = false;
        const std::vector<std::string> rightHeader =
            logicCSV(*joinWith, [&](const std::vector<std::string>& names, const std::vector<std::string>& row) {
                if (!looked) {
                    looked = true;
                    for (std::size_t i = 0; i < names.size(); ++i)
                        if (names[i] == *key) rightAt = i;
                }
                if (rightAt) countKey(right, row[*rightAt]);
            });
        if (std::find(rightHeader.begin(), rightHeader.end(), *key) == rightHeader.end())
            throw YeltoError::usage("오른쪽 키 열 없음");
        std::int64_t leftMax = 0, rightMax = 0, unmatched = rows, innerRows = 0, maxProduct = 0;
        for (const auto& [_, n] : left) leftMax = std::max(leftMax, n);
        for (const auto& [_, n] : right) rightMax = std::max(rightMax, n);
        for (const auto& [value, n] : left)
            if (const auto it = right.find(value); it != right.end()) {
                unmatched -= n;
                const std::int64_t product = n * it->second;
                innerRows += product;
                maxProduct = std::max(maxProduct, product);
            }
        result["join"] = JSONValue::object({{"leftMax", static_cast<long long>(leftMax)},
                                            {"rightMax", static_cast<long long>(rightMax)},
                                            {"maxProduct", static_cast<long long>(maxProduct)},
                                            {"unmatched", static_cast<long long>(unmatched)},
                                            {"innerRows", static_cast<long long>(innerRows)},
                                            {"leftRows", static_cast<long long>(unmatched + innerRows)}});
    }
    std::map<std::string, std::int64_t> duplicates;
    for (const KeyCounts* counts : {&left, &right})
        for (const auto& [value, n] : *counts)
            if (n > 1) duplicates[value] = std::max(duplicates[value], n);
    JSONValue::Object duplicateObject;
    std::vector<std::string> duplicateKey;
    for (const auto& [value, n] : duplicates) {
        duplicateObject[value] = static_cast<long long>(n);
        duplicateKey.push_back(value);
    }
    result["duplicates"] = JSONValue(std::move(duplicateObject));
    result["duplicateKey"] = jsonTexts(duplicateKey);
    return result;
}

}  // namespace DataTraps

}  // namespace yelto
