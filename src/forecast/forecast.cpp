#include "forecast/forecast.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <span>
#include <unordered_map>

#include "core/error.h"
#include "core/korean_particle.h"
#include "core/strings.h"
#include "table/table_io.h"
#include "text/unicode.h"

namespace yelto::Forecast {

namespace {

using namespace std::chrono;

constexpr std::string_view kColumns = "날짜 열과 값 열을 확인하세요.";
constexpr std::string_view kRange = "값의 범위를 확인하세요.";
constexpr std::string_view kSparse = "날짜 간격이 두 달보다 넓어 집계 단위를 정할 수 없습니다. frequency를 지정하세요.";

bool isSeparator(char32_t cp) {
    return cp == U'-' || cp == U'/' || cp == U'.' || cp == U'년' || cp == U'월' || cp == U'일' || cp == U' ' ||
           cp == U',';
}

// A whole decimal number as an integer reader takes it: an optional "+", then ASCII digits.
std::optional<std::int64_t> wholeNumber(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    return Strings::parseInteger(s, Strings::Sign::refused);
}

std::optional<int> monthOf(std::string_view piece) {
    const std::string lower = Unicode::toLower(piece);
    if (auto n = wholeNumber(lower)) {
        if (*n < 1 || *n > 12) return std::nullopt;
        return static_cast<int>(*n);
    }
    static constexpr std::string_view names[] = {
        "january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
        "november", "december", "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (names[i] == lower) return static_cast<int>(i % 12) + 1;
    return std::nullopt;
}

Day monday(Day d) {
    const unsigned fromMonday = (weekday(d).c_encoding() + 6) % 7;
    return d - days(fromMonday);
}

Day periodStart(Day d, std::string_view unit) {
    if (unit == "week") return monday(d);
    if (unit == "month") {
        const year_month_day ymd(d);
        return sys_days(ymd.year() / ymd.month() / 1);
    }
    return d;
}

std::int64_t unitsBetween(Day a, Day b, std::string_view unit) {
    if (unit == "month") {
        const year_month_day x(a), y(b);
        return (static_cast<int>(y.year()) - static_cast<int>(x.year())) * 12 +
               (static_cast<int>(static_cast<unsigned>(y.month())) - static_cast<int>(static_cast<unsigned>(x.month())));
    }
    const std::int64_t d = (b - a).count();
    return unit == "week" ? d / 7 : d;
}

Day addUnits(Day d, std::int64_t k, std::string_view unit) {
    if (unit == "month") {
        const year_month_day ymd(d);
        return sys_days(year_month_day(ymd.year() / ymd.month() / 1) + months(k));
    }
    return d + days(unit == "week" ? 7 * k : k);
}

std::string rowError(std::size_t index) { return std::to_string(index + 2) + "행의 날짜나 값이 잘못됐습니다."; }

// Whether every comma of a number separates thousands: the digits before the point or exponent
// in groups of three after a first group of one to three, and no comma elsewhere. A decimal
// comma (1,5 from a semicolon-separated export) read without its comma would be ten times off.
bool groupedByThousands(std::string_view number) {
    std::size_t i = number.empty() || (number[0] != '+' && number[0] != '-') ? 0 : 1;
    std::size_t group = 0;
    bool first = true;
    for (; i < number.size() && number[i] != '.' && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] != ',') {
            ++group;
            continue;
        }
        if (group == 0 || group > 3 || (!first && group != 3)) return false;
        first = false;
        group = 0;
    }
    if (!first && group != 3) return false;
    return number.find(',', i) == std::string_view::npos;
}

// The value of a cell: commas dropped, and with Grouping::thousands only where they separate
// thousands.
enum class Grouping { any, thousands };
std::optional<double> cellNumber(std::string_view cell, Grouping grouping = Grouping::any) {
    const std::string_view trimmed = Unicode::trimSpaces(cell);
    if (grouping == Grouping::thousands && !groupedByThousands(trimmed)) return std::nullopt;
    std::string plain;
    plain.reserve(trimmed.size());
    for (char c : trimmed)
        if (c != ',') plain += c;
    return parseValue(plain);
}

bool finite(double x) { return std::isfinite(x); }

}  // namespace

std::optional<double> parseValue(std::string_view s) {
    // Sign, digits, an optional point with digits, an optional exponent: the whole text.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t digitsFrom = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    std::size_t mantissaDigits = i - digitsFrom;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        mantissaDigits += i - from;
    }
    if (mantissaDigits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == from) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    std::string_view body = s;
    if (body[0] == '+') body.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != body.data() + body.size() || !finite(value)) return std::nullopt;
    return value;
}

std::optional<Day> parseDate(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t cp = Unicode::decodeNext(text, pos);
        if (!isSeparator(cp)) continue;
        if (at > from) pieces.push_back(text.substr(from, at - from));
        from = pos;
    }
    if (from < text.size()) pieces.push_back(text.substr(from));
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    const bool yearFirst = Unicode::graphemeCount(pieces[0]) == 4;
    const std::string_view yearPiece = yearFirst ? pieces[0] : pieces[1];
    const std::string_view monthPiece = yearFirst ? pieces[1] : pieces[0];
    const auto y = wholeNumber(yearPiece);
    if (!y || *y < 1000 || *y > 9999) return std::nullopt;
    const auto m = monthOf(monthPiece);
    if (!m) return std::nullopt;
    std::int64_t d = 1;
    if (yearFirst && pieces.size() == 3) {
        const auto day = wholeNumber(pieces[2]);
        if (!day || *day < 1 || *day > 31) return std::nullopt;
        d = *day;
    } else if (!yearFirst && pieces.size() != 2) {
        return std::nullopt;
    }
    const year_month_day ymd{year(static_cast<int>(*y)), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(d))};
    if (!ymd.ok()) return std::nullopt;
    return sys_days(ymd);
}

std::string dateText(Day d) {
    const year_month_day ymd(d);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buffer;
}

bool levelColumn(std::string_view name) {
    const std::string lower = Unicode::toLower(name);
    static constexpr std::string_view kLevels[] = {
        "기온", "온도", "습도", "수온", "가격", "단가", "시세", "주가", "종가", "시가", "고가", "저가", "환율", "금리",
        "이율", "잔액", "잔고", "평균", "지수", "농도", "비율", "점유율", "temperature", "temp", "humid", "price",
        "close", "open", "rate", "balance", "level", "index", "avg", "mean", "ppm", "℃", "°c", "°f", "%"};
    for (std::string_view word : kLevels)
        if (lower.find(word) != std::string::npos) return true;
    // A ratio's name ends in 율 or 률 (수익률, 실업률, 출생율) once its unit is cut off.
    std::string_view stem = Unicode::trimSpaces(std::string_view(lower).substr(0, lower.find_first_of("([")));
    return stem.ends_with("율") || stem.ends_with("률");
}

Series read(std::string_view text, const std::optional<std::string>& dateColumn,
            const std::optional<std::string>& valueColumn, std::string_view frequency, std::int64_t horizon,
            std::string_view aggregate) {
    if (aggregate != "auto" && aggregate != "sum" && aggregate != "mean")
        throw YeltoError::usage("집계 방식(aggregate)은 auto, sum, mean 중 하나입니다.");
    const Table table = TableIO::parse(text);
    const std::size_t width = table.header.size();
    const auto firstFilled = [&](std::size_t col) -> const std::string* {
        for (const auto& row : table.rows)
            if (col < row.size() && !row[col].empty()) return &row[col];
        return nullptr;
    };
    std::optional<std::size_t> dateCol, valueCol;
    for (std::size_t c = 0; c < width && !dateCol; ++c) {
        if (dateColumn) {
            if (table.header[c] == *dateColumn) dateCol = c;
        } else if (const std::string* cell = firstFilled(c); cell && parseDate(*cell)) {
            dateCol = c;
        }
    }
    if (!dateCol) throw YeltoError::usage(std::string(kColumns));
    for (std::size_t c = 0; c < width && !valueCol; ++c) {
        if (c == *dateCol) continue;
        if (valueColumn) {
            if (table.header[c] == *valueColumn) valueCol = c;
        } else if (const std::string* cell = firstFilled(c); cell && cellNumber(*cell)) {
            valueCol = c;
        }
    }
    if (!valueCol) throw YeltoError::usage(std::string(kColumns));

    const bool mean = aggregate == "mean" || (aggregate == "auto" && levelColumn(table.header[*valueCol]));
    std::unordered_map<std::int64_t, double> totals;
    std::unordered_map<std::int64_t, double> rowsPerDate;
    std::vector<Day> distinct;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows[r];
        const auto date = parseDate(row[*dateCol]);
        if (!date) throw YeltoError::usage(rowError(r));
        double value = 0;
        if (!row[*valueCol].empty()) {
            const auto v = cellNumber(row[*valueCol], Grouping::thousands);
            if (!v) throw YeltoError::usage(rowError(r));
            value = *v;
        } else if (mean) {
            continue;  // a level left blank is unknown, not 0
        }
        auto [it, fresh] = totals.try_emplace(date->time_since_epoch().count(), 0.0);
        if (fresh) distinct.push_back(*date);
        it->second += value;
        rowsPerDate[date->time_since_epoch().count()] += 1;
    }
    std::sort(distinct.begin(), distinct.end());
    if (distinct.size() < 2) throw YeltoError::usage("날짜가 부족합니다.");

    std::vector<double> gaps;
    gaps.reserve(distinct.size() - 1);
    bool weekly = true;
    for (std::size_t i = 1; i < distinct.size(); ++i) {
        const std::int64_t g = (distinct[i] - distinct[i - 1]).count();
        gaps.push_back(static_cast<double>(g));
        if (g % 7 != 0) weekly = false;
    }
    std::sort(gaps.begin(), gaps.end());
    const double med = gaps[(gaps.size() - 1) / 2];
    const std::string_view detected = med >= 28 ? "month" : med >= 7 ? (weekly ? "week" : "day") : "day";
    std::string_view unit;
    if (frequency == "auto") {
        // No unit fits rows a quarter or a year apart: read as months, most months would be 0,
        // the forecast too, and every real row an anomaly. A unit the caller names is honoured.
        if (med > 62) throw YeltoError::usage(std::string(kSparse));
        unit = detected;
    } else if (frequency == "day" || frequency == "week" || frequency == "month") unit = frequency;
    else throw YeltoError::usage("집계 단위를 확인하세요.");

    Series s;
    s.aggregation = mean ? "mean" : "sum";
    // A level's rows of one date are averaged; periods take the mean of their dates.
    std::unordered_map<std::int64_t, double> periods;
    std::unordered_map<std::int64_t, double> datesPerPeriod;
    for (Day d : distinct) {
        const std::int64_t key = d.time_since_epoch().count();
        const std::int64_t period = periodStart(d, unit).time_since_epoch().count();
        periods[period] += mean ? totals[key] / rowsPerDate[key] : totals[key];
        datesPerPeriod[period] += 1;
        if (rowsPerDate[key] > 1 || datesPerPeriod[period] > 1) s.aggregated = true;
    }
    if (mean)
        for (auto& [period, value] : periods) value /= datesPerPeriod[period];

    Day first = periodStart(distinct.front(), unit);
    Day last = periodStart(distinct.back(), unit);
    // Rows closer together than the unit: a first or last period the rows cover only in part
    // (the next row a step on would still fall inside it) would read as a dip. It is left out.
    const auto step = days(std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(med))));
    const bool finer = (unit == "month" && med < 28) || (unit == "week" && med < 7);
    const auto periodName = [&](Day start) {
        const std::string date = dateText(start);
        return unit == "month" ? date.substr(0, 7) : date + " 주";
    };
    if (finer && unitsBetween(first, last, unit) >= 5) {
        if (periodStart(distinct.front() - step, unit) == first) {
            const Day next = addUnits(first, 1, unit);
            s.notes.push_back(Particle::attach(periodName(first), "은 ") +
                              std::to_string((next - distinct.front()).count()) + "일분만 있어 제외");
            first = next;
        }
        if (periodStart(distinct.back() + step, unit) == last) {
            s.notes.push_back(Particle::attach(periodName(last), "은 ") +
                              std::to_string((distinct.back() - last).count() + 1) + "일분만 있어 제외");
            last = addUnits(last, -1, unit);
        }
    }
    const std::int64_t span = unitsBetween(first, last, unit);
    if (span < 3 || span > 99999) throw YeltoError::usage("집계 기간은 4~100000개여야 합니다.");
    const std::int64_t count = span + 1;

    s.frequency = std::string(unit);
    s.dates.reserve(static_cast<std::size_t>(count + horizon));
    for (std::int64_t k = 0; k < count + horizon; ++k) s.dates.push_back(addUnits(first, k, unit));
    s.values.reserve(static_cast<std::size_t>(count));
    bool filled = false;
    for (std::int64_t k = 0; k < count; ++k) {
        auto it = periods.find(s.dates[static_cast<std::size_t>(k)].time_since_epoch().count());
        if (it != periods.end()) s.values.push_back(it->second);
        // An empty period of a level keeps the level before it; of a sum, nothing happened.
        else if (mean && !s.values.empty()) {
            s.values.push_back(s.values.back());
            filled = true;
        } else s.values.push_back(0.0);
    }
    if (filled) s.notes.emplace_back("값이 없는 기간은 앞 기간 값으로 채움");
    // Days summed into months: per day, so months of 28 and 31 days compare.
    if (finer && unit == "month" && !mean) {
        constexpr double kMeanMonth = 365.2425 / 12;
        for (std::size_t k = 0; k < s.dates.size(); ++k)
            s.scale.push_back(static_cast<double>((addUnits(s.dates[k], 1, unit) - s.dates[k]).count()) / kMeanMonth);
    }
    return s;
}

std::string_view modelName(Model m) {
    static constexpr std::string_view names[] = {"naive", "seasonal_naive", "ses", "holt", "holt_winters_additive",
                                                 "holt_winters_multiplicative", "regression"};
    return names[static_cast<std::size_t>(m)];
}

void Regression::add(std::int64_t t, double y, int group) {
    const auto k = static_cast<std::size_t>(group);
    counts[k] += 1;
    const double c = counts[k];
    const double td = static_cast<double>(t);
    const double delta = td - times[k];
    times[k] += delta / c;
    means[k] += (y - means[k]) / c;
    xx += delta * (td - times[k]);
    xy += delta * (y - means[k]);
}

Fit::Fit(Model m, const std::vector<double>& y, int p) : model(m), period(p), level(y[0]) {
    const auto at = [&](int i) { return y[static_cast<std::size_t>(i)]; };
    switch (m) {
        case Model::naive:
        case Model::ses: break;
        case Model::seasonalNaive:
            phases.assign(y.begin(), y.begin() + p);
            start = p;
            break;
        case Model::holt:
            level = at(1);
            trend = at(1) - at(0);
            start = 2;
            break;
        case Model::additive:
        case Model::multiplicative: {
            double s1 = 0, s2 = 0;
            for (int i = 0; i < p; ++i) s1 += at(i);
            for (int i = p; i < 2 * p; ++i) s2 += at(i);
            const double m1 = s1 / p, m2 = s2 / p;
            trend = (m2 - m1) / p;
            level = m2 + trend * (p - 1) / 2;
            phases.resize(static_cast<std::size_t>(p));
            for (int i = 0; i < p; ++i) {
                const double u = trend * (i - static_cast<double>(p - 1) / 2);
                phases[static_cast<std::size_t>(i)] =
                    m == Model::additive ? ((at(i) - m1) + (at(p + i) - m2)) / 2 - u
                                         : (at(i) / (m1 + u) + at(p + i) / (m2 + u)) / 2;
            }
            start = 2 * p;
            break;
        }
        case Model::regression:
            for (int i = 0; i < p; ++i) line.add(i, at(i), i);
            start = p;
            break;
    }
}

void Fit::update(std::int64_t t, double x) {
    const auto i = static_cast<std::size_t>(t % period);
    switch (model) {
        case Model::naive: level = x; return;
        case Model::seasonalNaive: phases[i] = x; return;
        case Model::regression: line.add(t, x, static_cast<int>(i)); return;
        default: break;
    }
    const double d = model == Model::additive ? x - phases[i] : model == Model::multiplicative ? x / phases[i] : x;
    const double l = alpha * d + (1 - alpha) * (level + trend);
    const double b = beta * (l - level) + (1 - beta) * trend;
    if (model == Model::additive) phases[i] = gamma * ((x - l) - phases[i]) + phases[i];
    else if (model == Model::multiplicative) phases[i] = gamma * ((x / l) - phases[i]) + phases[i];
    level = l;
    trend = b;
}

double Fit::predict(std::int64_t t, std::int64_t ahead) const {
    const auto i = static_cast<std::size_t>(t % period);
    const double base = level + trend * static_cast<double>(ahead);
    switch (model) {
        case Model::naive:
        case Model::ses:
        case Model::holt: return base;
        case Model::seasonalNaive: return phases[i];
        case Model::additive: return base + phases[i];
        case Model::multiplicative: return base * phases[i];
        case Model::regression:
            return line.means[i] + line.slope() * (static_cast<double>(t) - line.times[i]);
    }
    return base;
}

Fit Fit::tuned(const std::vector<double>& y, std::int64_t through) const {
    if (model != Model::ses && model != Model::holt && model != Model::additive && model != Model::multiplicative)
        return *this;
    static constexpr double alphas[] = {0.02, 0.1, 0.3, 0.6, 0.9};
    static constexpr double betas[] = {0.01, 0.1, 0.4, 0.8};
    static constexpr double gammas[] = {0.02, 0.1, 0.3, 0.6, 0.9};
    static constexpr double none[] = {0.0};
    const bool seasonal = model == Model::additive || model == Model::multiplicative;
    const std::span<const double> bs = model == Model::ses ? std::span<const double>(none) : std::span<const double>(betas);
    const std::span<const double> gs = seasonal ? std::span<const double>(gammas) : std::span<const double>(none);
    double best = std::numeric_limits<double>::infinity();
    Fit out = *this;
    out.alpha = alphas[0];
    out.beta = bs[0];
    out.gamma = gs[0];
    for (double a : alphas)
        for (double b : bs)
            for (double g : gs) {
                Fit f = *this;
                f.alpha = a;
                f.beta = b;
                f.gamma = g;
                double sum = 0;
                bool abandoned = false;
                for (std::int64_t t = start; t < through; ++t) {
                    const double err = y[static_cast<std::size_t>(t)] - f.predict(t, 1);
                    sum += err * err;
                    if (sum >= best) {
                        abandoned = true;
                        break;
                    }
                    f.update(t, y[static_cast<std::size_t>(t)]);
                }
                if (!abandoned && sum < best) {
                    best = sum;
                    out.alpha = a;
                    out.beta = b;
                    out.gamma = g;
                }
            }
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return (v[(n - 1) / 2] + v[n / 2]) / 2;
}

int detect(const std::vector<double>& y, double slope) {
    const std::size_t n = y.size();
    std::vector<double> r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = y[i] - slope * static_cast<double>(i);
    const double c = median(r);
    std::vector<double> dev(n);
    for (std::size_t i = 0; i < n; ++i) dev[i] = std::fabs(r[i] - c);
    const double b = 5 * median(dev);
    if (b > 0)
        for (double& x : r) x = std::clamp(x, c - b, c + b);
    int bestLength = 1;
    double toBeat = 0.4;
    for (std::size_t lag : {7u, 12u, 52u, 4u}) {
        if (n < 2 * lag) continue;
        const std::size_t m = n - lag;
        double ma = 0, mb = 0;
        for (std::size_t i = 0; i < m; ++i) ma += r[i];
        for (std::size_t i = 0; i < m; ++i) mb += r[i + lag];
        ma /= static_cast<double>(m);
        mb /= static_cast<double>(m);
        double sab = 0, saa = 0, sbb = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const double da = r[i] - ma, db = r[i + lag] - mb;
            sab += da * db;
            saa += da * da;
            sbb += db * db;
        }
        const double corr = sab / std::sqrt(sbb * saa);
        if (corr > toBeat) {
            toBeat = corr;
            bestLength = static_cast<int>(lag);
        }
    }
    return bestLength;
}

std::vector<Anomaly> anomalies(const Series& series, int period) {
    const std::vector<double>& y = series.values;
    const std::size_t n = y.size();
    if (n == 0) return {};
    const auto p = static_cast<std::size_t>(period);
    std::vector<double> s;
    for (std::size_t i = 0; i + p < n; ++i) s.push_back(y[i + p] - y[i]);
    const double a = s.empty() ? 0 : median(s);
    std::vector<double> r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = y[i] - (a / static_cast<double>(p)) * static_cast<double>(i);
    // A phase of few values (a yearly season over three years holds three) leaves its median
    // value at exactly 0: those zeros say nothing about the spread, yet counted in it they drove
    // the threshold down until a quarter of an ordinary series stood out.
    std::vector<bool> ownMedian(n, false);
    for (std::size_t k = 0; k < p && k < n; ++k) {
        std::vector<double> phase;
        for (std::size_t i = k; i < n; i += p) phase.push_back(r[i]);
        const double mid = median(phase);
        bool marked = phase.size() % 2 == 0 || phase.size() >= 5;
        for (std::size_t i = k; i < n; i += p) {
            if (!marked && r[i] == mid) ownMedian[i] = marked = true;
            r[i] -= mid;
        }
    }
    std::vector<double> absolute;
    absolute.reserve(n);
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!ownMedian[i]) absolute.push_back(std::fabs(r[i]));
        largest = std::max(largest, std::fabs(y[i]));
    }
    if (absolute.empty())
        for (double x : r) absolute.push_back(std::fabs(x));
    const double threshold = std::max(3 * median(absolute), 1e-12 * largest);
    std::vector<Anomaly> out;
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(r[i]) > threshold) out.push_back({dateText(series.dates[i]), y[i], r[i]});
    return out;
}

namespace {

// One model's record on the held-out tail: forecasts made from several origins, each as far
// ahead as the asked horizon, so a model is judged on the leads it will be used for.
struct Backtest {
    Model model = Model::naive;
    std::optional<Fit> begin;
    double smape = 0, mae = 0;
    std::vector<double> oneStep;        // one-step errors over the whole tail
    std::vector<double> leadAbsolute;   // mean absolute error at each lead 1..H
};

// Where the held-out tail lies for season length p: origins from `first` to `last`, each
// forecasting `leads` periods (the asked horizon, at most half the series); `first` is also the
// end of the part the weights are tuned on.
struct Tail {
    std::int64_t first = 0, last = 0, leads = 1;
    std::vector<std::int64_t> origins;
};

constexpr std::int64_t kMaxOrigins = 40;

Tail tailFor(std::int64_t n, std::int64_t horizon, std::int64_t p) {
    Tail tail;
    tail.leads = std::max<std::int64_t>(1, std::min(horizon, n / 2));
    tail.last = n - tail.leads;
    // Origins spread over a fifth of the series before the last one, so long leads are judged
    // from many starting points, not one.
    tail.first = std::min(std::max(tail.last - (n + 4) / 5, p > 1 ? 2 * p + 1 : 2), tail.last);
    const std::int64_t span = tail.last - tail.first;
    const std::int64_t count = std::min<std::int64_t>(kMaxOrigins, span + 1);
    for (std::int64_t k = 0; k < count; ++k)
        tail.origins.push_back(count == 1 ? tail.last : tail.first + span * k / (count - 1));
    return tail;
}

std::optional<Backtest> backtest(Model m, const std::vector<double>& y, int length, const Tail& tail) {
    const auto n = static_cast<std::int64_t>(y.size());
    const Fit f0(m, y, length);
    if (f0.start > tail.first) return std::nullopt;  // its starting state would read the tail
    Fit f = f0.tuned(y, tail.first);
    Backtest b;
    b.model = m;
    std::vector<double> leadSums(static_cast<std::size_t>(tail.leads), 0.0);
    double percent = 0, absoluteSum = 0;
    std::size_t next = 0;
    for (std::int64_t t = f.start; t < n; ++t) {
        const double yt = y[static_cast<std::size_t>(t)];
        if (next < tail.origins.size() && t == tail.origins[next]) {
            for (std::int64_t j = 0; j < tail.leads; ++j) {
                const double actual = y[static_cast<std::size_t>(t + j)];
                const double forecast = f.predict(t + j, j + 1);
                const double err = std::fabs(actual - forecast);
                leadSums[static_cast<std::size_t>(j)] += err;
                absoluteSum += err;
                if (std::fabs(actual) + std::fabs(forecast) > 0)
                    percent += 200 * err / (std::fabs(actual) + std::fabs(forecast));
            }
            ++next;
        }
        if (t >= tail.first) b.oneStep.push_back(yt - f.predict(t, 1));
        f.update(t, yt);
    }
    const double count = static_cast<double>(tail.origins.size()) * static_cast<double>(tail.leads);
    b.smape = percent / count;
    b.mae = absoluteSum / count;
    for (double& s : leadSums) s /= static_cast<double>(tail.origins.size());
    b.leadAbsolute = std::move(leadSums);
    b.begin = f0;
    return b;
}

// Models that carry a within-season pattern: the seasonal ones and weekday regression.
bool seasonal(Model m, int length) {
    return m == Model::seasonalNaive || m == Model::additive || m == Model::multiplicative ||
           (m == Model::regression && length > 1);
}

// Every applicable model for season length p, scored on one tail.
struct Trial {
    std::int64_t p = 1;
    Tail tail;
    double scale = 1;
    std::vector<Backtest> tried;
    std::vector<double> criteria;
    std::optional<std::size_t> best, bestPlain, bestSeasonal;
};

Trial trial(const std::vector<double>& y, std::string_view unit, std::int64_t p, std::int64_t horizon) {
    const auto n = static_cast<std::int64_t>(y.size());
    Trial out;
    out.p = p;
    out.tail = tailFor(n, horizon, p);
    const std::int64_t e = out.tail.first;
    double scaleSum = 0;
    std::int64_t scaleCount = 0;
    for (std::int64_t i = p; i < e; ++i) {
        scaleSum += std::fabs(y[static_cast<std::size_t>(i)] - y[static_cast<std::size_t>(i - p)]);
        ++scaleCount;
    }
    out.scale = scaleCount > 0 ? scaleSum / static_cast<double>(scaleCount) : 0;
    if (!(out.scale > 0)) out.scale = 1;
    const bool positive = std::all_of(y.begin(), y.end(), [](double v) { return v > 0; });
    const int pi = static_cast<int>(p);
    for (Model m : {Model::naive, Model::seasonalNaive, Model::ses, Model::holt, Model::additive, Model::multiplicative,
                    Model::regression}) {
        int length = pi;
        if (m == Model::seasonalNaive && p == 1) continue;
        // Holt-Winters starts from two seasons and needs a third to tune its weights on; tuned on
        // a handful of periods it backtests by luck and is then refitted to something else.
        if ((m == Model::additive || m == Model::multiplicative) && (p == 1 || e < 3 * p)) continue;
        if (m == Model::multiplicative && !positive) continue;
        if (m == Model::regression) {
            length = unit == "day" ? 7 : 1;
            if (e < length) continue;
        }
        auto b = backtest(m, y, length, out.tail);
        if (!b) continue;
        const double criterion = b->smape / 100 + b->mae / out.scale;
        // The one-step errors set the widths; one that overflowed drops the model like its score.
        if (!std::isfinite(criterion) ||
            !std::all_of(b->oneStep.begin(), b->oneStep.end(), [](double e) { return std::isfinite(e); }))
            continue;
        const std::size_t k = out.tried.size();
        out.tried.push_back(std::move(*b));
        out.criteria.push_back(criterion);
        // On an equal criterion the earlier model stays the best.
        const auto better = [&](const std::optional<std::size_t>& held) { return !held || criterion < out.criteria[*held]; };
        if (better(out.best)) out.best = k;
        if (seasonal(m, length)) {
            if (better(out.bestSeasonal)) out.bestSeasonal = k;
        } else if (better(out.bestPlain)) {
            out.bestPlain = k;
        }
    }
    return out;
}

// Season lengths worth a backtest when the user gives none: what the autocorrelation finds,
// plus the calendar's own cycles where the series holds two of them.
std::vector<std::int64_t> seasonCandidates(const std::vector<double>& y, std::string_view unit, double slope) {
    const auto n = static_cast<std::int64_t>(y.size());
    std::vector<std::int64_t> out;
    const auto add = [&](std::int64_t p) {
        if (p > 1 && p <= n - 2 && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    };
    add(detect(y, slope));
    if (unit == "day") {
        if (n >= 14) add(7);
        if (n >= 730) add(365);
    } else if (unit == "week") {
        if (n >= 104) add(52);
    } else if (n >= 24) {
        add(12);
    }
    return out;
}

// Whether values one season apart are closer than values at shorter lags: the mean squared
// change over p periods against its mean over 1..p-1 periods. A random walk drifts further the
// longer the lag (about twice the average), noise alone gives about one, a real season far less.
// This keeps a backtest that a random walk wins by luck from inventing a season.
bool seasonRepeats(const std::vector<double>& y, std::int64_t p) {
    const auto n = static_cast<std::int64_t>(y.size());
    const auto meanSquaredChange = [&](std::int64_t lag) {
        double sum = 0;
        for (std::int64_t i = lag; i < n; ++i) {
            const double d = y[static_cast<std::size_t>(i)] - y[static_cast<std::size_t>(i - lag)];
            sum += d * d;
        }
        return sum / static_cast<double>(n - lag);
    };
    double shorter = 0;
    for (std::int64_t k = 1; k < p; ++k) shorter += meanSquaredChange(k);
    shorter /= static_cast<double>(p - 1);
    return meanSquaredChange(p) < 0.8 * shorter;
}

// The half-width for coverage q at each lead. Errors of the naive and smoothing family grow
// like a random walk's, so their one-step width grows with √lead; every model's width is at
// least what the backtest measured at that lead (spread as a normal error's quantile from its
// mean absolute error), and a width never shrinks as the lead grows.
std::vector<double> bandWidths(const Backtest& b, double q, std::int64_t horizon) {
    std::vector<double> sorted;
    for (double err : b.oneStep) sorted.push_back(std::fabs(err));
    std::sort(sorted.begin(), sorted.end());
    const auto k = static_cast<std::int64_t>(sorted.size());
    const auto at = std::min(k, static_cast<std::int64_t>(std::ceil(q * static_cast<double>(k + 1))));
    const double oneStep = k > 0 ? sorted[static_cast<std::size_t>(at - 1)] : 0;
    // A normal error's q-quantile of |e| over its mean |e| (√(π/2) × z).
    const double perMean = q >= 0.95 ? 2.4563 : 1.6062;
    const bool walk = b.model == Model::naive || b.model == Model::ses || b.model == Model::holt;
    const auto leads = static_cast<std::int64_t>(b.leadAbsolute.size());
    std::vector<double> prefix(static_cast<std::size_t>(leads) + 1, 0.0);
    for (std::int64_t j = 0; j < leads; ++j)
        prefix[static_cast<std::size_t>(j) + 1] = prefix[static_cast<std::size_t>(j)] + b.leadAbsolute[static_cast<std::size_t>(j)];
    // The mean error over leads [lead/2, 3·lead/2], so a long lead averages many origins' errors.
    const auto measured = [&](std::int64_t lead) {
        const std::int64_t lo = std::max<std::int64_t>(1, lead - lead / 2), hi = std::min(leads, lead + lead / 2);
        return perMean * (prefix[static_cast<std::size_t>(hi)] - prefix[static_cast<std::size_t>(lo - 1)]) /
               static_cast<double>(hi - lo + 1);
    };
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(horizon));
    double widest = 0;
    for (std::int64_t lead = 1; lead <= horizon; ++lead) {
        const double growth = std::sqrt(static_cast<double>(lead));
        double w = walk ? oneStep * growth : oneStep;
        if (leads > 0)
            w = std::max(w, lead <= leads ? measured(lead)
                                          : measured(leads) * std::sqrt(static_cast<double>(lead) / static_cast<double>(leads)));
        widest = std::max(widest, w);
        out.push_back(widest);
    }
    return out;
}

}  // namespace

Report run(std::string_view text, const std::optional<std::string>& dateColumn,
           const std::optional<std::string>& valueColumn, std::int64_t horizon, std::string_view frequency,
           std::optional<std::int64_t> season, std::string_view aggregate) {
    if (horizon < 1 || horizon > 10000) throw YeltoError::usage("예측 기간은 1~10000입니다.");
    const Series read_ = read(text, dateColumn, valueColumn, frequency, horizon, aggregate);
    // The models see values per mean month where months of days were summed.
    const auto scaleAt = [&](std::size_t k) { return read_.scale.empty() ? 1.0 : read_.scale[k]; };
    Series series = read_;
    for (std::size_t k = 0; k < series.values.size(); ++k) series.values[k] /= scaleAt(k);
    const std::vector<double>& y = series.values;
    const auto n = static_cast<std::int64_t>(y.size());

    Regression overall;
    for (std::int64_t i = 0; i < n; ++i) overall.add(i, y[static_cast<std::size_t>(i)], 0);
    const double slope = overall.slope();
    const double mean = overall.means[0];

    if (season && (*season < 1 || *season > n - 2))
        throw YeltoError::usage("주기는 1 이상, 자료 길이보다 2 이상 작아야 합니다.");
    Trial chosen = trial(y, series.frequency, season.value_or(1), horizon);
    if (!season) {
        // A season is kept only where a seasonal model backtests better than every plain one.
        double bestRatio = 1;
        for (std::int64_t candidate : seasonCandidates(y, series.frequency, slope)) {
            if (!seasonRepeats(y, candidate)) continue;
            Trial t = trial(y, series.frequency, candidate, horizon);
            if (!t.bestSeasonal || !t.bestPlain) continue;
            const double plain = t.criteria[*t.bestPlain];
            const double ratio = t.criteria[*t.bestSeasonal] / plain;
            if (plain > 0 && std::isfinite(ratio) && ratio < bestRatio) {
                bestRatio = ratio;
                chosen = std::move(t);
            }
        }
    }
    if (!chosen.best) throw YeltoError::usage(std::string(kRange));
    const std::int64_t p = chosen.p;
    const int pi = static_cast<int>(p);
    Report report;
    for (const Backtest& b : chosen.tried) report.scores.push_back({std::string(modelName(b.model)), b.smape, b.mae / chosen.scale});
    const Backtest& best = chosen.tried[*chosen.best];
    report.model = std::string(modelName(best.model));

    Fit final = best.begin->tuned(y, n);
    for (std::int64_t t = final.start; t < n; ++t) final.update(t, y[static_cast<std::size_t>(t)]);
    report.anomalies = anomalies(series, pi);
    if (!read_.scale.empty()) {
        std::unordered_map<std::string, std::size_t> index;
        for (std::size_t k = 0; k < read_.values.size(); ++k) index.emplace(dateText(series.dates[k]), k);
        for (Anomaly& a : report.anomalies) {
            const std::size_t at = index.at(a.date);
            a.value = read_.values[at];
            a.residual *= scaleAt(at);
        }
    }

    const std::vector<double> w80 = bandWidths(best, 0.8, horizon), w95 = bandWidths(best, 0.95, horizon);
    for (std::int64_t j = 0; j < horizon; ++j) {
        const auto at = static_cast<std::size_t>(n + j);
        const double s = scaleAt(at);
        const double point = final.predict(n + j, j + 1) * s;
        const auto k = static_cast<std::size_t>(j);
        report.forecast.push_back({dateText(series.dates[at]), point, point - s * w80[k], point + s * w80[k],
                                   point - s * w95[k], point + s * w95[k]});
    }

    // The two sums differ by the changes across one season; summing those changes keeps huge
    // equal values from overflowing both sums into inf − inf.
    double change = 0;
    for (std::int64_t i = p; i < n; ++i) change += y[static_cast<std::size_t>(i)] - y[static_cast<std::size_t>(i - p)];
    const double g = change / static_cast<double>(n - p) / static_cast<double>(p);
    if (std::fabs(g) * static_cast<double>(n) <= 0.01 * std::fabs(mean)) report.trend = "보합";
    else report.trend = g > 0 ? "상승" : "하락";

    report.frequency = series.frequency;
    report.season = pi;
    report.aggregation = series.aggregation;
    report.notes = series.notes;
    report.summary = Particle::attach(report.model, "로 ") + std::to_string(horizon) + "기간 예측. " +
                     (p == 1 ? std::string("주기 없음") : "주기 " + std::to_string(p)) + ", " + report.trend +
                     " 추세, 이상치 " + std::to_string(report.anomalies.size()) + "건.";
    // Which way rows became periods, where it made a difference, and what was left out.
    if (series.aggregated)
        report.summary += series.aggregation == "mean" ? " 기간 안의 값은 평균했습니다 (수준 값)."
                                                       : " 기간 안의 값은 합산했습니다.";
    for (const std::string& note : series.notes) report.summary += " " + note + ".";

    // A forecast or residual past the double range cannot be shown in either format.
    const auto allFinite = [](std::initializer_list<double> xs) {
        return std::all_of(xs.begin(), xs.end(), [](double x) { return std::isfinite(x); });
    };
    for (const Point& pt : report.forecast)
        if (!allFinite({pt.point, pt.lo80, pt.hi80, pt.lo95, pt.hi95})) throw YeltoError::usage(std::string(kRange));
    for (const Anomaly& a : report.anomalies)
        if (!allFinite({a.value, a.residual})) throw YeltoError::usage(std::string(kRange));
    for (const Score& s : report.scores)
        if (!allFinite({s.smape, s.mase})) throw YeltoError::usage(std::string(kRange));
    return report;
}

JSONValue reportJSON(const Report& r) {
    JSONValue scores = JSONValue::array(), points = JSONValue::array(), anomalies = JSONValue::array();
    for (const Score& s : r.scores) scores.push(JSONValue::object({{"model", s.model}, {"smape", s.smape}, {"mase", s.mase}}));
    for (const Point& p : r.forecast)
        points.push(JSONValue::object({{"date", p.date},
                                       {"point", p.point},
                                       {"lo80", p.lo80},
                                       {"hi80", p.hi80},
                                       {"lo95", p.lo95},
                                       {"hi95", p.hi95}}));
    for (const Anomaly& a : r.anomalies)
        anomalies.push(JSONValue::object({{"date", a.date}, {"value", a.value}, {"residual", a.residual}}));
    JSONValue notes = JSONValue::array();
    for (const std::string& note : r.notes) notes.push(note);
    return JSONValue::object({{"model", r.model},
                              {"aggregation", r.aggregation},
                              {"notes", std::move(notes)},
                              {"frequency", r.frequency},
                              {"trend", r.trend},
                              {"summary", r.summary},
                              {"season", r.season},
                              {"scores", std::move(scores)},
                              {"forecast", std::move(points)},
                              {"anomalies", std::move(anomalies)}});
}

namespace {

std::string fixed3(double x) {
    char buffer[512];  // the largest double has 309 integer digits
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 3);
    if (ec != std::errc()) return "nan";
    return std::string(buffer, end);
}

}  // namespace

std::string renderText(const Report& r) {
    std::string out = r.summary;
    out += "\n모델\tsMAPE(%)\tMASE";
    for (const Score& s : r.scores) out += "\n" + s.model + "\t" + fixed3(s.smape) + "\t" + fixed3(s.mase);
    out += "\n날짜\t예측\t80% 하한\t80% 상한\t95% 하한\t95% 상한";
    for (const Point& p : r.forecast)
        out += "\n" + p.date + "\t" + fixed3(p.point) + "\t" + fixed3(p.lo80) + "\t" + fixed3(p.hi80) + "\t" +
               fixed3(p.lo95) + "\t" + fixed3(p.hi95);
    for (const Anomaly& a : r.anomalies)
        out += "\n이상치 " + a.date + " 값 " + fixed3(a.value) + ", 잔차 " + fixed3(a.residual);
    return out;
}

}  // namespace yelto::Forecast
