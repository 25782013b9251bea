#include "companion/ai_usage.h"

#include <charconv>
#include <cmath>

namespace yelto::AIUsageMath {

namespace {

// An optional sign and at least one digit, nothing else.
bool isDecimalInteger(std::string_view name) {
    if (!name.empty() && (name.front() == '+' || name.front() == '-')) name.remove_prefix(1);
    if (name.empty()) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::optional<int> performanceIndex(std::string_view name) {
    if (name.size() < 2 || name.front() != 'P') return std::nullopt;
    const std::string_view digits = name.substr(1);
    if (digits.front() < '1' || digits.front() > '9') return std::nullopt;  // sign, zero, letters
    int d = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (ec != std::errc() || end != digits.data() + digits.size() || d <= 0) return std::nullopt;
    return d - 1;
}

double busyFraction(const StateResidency& states, std::string_view idle) {
    const auto idleEntry = states.find(idle);
    if (idleEntry == states.end()) return 0;
    for (const auto& [name, count] : states)
        if (count < 0 || name.empty() || isDecimalInteger(name)) return 0;
    const bool performanceStates = idle == "OFF";
    // Sums in double: counts near the 64-bit limit must not overflow.
    double busy = 0;
    for (const auto& [name, count] : states) {
        if (name == idle) continue;
        if (performanceStates && !performanceIndex(name)) return 0;
        busy += static_cast<double>(count);
    }
    if (!(busy > 0)) return 0;
    return busy / (busy + static_cast<double>(idleEntry->second));
}

double weightedBusy(const StateResidency& states, std::string_view idle, const std::vector<double>& frequencies) {
    const double busy = busyFraction(states, idle);
    if (!(busy > 0) || frequencies.empty()) return busy;
    double top = frequencies.front();
    for (double f : frequencies) top = std::max(top, f);
    if (!(top > 0) || !std::isfinite(top)) return busy;
    double weighted = 0;
    double total = 0;
    for (const auto& [name, count] : states) {
        total += static_cast<double>(count);
        if (name == idle || count < 1) continue;
        const std::optional<int> k = performanceIndex(name);
        if (!k || *k < 0 || static_cast<std::size_t>(*k) >= frequencies.size()) return busy;
        const double f = frequencies[static_cast<std::size_t>(*k)];
        if (!(f > 0)) return busy;
        weighted += f / top * static_cast<double>(count);
    }
    return clamp(weighted / total);
}

double clamp(double x) {
    if (!std::isfinite(x)) return 0;
    return std::min(1.0, std::max(0.0, x));
}

double acceleratorLoad(double gpuWatts, double gpuBusy, double shaderCeilingWatts, double acceleratorSpanWatts) {
    if (!(gpuBusy > 0 && gpuBusy <= 1 && gpuWatts > 0 && acceleratorSpanWatts > 0)) return 0;
    return clamp((gpuWatts - gpuBusy * shaderCeilingWatts) / acceleratorSpanWatts);
}

}  // namespace yelto::AIUsageMath
