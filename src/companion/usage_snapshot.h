#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "companion/ai_usage.h"

namespace yelto {

// The figures the widget shows, as usage.json carries them.
struct UsageSnapshot {
    double neuralEngine = 0;
    double accelerator = 0;
    double gpu = 0;
    double gpuWatts = 0;
    bool enabled = true;
    double date = 0;  // seconds since 2001-01-01 00:00:00 UTC
    std::optional<std::string> lang;
    // False for the empty state: no figures were read, so none is shown (never made up).
    bool measured = true;

    friend bool operator==(const UsageSnapshot&, const UsageSnapshot&) = default;
};

namespace UsageSnapshots {

// usage.json is small; anything larger is not one.
inline constexpr std::size_t maxFileBytes = 64 * 1024;

// Strict decoding: the four figures and date as numbers, enabled as a bool, lang a string or
// null or absent; further keys are ignored and no value is clamped. None on any failure.
std::optional<UsageSnapshot> decode(std::string_view json);
// The same form back, lang left out when absent; compact, keys sorted.
std::string encode(const UsageSnapshot& snapshot);

// 0.62 / 0.18 / 0.41 / 12.4 W, switched on, dated now: the sample figures of a gallery preview.
UsageSnapshot placeholder();
// The empty state a live widget shows without usable figures: unmeasured, switched on, dated now.
UsageSnapshot empty();
UsageSnapshot fromUsage(const AIUsage& usage, bool enabled, double date, std::optional<std::string> lang);

// $XDG_RUNTIME_DIR/yelto/usage.json when that variable is an absolute path, else
// <data directory>/usage.json.
std::filesystem::path filePath();
// The file read with the safe reader and decoded; none when missing, unreadable or invalid.
std::optional<UsageSnapshot> load(const std::filesystem::path& path);

}  // namespace UsageSnapshots

}  // namespace yelto
