// Table text through the forecaster. The first byte picks the horizon, the unit and the season;
// the table follows. A run either fails with a usage error or gives one point per period of the
// horizon, every number finite and the lower bounds under the upper ones, and both formats write.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/output.h"
#include "forecast/forecast.h"
#include "fuzz_input.h"

using namespace yelto;

namespace {

constexpr std::array<std::string_view, 4> kUnits = {"auto", "day", "week", "month"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::int64_t horizon = 1 + (data[0] & 7);
    const std::string_view unit = kUnits[(data[0] >> 3) & 3];
    const std::optional<std::int64_t> season =
        (data[0] >> 5) == 0 ? std::nullopt : std::optional<std::int64_t>(data[0] >> 5);
    const std::string_view text = fuzz::text(data + 1, size - 1);
    Forecast::Report report;
    try {
        report = Forecast::run(text, std::nullopt, std::nullopt, horizon, unit, season);
    } catch (const YeltoError& e) {
        if (e.kind() != YeltoError::Kind::Usage) fuzz::fail("a run failed with another kind than usage");
        return 0;
    }
    if (report.forecast.size() != static_cast<std::size_t>(horizon)) fuzz::fail("not one point per period");
    if (report.scores.empty()) fuzz::fail("a report without scores");
    for (const Forecast::Point& p : report.forecast) {
        for (double x : {p.point, p.lo80, p.hi80, p.lo95, p.hi95})
            if (!std::isfinite(x)) fuzz::fail("a non-finite forecast");
        if (!(p.lo95 <= p.lo80 && p.lo80 <= p.point && p.point <= p.hi80 && p.hi80 <= p.hi95))
            fuzz::fail("bounds out of order");
    }
    (void)Forecast::renderText(report);
    (void)Output::json(Forecast::reportJSON(report));
    return 0;
}
