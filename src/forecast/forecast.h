#pragma once

// Forecast: a dated table read into a regular series, the models, and the report.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto::Forecast {

// Gregorian days in UTC; weeks start on Monday.
using Day = std::chrono::sys_days;

// The date a text writes, at the start of that day, or nothing.
std::optional<Day> parseDate(std::string_view text);
// "YYYY-MM-DD".
std::string dateText(Day day);
// A value cell's number after trimming and comma removal: sign, digits, point and exponent only.
std::optional<double> parseValue(std::string_view text);

struct Series {
    std::string frequency;    // "day", "week" or "month"
    std::vector<Day> dates;   // observed periods, then the horizon's
    std::vector<double> values;
    // How rows of one period became its value: "sum" or "mean", and whether any period held
    // more than one row.
    std::string aggregation = "sum";
    bool aggregated = false;
    // Per period of dates, its length in days over the mean month's, when days are summed into
    // months: the models read values per day so a short February is no dip. Empty otherwise.
    std::vector<double> scale;
    // What the reading left out and why ("2025-06은 10일분만 있어 제외").
    std::vector<std::string> notes;
};

// Whether a value column's name says its values are levels (temperatures, prices, balances,
// rates) whose periods are averaged, not summed.
bool levelColumn(std::string_view name);

// `aggregate` is "auto" (levels by the column's name are averaged, everything else summed),
// "sum" or "mean".
Series read(std::string_view text, const std::optional<std::string>& dateColumn,
            const std::optional<std::string>& valueColumn, std::string_view frequency, std::int64_t horizon,
            std::string_view aggregate = "auto");

enum class Model : std::uint8_t { naive, seasonalNaive, ses, holt, additive, multiplicative, regression };
std::string_view modelName(Model m);

struct Regression {
    std::array<double, 7> counts{}, times{}, means{};
    double xx = 0, xy = 0;

    void add(std::int64_t t, double y, int group);
    double slope() const { return xx > 0 ? xy / xx : 0; }
};

struct Fit {
    Model model = Model::naive;
    int period = 1;
    double alpha = 0, beta = 0, gamma = 0;
    double level = 0, trend = 0;
    std::vector<double> phases;
    Regression line;
    std::int64_t start = 1;

    Fit(Model m, const std::vector<double>& values, int seasonLength);
    void update(std::int64_t t, double x);
    double predict(std::int64_t t, std::int64_t ahead) const;
    Fit tuned(const std::vector<double>& values, std::int64_t through) const;
};

struct Anomaly {
    std::string date;
    double value = 0;
    double residual = 0;
};

double median(std::vector<double> values);
int detect(const std::vector<double>& values, double slope);
std::vector<Anomaly> anomalies(const Series& series, int period);

struct Score {
    std::string model;
    double smape = 0, mase = 0;
};

struct Point {
    std::string date;
    double point = 0, lo80 = 0, hi80 = 0, lo95 = 0, hi95 = 0;
};

struct Report {
    std::string model, frequency, trend, summary, aggregation;
    std::vector<std::string> notes;
    int season = 1;
    std::vector<Score> scores;
    std::vector<Point> forecast;
    std::vector<Anomaly> anomalies;
};

Report run(std::string_view text, const std::optional<std::string>& dateColumn,
           const std::optional<std::string>& valueColumn, std::int64_t horizon, std::string_view frequency,
           std::optional<std::int64_t> season, std::string_view aggregate = "auto");

JSONValue reportJSON(const Report& report);
std::string renderText(const Report& report);

}  // namespace yelto::Forecast
