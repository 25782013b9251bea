#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "companion/ai_usage.h"

namespace yelto {

// Measures the GPU's busy share and power and the NPU's busy share between two calls, from the
// kernel's counters under a sysfs root: DRM cards (amdgpu gpu_busy_percent at the pp_dpm_sclk
// level, i915 rc6_residency_ms deltas at gt_act_freq_mhz against gt_RP0_freq_mhz), the card's
// hwmon (energy1_input deltas, else power1_average or power1_input) and class/accel
// (npu_busy_time_us deltas). The accelerator figure is always 0: nothing here measures one.
class AIUsageMonitor {
public:
    // Monotonic time in nanoseconds.
    using Clock = std::function<std::uint64_t()>;

    // None when the root offers no source at all. Takes the first raw sample.
    static std::unique_ptr<AIUsageMonitor> open(const std::filesystem::path& sysfsRoot, Clock clock);
    // The monotonic clock of the system.
    static std::uint64_t monotonicNow();
    // What open looks for, for the message when it finds nothing.
    static std::string sought(const std::filesystem::path& sysfsRoot);

    // The figures since the previous call (or since open). Never fails; zero when the clock did
    // not advance or nothing could be read, re-basing the interval in the first case.
    AIUsage sample();

    // The GPU's frequency table (MHz) as last read; index 0 belongs to "P1".
    std::vector<double> gpuFrequencies() const;

    // Where the figures come from; empty paths for a source that is absent.
    struct Sources {
        std::filesystem::path amdBusy;     // gpu_busy_percent
        std::filesystem::path amdLevels;   // pp_dpm_sclk
        std::filesystem::path rc6;         // power/rc6_residency_ms
        std::filesystem::path actualMHz;   // gt_act_freq_mhz
        std::filesystem::path maximumMHz;  // gt_RP0_freq_mhz
        std::filesystem::path energy;      // hwmon energy1_input, microjoules
        std::filesystem::path power;       // hwmon power1_average or power1_input, microwatts
        std::filesystem::path npuBusy;     // npu_busy_time_us
    };
    const Sources& sources() const { return sources_; }

    // One reading of every source; a reading that failed is absent.
    struct Raw {
        std::optional<std::int64_t> amdBusyPercent;
        std::optional<int> amdLevel;
        std::vector<double> amdFrequencies;
        std::optional<std::int64_t> rc6Milliseconds;
        std::optional<double> actualMHz;
        std::optional<double> maximumMHz;
        std::optional<std::int64_t> energyMicrojoules;
        std::optional<std::int64_t> powerMicrowatts;
        std::optional<std::int64_t> npuBusyMicroseconds;
        bool any() const;
    };

    AIUsageMonitor(Sources sources, Clock clock);

private:
    Raw read() const;

    Sources sources_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::optional<Raw> previous_;
    std::uint64_t previousTime_ = 0;
    std::vector<double> frequencies_;
};

// The frequencies of an amdgpu pp_dpm_sclk listing in order, and the index of the line marked
// "*" (the current level); none when a line does not read "<n>: <MHz>Mhz".
struct ClockLevels {
    std::vector<double> megahertz;
    std::optional<int> current;
};
std::optional<ClockLevels> parseClockLevels(std::string_view text);

}  // namespace yelto
