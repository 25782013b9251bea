#include "companion/usage_monitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

namespace yelto {

namespace fs = std::filesystem;

namespace {

// sysfs attributes are small; the safe reader refuses /sys by design, and these paths come
// from the monitor's own walk, not from outside input.
std::optional<std::string> readAttribute(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text(4096, '\0');
    std::size_t used = 0;
    while (used < text.size()) {
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(used);
    return text;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

template <typename T>
std::optional<T> number(std::string_view text) {
    text = trimmed(text);
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

template <typename T>
std::optional<T> readNumber(const fs::path& path) {
    const auto text = readAttribute(path);
    return text ? number<T>(*text) : std::nullopt;
}

bool isFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Entries of folder whose names are prefix followed by digits only, in numeric order.
std::vector<fs::path> numbered(const fs::path& folder, std::string_view prefix) {
    std::vector<std::pair<long, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (const auto n = number<long>(std::string_view(name).substr(prefix.size()));
            n && name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
            found.emplace_back(*n, it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> paths;
    for (auto& entry : found) paths.push_back(std::move(entry.second));
    return paths;
}

void findPower(const fs::path& device, AIUsageMonitor::Sources& sources) {
    for (const fs::path& hwmon : numbered(device / "hwmon", "hwmon")) {
        if (isFile(hwmon / "energy1_input")) {
            sources.energy = hwmon / "energy1_input";
            return;
        }
        for (const char* name : {"power1_average", "power1_input"})
            if (isFile(hwmon / name)) {
                sources.power = hwmon / name;
                return;
            }
    }
}

AIUsageMonitor::Sources findSources(const fs::path& root) {
    AIUsageMonitor::Sources sources;
    const std::vector<fs::path> cards = numbered(root / "class" / "drm", "card");
    const fs::path* chosen = nullptr;
    for (const fs::path& card : cards) {
        const fs::path device = card / "device";
        if (isFile(device / "gpu_busy_percent")) {
            sources.amdBusy = device / "gpu_busy_percent";
            if (isFile(device / "pp_dpm_sclk")) sources.amdLevels = device / "pp_dpm_sclk";
        } else if (isFile(card / "power" / "rc6_residency_ms")) {
            sources.rc6 = card / "power" / "rc6_residency_ms";
            if (isFile(card / "gt_act_freq_mhz") && isFile(card / "gt_RP0_freq_mhz")) {
                sources.actualMHz = card / "gt_act_freq_mhz";
                sources.maximumMHz = card / "gt_RP0_freq_mhz";
            }
        } else {
            continue;
        }
        chosen = &card;
        break;
    }
    if (chosen) {
        findPower(*chosen / "device", sources);
    } else {
        for (const fs::path& card : cards) {
            findPower(card / "device", sources);
            if (!sources.energy.empty() || !sources.power.empty()) break;
        }
    }
    for (const fs::path& accel : numbered(root / "class" / "accel", "accel"))
        if (isFile(accel / "device" / "npu_busy_time_us")) {
            sources.npuBusy = accel / "device" / "npu_busy_time_us";
            break;
        }
    return sources;
}

bool hasAny(const AIUsageMonitor::Sources& s) {
    return !s.amdBusy.empty() || !s.rc6.empty() || !s.energy.empty() || !s.power.empty() || !s.npuBusy.empty();
}

std::int64_t saturatingDifference(std::int64_t newer, std::int64_t older) {
    std::int64_t d = 0;
    return __builtin_sub_overflow(newer, older, &d) ? -1 : d;
}

}  // namespace

std::optional<ClockLevels> parseClockLevels(std::string_view text) {
    ClockLevels levels;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = trimmed(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty()) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !number<int>(line.substr(0, colon))) return std::nullopt;
        std::string_view rest = trimmed(line.substr(colon + 1));
        bool current = false;
        if (!rest.empty() && rest.back() == '*') {
            current = true;
            rest = trimmed(rest.substr(0, rest.size() - 1));
        }
        if (rest.size() < 4) return std::nullopt;
        std::string unit(rest.substr(rest.size() - 3));
        std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
        const auto mhz = number<double>(rest.substr(0, rest.size() - 3));
        if (unit != "mhz" || !mhz || !std::isfinite(*mhz)) return std::nullopt;
        if (current && !levels.current) levels.current = static_cast<int>(levels.megahertz.size());
        levels.megahertz.push_back(*mhz);
        if (levels.megahertz.size() > 64) return std::nullopt;
    }
    return levels;
}

bool AIUsageMonitor::Raw::any() const {
    return amdBusyPercent || rc6Milliseconds || energyMicrojoules || powerMicrowatts || npuBusyMicroseconds;
}

std::uint64_t AIUsageMonitor::monotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::string AIUsageMonitor::sought(const fs::path& root) {
    const std::string r = root.string();
    return "no usage counters under " + r + ": looked for " + r + "/class/drm/card*/device/gpu_busy_percent (amdgpu), " +
           r + "/class/drm/card*/power/rc6_residency_ms (i915), " + r +
           "/class/drm/card*/device/hwmon/hwmon*/{energy1_input,power1_average,power1_input} and " + r +
           "/class/accel/accel*/device/npu_busy_time_us";
}

AIUsageMonitor::AIUsageMonitor(Sources sources, Clock clock) : sources_(std::move(sources)), clock_(std::move(clock)) {}

std::unique_ptr<AIUsageMonitor> AIUsageMonitor::open(const fs::path& sysfsRoot, Clock clock) {
    Sources sources = findSources(sysfsRoot);
    if (!hasAny(sources)) return nullptr;
    auto monitor = std::make_unique<AIUsageMonitor>(std::move(sources), std::move(clock));
    Raw first = monitor->read();
    monitor->previousTime_ = monitor->clock_();
    if (first.any()) {
        monitor->frequencies_ = first.amdFrequencies;
        monitor->previous_ = std::move(first);
    }
    return monitor;
}

AIUsageMonitor::Raw AIUsageMonitor::read() const {
    Raw raw;
    raw.amdBusyPercent = readNumber<std::int64_t>(sources_.amdBusy);
    if (raw.amdBusyPercent) {
        if (const auto text = readAttribute(sources_.amdLevels))
            if (auto levels = parseClockLevels(*text)) {
                raw.amdLevel = levels->current;
                raw.amdFrequencies = std::move(levels->megahertz);
            }
    }
    raw.rc6Milliseconds = readNumber<std::int64_t>(sources_.rc6);
    if (raw.rc6Milliseconds) {
        raw.actualMHz = readNumber<double>(sources_.actualMHz);
        raw.maximumMHz = readNumber<double>(sources_.maximumMHz);
    }
    raw.energyMicrojoules = readNumber<std::int64_t>(sources_.energy);
    if (!sources_.power.empty()) raw.powerMicrowatts = readNumber<std::int64_t>(sources_.power);
    raw.npuBusyMicroseconds = readNumber<std::int64_t>(sources_.npuBusy);
    return raw;
}

std::vector<double> AIUsageMonitor::gpuFrequencies() const {
    std::lock_guard lock(mutex_);
    return frequencies_;
}

AIUsage AIUsageMonitor::sample() {
    std::lock_guard lock(mutex_);
    Raw current = read();
    if (!current.any()) return AIUsage::zero();
    const std::uint64_t now = clock_();
    if (!previous_ || previousTime_ >= now) {
        previous_ = std::move(current);
        previousTime_ = now;
        frequencies_ = previous_->amdFrequencies;
        return AIUsage::zero();
    }
    const Raw& before = *previous_;
    const double seconds = static_cast<double>(now - previousTime_) / 1e9;
    const auto elapsedMicroseconds = static_cast<std::int64_t>(std::min<std::uint64_t>(
        (now - previousTime_) / 1000u, static_cast<std::uint64_t>(INT64_MAX)));

    StateResidency gpuStates;
    std::vector<double> frequencies;
    if (current.amdBusyPercent) {
        // An instantaneous share: it stands for the interval, spent at the current level.
        const std::int64_t busy = *current.amdBusyPercent;
        const std::string level = current.amdLevel ? "P" + std::to_string(*current.amdLevel + 1) : "P1";
        gpuStates = {{"OFF", 100 - std::clamp<std::int64_t>(busy, -1, 101)}, {level, busy}};
        if (current.amdLevel) frequencies = current.amdFrequencies;
    } else if (current.rc6Milliseconds && before.rc6Milliseconds) {
        const std::int64_t idleMs = saturatingDifference(*current.rc6Milliseconds, *before.rc6Milliseconds);
        if (idleMs >= 0) {
            const std::int64_t idle = std::min(elapsedMicroseconds, idleMs > INT64_MAX / 1000 ? INT64_MAX : idleMs * 1000);
            gpuStates = {{"OFF", idle}, {"P1", elapsedMicroseconds - idle}};
            if (current.actualMHz && current.maximumMHz) frequencies = {*current.actualMHz, *current.maximumMHz};
        }
    }
    AIUsage usage;
    usage.gpu = AIUsageMath::weightedBusy(gpuStates, "OFF", frequencies);
    if (current.energyMicrojoules && before.energyMicrojoules) {
        const std::int64_t joules = saturatingDifference(*current.energyMicrojoules, *before.energyMicrojoules);
        if (joules >= 0) usage.gpuWatts = static_cast<double>(joules) / 1e6 / seconds;
    } else if (current.powerMicrowatts && *current.powerMicrowatts >= 0) {
        usage.gpuWatts = static_cast<double>(*current.powerMicrowatts) / 1e6;
    }
    if (current.npuBusyMicroseconds && before.npuBusyMicroseconds) {
        const std::int64_t busy = saturatingDifference(*current.npuBusyMicroseconds, *before.npuBusyMicroseconds);
        if (busy >= 0)
            usage.neuralEngine = AIUsageMath::busyFraction(
                {{"VMIN", std::max<std::int64_t>(0, elapsedMicroseconds - busy)}, {"ACTIVE", busy}}, "VMIN");
    }
    previous_ = std::move(current);
    previousTime_ = now;
    frequencies_ = frequencies.empty() ? previous_->amdFrequencies : frequencies;
    return usage;
}

}  // namespace yelto
