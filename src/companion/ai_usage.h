#pragma once

// The AI usage figures of the widget and the formulas from raw residencies to them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// The four usage figures: busy fractions and the GPU's mean power over one interval.
struct AIUsage {
    double neuralEngine = 0;
    double accelerator = 0;
    double gpu = 0;
    double gpuWatts = 0;

    static constexpr AIUsage zero() { return {}; }
    friend bool operator==(const AIUsage&, const AIUsage&) = default;
};

// Residency of one state channel over one interval: state name to time spent in it.
using StateResidency = std::map<std::string, std::int64_t, std::less<>>;

// Pure formulas from raw residencies and power readings to the figures.
namespace AIUsageMath {

// "P<d>" with d > 0 written without sign or leading zero gives d - 1.
std::optional<int> performanceIndex(std::string_view name);
// Share of the interval out of the idle state; 0 for anything that is not a residency map.
double busyFraction(const StateResidency& states, std::string_view idle);
// busyFraction weighted by each performance state's frequency against the highest (MHz, index
// 0 for "P1"); falls back to busyFraction when the table cannot weight every busy state.
double weightedBusy(const StateResidency& states, std::string_view idle, const std::vector<double>& frequencies);
// 0 for a value that is not finite, else the value limited to 0..1.
double clamp(double x);
// The power the GPU's busy share does not explain, as a share of acceleratorSpanWatts.
double acceleratorLoad(double gpuWatts, double gpuBusy, double shaderCeilingWatts, double acceleratorSpanWatts);

}  // namespace AIUsageMath

}  // namespace yelto
