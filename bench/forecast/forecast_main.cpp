// Runs the forecaster once on a table file and writes one JSON line: the seconds spent reading
// and forecasting, the chosen model, the season, the first point and the peak resident memory;
// with --points also every point with its 95 % band, for scoring against held-out values.
// Usage: forecast_bench FILE [HORIZON] [--points]

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "forecast/forecast.h"

using namespace yelto;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: forecast_bench FILE [HORIZON] [--points]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const std::int64_t horizon = argc > 2 ? std::stoll(argv[2]) : 12;
    try {
        const auto start = std::chrono::steady_clock::now();
        const Forecast::Report report = Forecast::run(text, std::nullopt, std::nullopt, horizon, "auto", std::nullopt);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        JSONValue points = JSONValue::array();
        if (argc > 3 && std::string(argv[3]) == "--points")
            for (const Forecast::Point& p : report.forecast)
                points.push(JSONValue::object({{"point", p.point}, {"lo95", p.lo95}, {"hi95", p.hi95}}));
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        JSONValue row = JSONValue::object({{"seconds", seconds},
                                           {"model", report.model},
                                           {"season", report.season},
                                           {"first_point", report.forecast.front().point},
                                           {"peak_rss_kb", static_cast<std::int64_t>(usage.ru_maxrss)},
                                           {"points", std::move(points)}});
        std::cout << writeJSON(row).value_or("{}") << "\n";
        return 0;
    } catch (const YeltoError& e) {
        std::cerr << e.message() << "\n";
        return 1;
    }
}
