#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "forecast/forecast.h"
#include "forecast/forecast_tool.h"
#include "text/bounded_text.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using namespace Forecast;

std::string csv(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string out = "date,qty\n";
    for (const auto& [d, v] : rows) out += d + "," + v + "\n";
    return out;
}

std::string readError(std::string_view text, std::string_view unit = "auto") {
    return test::errorOf([&] { read(text, std::nullopt, std::nullopt, unit, 1); }).message();
}

TEST(ForecastDates, AcceptedAndRefusedForms) {
    struct Case {
        const char* text;
        const char* date;  // nullptr: no date
    } cases[] = {
        {"2024-03-05", "2024-03-05"}, {"2024/3/5", "2024-03-05"}, {"2024.03.05", "2024-03-05"},
        {"2024 03 05", "2024-03-05"}, {"2024년 3월 5일", "2024-03-05"}, {"2024-Mar-05", "2024-03-05"},
        {"2024 March 5", "2024-03-05"}, {"2024-03", "2024-03-01"},  {"2024년 3월", "2024-03-01"},
        {"03/2024", "2024-03-01"},    {"3월 2024", "2024-03-01"},   {"Mar 2024", "2024-03-01"},
        {"March, 2024", "2024-03-01"}, {"Jun 2024", "2024-06-01"},  {"2024 June", "2024-06-01"},
        {"2024 June 5", "2024-06-05"}, {"June 2024", nullptr},      {"July 2024", nullptr},
        {"2024-02-30", nullptr},      {"03/05/2024", nullptr},      {"24-03-05", nullptr},
        {"20240305", nullptr},        {"2024-03-05 10:00", nullptr}, {"2024-03-05T10:00:00", nullptr},
        {"2024-13", nullptr},         {"Foo 2024", nullptr},        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto d = parseDate(c.text);
        if (!c.date) {
            EXPECT_FALSE(d) << c.text;
        } else {
            ASSERT_TRUE(d) << c.text;
            EXPECT_EQ(dateText(*d), c.date) << c.text;
        }
    }
    for (const char* bad : {"inf", "nan", "0x10", "1e999", "12원", " ", "1.2.3", "e5", "+"}) EXPECT_FALSE(parseValue(bad)) << bad;
    EXPECT_EQ(parseValue("-1.5e2"), -150.0);
    EXPECT_EQ(parseValue(".5"), 0.5);
}

TEST(ForecastRead, UnitsGapsAndTotals) {
    // Mondays with one week missing: weekly, the hole holds 0.
    Series s = read(csv({{"2024-01-01", "1"}, {"2024-01-08", "2"}, {"2024-01-22", "4"}, {"2024-01-29", "5"}}), {}, {},
                    "auto", 2);
    EXPECT_EQ(s.frequency, "week");
    EXPECT_EQ(s.values, (std::vector<double>{1, 2, 0, 4, 5}));
    ASSERT_EQ(s.dates.size(), 7u);
    EXPECT_EQ(dateText(s.dates[6]), "2024-02-12");
    // Every ten days: not a multiple of seven, so days.
    s = read(csv({{"2024-01-01", "1"}, {"2024-01-11", "1"}, {"2024-01-21", "1"}}), {}, {}, "auto", 1);
    EXPECT_EQ(s.frequency, "day");
    EXPECT_EQ(s.values.size(), 21u);
    // Year and month only: months; equal dates add up.
    s = read(csv({{"2024-01", "3"}, {"2024-01", "4"}, {"2024-02", "\"1,234\""}, {"2024-03", ""}, {"2024-04", "1"}}), {}, {},
             "auto", 1);
    EXPECT_EQ(s.frequency, "month");
    EXPECT_EQ(s.values, (std::vector<double>{7, 1234, 0, 1}));
    // A Tuesday and a Sunday of one week fall into that week.
    s = read(csv({{"2024-01-02", "1"}, {"2024-01-07", "2"}, {"2024-01-15", "1"}, {"2024-01-22", "1"}, {"2024-01-29", "1"}}),
             {}, {}, "week", 1);
    EXPECT_EQ(s.values, (std::vector<double>{3, 0, 1, 1, 1}));
    // The date column is found by its first filled cell even when it is not the first column.
    s = read("name,when,qty\nx,2024-01-01,1\ny,2024-01-02,2\nz,2024-01-03,3\nw,2024-01-04,4\n", {}, {}, "auto", 1);
    EXPECT_EQ(s.values, (std::vector<double>{1, 2, 3, 4}));
}

TEST(ForecastRead, Refusals) {
    EXPECT_EQ(readError("a,b\nx,y\n"), "날짜 열과 값 열을 확인하세요.");
    EXPECT_EQ(readError(csv({{"2024-01-01", "1"}, {"2024-01-02", " "}})), "3행의 날짜나 값이 잘못됐습니다.");
    EXPECT_EQ(readError(csv({{"2024-01-01", "1"}, {"2024-01-02", "1"}, {"2024-01-03", "1"}, {"x", "1"}})),
              "5행의 날짜나 값이 잘못됐습니다.");
    EXPECT_EQ(readError(csv({{"2024-01-01", "1"}, {"2024-01-02", "12원"}})), "3행의 날짜나 값이 잘못됐습니다.");
    EXPECT_EQ(readError(csv({{"2024-01-01", "1"}, {"2024-01-02", "inf"}})), "3행의 날짜나 값이 잘못됐습니다.");
    EXPECT_EQ(readError(csv({{"2024-01-01", "1"}, {"2024-01-01", "2"}}), "day"), "날짜가 부족합니다.");
    EXPECT_EQ(readError(csv({{"2024-01-01", "1"}, {"2024-01-09", "2"}, {"2024-01-16", "2"}}), "week"),
              "집계 기간은 4~100000개여야 합니다.");
    EXPECT_EQ(readError(csv({{"2024-01-01", "1"}, {"2024-01-09", "2"}}), "Week"), "집계 단위를 확인하세요.");
    EXPECT_EQ(test::errorOf([] { read("date,qty\n", std::string("date"), std::string("qty"), "auto", 1); }).message(),
              "날짜가 부족합니다.");
    EXPECT_EQ(test::errorOf([] { read("date,qty\n2024-01-01,1\n", std::string("date"), std::string("date"), "auto", 1); })
                  .message(),
              "날짜 열과 값 열을 확인하세요.");
}

// Yearly and quarterly rows (github:datasets/oil-prices brent-year.csv: one price each 30 June)
// once read as months with every other month 0, so the forecast was 0 and every observation an
// anomaly. Automatic detection now refuses data spaced wider than two months; a named unit is
// still honoured.
TEST(ForecastRead, AutomaticUnitRefusesDatesWiderApartThanTwoMonths) {
    const std::string yearly = csv({{"1987-06-30", "18.53"}, {"1988-06-30", "14.91"}, {"1989-06-30", "18.23"},
                                    {"1990-06-30", "23.76"}, {"1991-06-30", "20.04"}});
    const std::string quarterly = csv({{"2023-01-01", "5"}, {"2023-04-01", "6"}, {"2023-07-01", "7"},
                                       {"2023-10-01", "8"}, {"2024-01-01", "9"}});
    for (const std::string& text : {yearly, quarterly})
        EXPECT_EQ(readError(text), "날짜 간격이 두 달보다 넓어 집계 단위를 정할 수 없습니다. frequency를 지정하세요.");
    EXPECT_EQ(read(quarterly, {}, {}, "month", 1).values,
              (std::vector<double>{5, 0, 0, 6, 0, 0, 7, 0, 0, 8, 0, 0, 9}));
    // Monthly rows with a month or two missing stay monthly.
    const std::string gaps = csv({{"2024-01-01", "1"}, {"2024-02-01", "2"}, {"2024-04-01", "4"},
                                  {"2024-05-01", "5"}, {"2024-08-01", "8"}});
    const Series s = read(gaps, {}, {}, "auto", 1);
    EXPECT_EQ(s.frequency, "month");
    EXPECT_EQ(s.values, (std::vector<double>{1, 2, 0, 4, 5, 0, 0, 8}));
}

// Commas separate thousands only: a decimal comma (Datum;Menge rows of a semicolon export, 1,5)
// was read as 15. Such a row is refused by its number; a grouped 1,234,567.5 still reads.
TEST(ForecastRead, CommasOnlyAsThousandsSeparators) {
    const std::string rows = "2024-01-01;1\n2024-01-02;2\n2024-01-03;3\n2024-01-04;";
    for (const char* value : {"1,5", "12,34", "1,2345", "1,234,5", ",5", "1.5,0"})
        EXPECT_EQ(readError("Datum;Menge\n" + rows + value + "\n"), "5행의 날짜나 값이 잘못됐습니다.") << value;
    const Series s = read("Datum;Menge\n" + rows + "\"1,234,567.5\"\n", {}, {}, "auto", 1);
    EXPECT_EQ(s.values.back(), 1234567.5);
    // A negative grouped value; the row of the same date adds to it.
    const Series negative = read("Datum;Menge\n2024-01-01;-1,000\n" + rows + "4\n", {}, {}, "auto", 1);
    EXPECT_EQ(negative.values.front(), -999);
}

// Daily rows summed into months: a last month the rows reach only in part is left out with a
// note, and a short February is no dip.
TEST(ForecastRead, PartialPeriodsAndShortMonths) {
    std::string data = "date,sales\n";
    std::uint32_t seed = 11;
    for (Day d = *parseDate("2023-01-01"); d <= *parseDate("2025-06-10"); d += std::chrono::days(1)) {
        seed = seed * 1664525u + 1013904223u;
        data += dateText(d) + "," + std::to_string(95 + (seed >> 16) % 11) + "\n";
    }
    const Report r = run(data, {}, {}, 3, "month", std::nullopt);
    EXPECT_NE(r.summary.find("2025-06은 10일분만 있어 제외"), std::string::npos) << r.summary;
    EXPECT_NE(r.summary.find("합산"), std::string::npos) << r.summary;
    EXPECT_EQ(r.aggregation, "sum");
    EXPECT_EQ(r.notes, std::vector<std::string>{"2025-06은 10일분만 있어 제외"});
    EXPECT_NE(r.trend, "하락") << r.summary;
    EXPECT_TRUE(r.anomalies.empty()) << r.anomalies.front().date;
    ASSERT_EQ(r.forecast.size(), 3u);
    EXPECT_EQ(r.forecast[0].date, "2025-06-01");
    // 100 a day: June holds about 3,000, July 3,100.
    EXPECT_NEAR(r.forecast[0].point, 3000, 90);
    EXPECT_NEAR(r.forecast[1].point, 3100, 90);
    EXPECT_LT(r.forecast[0].point, r.forecast[1].point);

    // A first month the rows start inside of is left out the same way.
    std::string late = "date,sales\n";
    for (Day d = *parseDate("2024-01-20"); d <= *parseDate("2024-12-31"); d += std::chrono::days(1))
        late += dateText(d) + ",100\n";
    const Series s = read(late, {}, {}, "month", 1);
    EXPECT_EQ(dateText(s.dates.front()), "2024-02-01");
    EXPECT_EQ(s.notes, std::vector<std::string>{"2024-01은 12일분만 있어 제외"});
    // Whole months read as they are.
    EXPECT_TRUE(read(csv({{"2024-01-01", "1"}, {"2024-02-01", "2"}, {"2024-03-01", "3"}, {"2024-04-01", "4"}}), {}, {},
                     "auto", 1)
                    .notes.empty());
}

// Levels (a temperature, a price, a balance) are averaged per period; the name or the caller says so.
TEST(ForecastRead, LevelsAreAveraged) {
    std::string data = "날짜,지점,평균기온(℃)\n";
    for (Day d = *parseDate("2017-01-01"); d <= *parseDate("2017-12-31"); d += std::chrono::days(1)) {
        const auto month = static_cast<unsigned>(std::chrono::year_month_day(d).month());
        data += dateText(d) + ",108," + std::to_string(month) + ".5\n";
    }
    const Series s = read(data, {}, std::string("평균기온(℃)"), "month", 1);
    EXPECT_EQ(s.aggregation, "mean");
    ASSERT_EQ(s.values.size(), 12u);
    EXPECT_DOUBLE_EQ(s.values[0], 1.5);
    EXPECT_DOUBLE_EQ(s.values[11], 12.5);
    const Report r = run(data, {}, std::string("평균기온(℃)"), 2, "month", std::nullopt);
    EXPECT_NE(r.summary.find("평균했습니다"), std::string::npos) << r.summary;
    // The same column summed when the caller asks, and a count averaged when asked.
    EXPECT_DOUBLE_EQ(read(data, {}, std::string("평균기온(℃)"), "month", 1, "sum").values[0], 31 * 1.5);
    const struct {
        const char* name;
        bool level;
    } names[] = {{"평균기온(℃)", true}, {"종가", true}, {"잔액(원)", true}, {"실업률(%)", true}, {"temperature", true},
                 {"Close Price", true}, {"판매량", false}, {"승차인원", false}, {"qty", false}, {"매출액(원)", false}};
    for (const auto& n : names) EXPECT_EQ(levelColumn(n.name), n.level) << n.name;
    EXPECT_EQ(test::errorOf([&] { read(data, {}, {}, "month", 1, "median"); }).message(),
              "집계 방식(aggregate)은 auto, sum, mean 중 하나입니다.");
}

TEST(ForecastModels, StartingStatesUpdatesAndTuning) {
    const std::vector<double> season2 = {10, 20, 10, 20};
    const Fit additive(Model::additive, season2, 2);
    EXPECT_EQ(additive.level, 15);
    EXPECT_EQ(additive.trend, 0);
    EXPECT_EQ(additive.phases, (std::vector<double>{-5, 5}));
    const Fit multiplicative(Model::multiplicative, season2, 2);
    EXPECT_DOUBLE_EQ(multiplicative.phases[0], 2.0 / 3);
    EXPECT_DOUBLE_EQ(multiplicative.phases[1], 4.0 / 3);

    std::vector<double> line;
    for (int t = 0; t < 10; ++t) line.push_back(3 + 2 * t);
    const Fit holt = Fit(Model::holt, line, 1).tuned(line, 10);
    EXPECT_EQ(holt.alpha, 0.02);
    EXPECT_EQ(holt.beta, 0.01);
    Fit f = holt;
    for (std::int64_t t = f.start; t < 10; ++t) f.update(t, line[static_cast<std::size_t>(t)]);
    EXPECT_EQ(f.predict(12, 3), 27);

    Fit naive(Model::naive, {4, 5, 6}, 1);
    naive.update(1, 5);
    naive.update(2, 6);
    EXPECT_EQ(naive.predict(5, 3), 6);

    Fit regression(Model::regression, {1, 3, 5}, 1);
    regression.update(1, 3);
    regression.update(2, 5);
    EXPECT_DOUBLE_EQ(regression.line.slope(), 2);
    EXPECT_DOUBLE_EQ(regression.predict(3, 1), 7);

    const Fit untuned = Fit(Model::additive, season2, 2).tuned(season2, 4);
    EXPECT_EQ(untuned.alpha, 0.02);
    EXPECT_EQ(untuned.gamma, 0.02);
}

TEST(ForecastSeason, DetectionAndAnomalies) {
    std::vector<double> weekly;
    for (int k = 0; k < 8; ++k)
        for (int d = 1; d <= 7; ++d) weekly.push_back(d);
    EXPECT_EQ(detect(weekly, 0), 7);
    EXPECT_EQ(detect(std::vector<double>(weekly.begin(), weekly.begin() + 13), 0), 1);
    EXPECT_EQ(detect(std::vector<double>(30, 5.0), 0), 1);
    EXPECT_EQ(median({3, 1, 2, 4}), 2.5);

    Series s;
    s.values = {10, 10, 10, 10, 50, 10, 10, 10};
    Day d = *parseDate("2024-01-01");
    for (std::size_t i = 0; i < s.values.size(); ++i) s.dates.push_back(d + std::chrono::days(static_cast<int>(i)));
    const auto found = anomalies(s, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].date, "2024-01-05");
    EXPECT_EQ(found[0].value, 50);
    EXPECT_EQ(found[0].residual, 40);
    for (std::size_t i = 0; i < s.values.size(); ++i) s.values[i] = 5.0 * static_cast<double>(i);
    EXPECT_TRUE(anomalies(s, 1).empty());
}

TEST(ForecastRun, ChoosesScoresAndReports) {
    std::vector<std::pair<std::string, std::string>> flat;
    for (int m = 1; m <= 8; ++m) flat.push_back({"2024-0" + std::to_string(m) + "-01", "10"});
    const Report r = run(csv(flat), {}, {}, 3, "auto", std::nullopt);
    EXPECT_EQ(r.summary, "naive로 3기간 예측. 주기 없음, 보합 추세, 이상치 0건.");
    std::vector<std::string> models;
    for (const auto& s : r.scores) models.push_back(s.model);
    EXPECT_EQ(models, (std::vector<std::string>{"naive", "ses", "holt", "regression"}));
    EXPECT_EQ(renderText(r),
              "naive로 3기간 예측. 주기 없음, 보합 추세, 이상치 0건.\n모델\tsMAPE(%)\tMASE\nnaive\t0.000\t0.000\n"
              "ses\t0.000\t0.000\nholt\t0.000\t0.000\nregression\t0.000\t0.000\n"
              "날짜\t예측\t80% 하한\t80% 상한\t95% 하한\t95% 상한\n2024-09-01\t10.000\t10.000\t10.000\t10.000\t10.000\n"
              "2024-10-01\t10.000\t10.000\t10.000\t10.000\t10.000\n2024-11-01\t10.000\t10.000\t10.000\t10.000\t10.000");

    // A weekly pattern over 100 days: season 7, weekday regression, Holt-Winters tried.
    std::vector<std::pair<std::string, std::string>> days;
    Day d = *parseDate("2024-01-01");
    for (int i = 0; i < 100; ++i)
        days.push_back({dateText(d + std::chrono::days(i)), std::to_string(100 + 3 * (i % 7) + i / 10)});
    const Report w = run(csv(days), {}, {}, 7, "auto", std::nullopt);
    EXPECT_EQ(w.season, 7);
    EXPECT_EQ(w.frequency, "day");
    EXPECT_EQ(w.trend, "상승");
    EXPECT_EQ(w.scores.size(), 7u);
    EXPECT_EQ(w.forecast.size(), 7u);
    EXPECT_EQ(w.forecast[0].date, "2024-04-10");
    for (const auto& p : w.forecast) EXPECT_LE(p.lo95, p.lo80);
    // The same input gives the same bits.
    EXPECT_EQ(reportJSON(w), reportJSON(run(csv(days), {}, {}, 7, "auto", std::nullopt)));

    EXPECT_EQ(test::errorOf([] { run("", {}, {}, 0, "auto", std::nullopt); }).message(), "예측 기간은 1~10000입니다.");
    EXPECT_EQ(test::errorOf([] { run("", {}, {}, 10001, "auto", std::nullopt); }).message(), "예측 기간은 1~10000입니다.");
    EXPECT_EQ(test::errorOf([&] { run(csv(flat), {}, {}, 1, "auto", 7); }).message(),
              "주기는 1 이상, 자료 길이보다 2 이상 작아야 합니다.");
    EXPECT_NO_THROW(run(csv(flat), {}, {}, 1, "auto", 6));
    EXPECT_EQ(test::errorOf([&] { run(csv(flat), {}, {}, 1, "auto", 0); }).message(),
              "주기는 1 이상, 자료 길이보다 2 이상 작아야 합니다.");
}

// Generated series that look like real ones, from a fixed seed so every machine sees the same values.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    double uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
    }
    double gauss() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }

private:
    std::uint64_t state_;
};

struct Generated {
    std::string unit;  // "day" or "month"
    std::vector<double> values;
};

// Daily temperatures: a yearly cycle of ±10 degrees, weather that persists a few days.
Generated dailyTemperatures(std::uint64_t seed, int days) {
    Noise noise(seed);
    Generated g{"day", {}};
    double weather = 0;
    for (int t = 0; t < days; ++t) {
        weather = 0.7 * weather + 2.5 * noise.gauss();
        g.values.push_back(12 + 10 * std::sin(6.283185307179586 * (t - 100) / 365.25) + weather);
    }
    return g;
}

// Monthly CO2: a rising, slightly bending trend, a yearly swing of ±3 and small noise.
Generated monthlyCO2(std::uint64_t seed, int months) {
    Noise noise(seed);
    Generated g{"month", {}};
    for (int t = 0; t < months; ++t)
        g.values.push_back(315 + 0.06 * t + 0.0002 * t * t + 3 * std::sin(6.283185307179586 * (t % 12) / 12) +
                           0.3 * noise.gauss());
    return g;
}

// Monthly prices that follow a random walk: no season to find.
Generated monthlyWalk(std::uint64_t seed, int months) {
    Noise noise(seed);
    Generated g{"month", {}};
    double price = 100;
    for (int t = 0; t < months; ++t) g.values.push_back(price += 2 * noise.gauss());
    return g;
}

std::string tableOf(const Generated& g, std::size_t count) {
    std::string out = "date,value\n";
    Day d = *parseDate("2000-01-01");
    for (std::size_t i = 0; i < count; ++i) {
        const Day at = g.unit == "day" ? d + std::chrono::days(static_cast<int>(i))
                                       : std::chrono::sys_days(std::chrono::year_month_day(std::chrono::year(2000) /
                                                                                           std::chrono::January / 1) +
                                                               std::chrono::months(static_cast<int>(i)));
        out += dateText(at) + "," + std::to_string(g.values[i]) + "\n";
    }
    return out;
}

struct HeldOut {
    Report report;
    double coverage95 = 0, mae = 0, seasonalNaiveMae = 0;
};

// Forecasts the last `tail` values from the ones before them and scores the answer against them.
HeldOut holdOut(const Generated& g, std::size_t tail, int yearLength, std::optional<std::int64_t> season = {}) {
    const std::size_t known = g.values.size() - tail;
    HeldOut out{run(tableOf(g, known), {}, {}, static_cast<std::int64_t>(tail), "auto", season)};
    std::size_t inside = 0;
    for (std::size_t j = 0; j < tail; ++j) {
        const double actual = g.values[known + j];
        const Point& p = out.report.forecast[j];
        if (actual >= p.lo95 && actual <= p.hi95) ++inside;
        out.mae += std::fabs(actual - p.point) / static_cast<double>(tail);
        const double lastYear = g.values[known + j - static_cast<std::size_t>(yearLength) *
                                                          (1 + j / static_cast<std::size_t>(yearLength))];
        out.seasonalNaiveMae += std::fabs(actual - lastYear) / static_cast<double>(tail);
    }
    out.coverage95 = static_cast<double>(inside) / static_cast<double>(tail);
    return out;
}

TEST(ForecastBands, CoverHeldOutValuesOnRealisticSeries) {
    // Three years of days with 146 held out, and 25 years of months with 74 held out: a band of
    // one width covered 18 % and 30 % of these.
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        const HeldOut daily = holdOut(dailyTemperatures(seed, 3 * 365 + 146), 146, 365);
        EXPECT_EQ(daily.report.season, 365) << seed;
        EXPECT_GE(daily.coverage95, 0.8) << seed << " " << daily.report.model;
        EXPECT_LE(daily.mae, 1.1 * daily.seasonalNaiveMae) << seed << " " << daily.report.model;
        // Three values per day of the year once made a quarter of the days anomalies.
        EXPECT_LT(daily.report.anomalies.size(), 3 * 365 / 10) << seed;

        const HeldOut monthly = holdOut(monthlyCO2(seed, 300 + 74), 74, 12);
        EXPECT_EQ(monthly.report.season, 12) << seed;
        EXPECT_GE(monthly.coverage95, 0.8) << seed << " " << monthly.report.model;
        EXPECT_LE(monthly.mae, monthly.seasonalNaiveMae) << seed << " " << monthly.report.model;
    }
}

TEST(ForecastBands, WidenWithTheLead) {
    const Report r = holdOut(monthlyWalk(5, 120 + 24), 24, 12).report;
    ASSERT_EQ(r.forecast.size(), 24u);
    const auto width = [](const Point& p) { return p.hi95 - p.lo95; };
    for (std::size_t j = 1; j < r.forecast.size(); ++j) {
        EXPECT_GE(width(r.forecast[j]), width(r.forecast[j - 1])) << j;
        EXPECT_GE(r.forecast[j].hi95 - r.forecast[j].lo95, r.forecast[j].hi80 - r.forecast[j].lo80) << j;
    }
    EXPECT_GT(width(r.forecast.back()), 3 * width(r.forecast.front()));
}

TEST(ForecastSeason, OnlySeasonsThatBacktestBetterAreKept) {
    // Random-walk prices correlate with themselves at every lag; no season may be invented.
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const Report r = run(tableOf(monthlyWalk(seed, 120), 120), {}, {}, 12, "auto", std::nullopt);
        EXPECT_EQ(r.season, 1) << seed << " " << r.summary;
    }
    // A season the caller gives is used, and on a yearly cycle it beats the naive model.
    const Generated temps = dailyTemperatures(4, 2 * 365 + 146);
    const HeldOut given = holdOut(temps, 146, 365, 365);
    EXPECT_EQ(given.report.season, 365);
    EXPECT_NE(given.report.model, "naive");
    EXPECT_LE(given.mae, 1.1 * given.seasonalNaiveMae);
}

TEST(ForecastRun, NumbersPastTheDoubleRangeAreARangeError) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int m = 1; m <= 6; ++m) rows.push_back({"2024-0" + std::to_string(m) + "-01", m % 2 ? "1e308" : "-1e308"});
    EXPECT_EQ(test::errorOf([&] { run(csv(rows), {}, {}, 2, "auto", std::nullopt); }).message(), "값의 범위를 확인하세요.");
}

TEST(ForecastRun, TrendOfHugeValuesFollowsTheirChanges) {
    // Sums of these values overflow; the trend reads the changes, as for small values.
    const struct {
        const char* why;
        std::vector<const char*> values;
        const char* trend;
    } cases[] = {
        {"all equal", {"1e308", "1e308", "1e308", "1e308", "1e308"}, "보합"},
        {"rising", {"1e308", "1.1e308", "1.2e308", "1.3e308", "1.4e308"}, "상승"},
        {"falling", {"1.4e308", "1.3e308", "1.2e308", "1.1e308", "1e308"}, "하락"},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (std::size_t m = 0; m < c.values.size(); ++m)
            rows.push_back({"2024-0" + std::to_string(m + 1) + "-01", c.values[m]});
        EXPECT_EQ(run(csv(rows), {}, {}, 1, "auto", 1).trend, c.trend) << c.why;
    }
}

TEST(ForecastRun, AForecastPastTheDoubleRangeIsARangeError) {
    // Finite values on a steep line: every model scores finitely and the near points are shown,
    // but the line carried 10000 periods on leaves the double range.
    std::vector<std::pair<std::string, std::string>> rows;
    for (int m = 1; m <= 8; ++m) rows.push_back({"2024-0" + std::to_string(m) + "-01", std::to_string(m) + "e305"});
    const Report near = run(csv(rows), {}, {}, 2, "auto", std::nullopt);
    ASSERT_EQ(near.forecast.size(), 2u);
    for (const Score& s : near.scores) EXPECT_TRUE(std::isfinite(s.smape) && std::isfinite(s.mase)) << s.model;
    EXPECT_GT(near.forecast[1].point, 8e305);
    EXPECT_TRUE(std::isfinite(near.forecast[1].hi95));
    EXPECT_EQ(test::errorOf([&] { run(csv(rows), {}, {}, 10000, "auto", std::nullopt); }).message(),
              "값의 범위를 확인하세요.");
}

// A long daily series with many spikes once printed one line per anomaly, megabytes of text; the
// forecast lines come first and the text is cut after them with a note.
TEST(ForecastTool, TextAnswerIsBounded) {
    std::string data = "date,qty\n";
    std::uint32_t seed = 7;
    for (int day = 0; day < 80000; ++day) {
        seed = seed * 1664525u + 1013904223u;
        const int y = 1900 + day / 336, m = 1 + day % 336 / 28, d = 1 + day % 28;
        char date[48];  // room for any int, so no build warns of a cut
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
        data += std::string(date) + "," + ((seed >> 16) % 10 < 3 ? "50" : "10") + "\n";
    }
    const MCPToolResult result = ForecastTool().call({{"data", JSONValue(data)}, {"horizon", JSONValue(30)}});
    EXPECT_LE(result.content.size(), BoundedText::kReplyBytes + 128);  // and the note line
    EXPECT_NE(result.content.find("\n… 응답이 길어 나머지 "), std::string::npos);
    EXPECT_NE(result.content.find("95% 상한\n"), std::string::npos);
}

}  // namespace
}  // namespace yelto
