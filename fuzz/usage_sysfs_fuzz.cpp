// The sampler's sysfs readings: the input split at NUL bytes becomes the attribute files of a
// small tree (amdgpu busy share and clock levels, energy, NPU busy time), read twice by a monitor
// with a clock that steps by the first byte. Figures must stay finite and the busy shares in 0..1.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "companion/usage_monitor.h"
#include "fuzz_input.h"

using namespace yelto;

namespace {

const std::filesystem::path& root() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / ("yelto-fuzz-sysfs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p / "class/drm/card0/device/hwmon/hwmon0");
        std::filesystem::create_directories(p / "class/accel/accel0/device");
        return p;
    }();
    return folder;
}

void put(const std::string& path, std::string_view text) {
    std::ofstream(root() / path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::text(data, size);
    const auto levels = parseClockLevels(rest);
    if (levels && levels->current && (*levels->current < 0 || *levels->current >= static_cast<int>(levels->megahertz.size())))
        fuzz::fail("a current level outside the listing");
    const char* files[] = {"class/drm/card0/device/gpu_busy_percent", "class/drm/card0/device/pp_dpm_sclk",
                           "class/drm/card0/device/hwmon/hwmon0/energy1_input",
                           "class/accel/accel0/device/npu_busy_time_us"};
    std::string_view pieces[8];
    for (std::string_view& piece : pieces) {
        auto [head, tail] = fuzz::splitAtNUL(rest);
        piece = head;
        rest = tail;
    }
    for (int i = 0; i < 4; ++i) put(files[i], pieces[i]);
    std::uint64_t now = 1'000'000'000;
    const std::uint64_t step = size ? data[0] * 10'000'000ull : 0;
    auto monitor = AIUsageMonitor::open(root(), [&] { return now; });
    if (!monitor) return 0;
    for (int i = 0; i < 4; ++i) put(files[i], pieces[4 + i]);
    now += step;
    const AIUsage usage = monitor->sample();
    for (double share : {usage.gpu, usage.neuralEngine, usage.accelerator})
        if (!(share >= 0 && share <= 1)) fuzz::fail("a busy share outside 0..1");
    if (!std::isfinite(usage.gpuWatts)) fuzz::fail("watts that are not finite");
    return 0;
}
