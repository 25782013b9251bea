#include "companion/usage_monitor.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/test_support.h"

namespace yelto {
namespace {

// A sysfs tree in a temporary folder and a clock the test moves by hand.
struct Fixture {
    test::TempDir root;
    std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(1'000'000'000);

    void write(const std::string& path, const std::string& text) const { root.write(path, text); }
    std::unique_ptr<AIUsageMonitor> open() const {
        auto clock = now;
        return AIUsageMonitor::open(root.path(), [clock] { return *clock; });
    }
    void advance(double seconds) const { *now += static_cast<std::uint64_t>(seconds * 1e9); }
};

constexpr const char* amd = "class/drm/card0/device/";
constexpr const char* intel = "class/drm/card1/";
constexpr const char* hwmon = "class/drm/card0/device/hwmon/hwmon3/";
constexpr const char* npu = "class/accel/accel0/device/";

TEST(AIUsageMonitor, NoSourceGivesNoMonitor) {
    Fixture f;
    EXPECT_EQ(f.open(), nullptr);
    f.write("class/drm/card0-DP-1/status", "connected\n");
    f.write("class/drm/card0/device/vendor", "0x1002\n");
    EXPECT_EQ(f.open(), nullptr);
    EXPECT_NE(AIUsageMonitor::sought(f.root.path()).find("gpu_busy_percent"), std::string::npos);
}

TEST(AIUsageMonitor, AmdBusyWeightedByTheCurrentClockLevel) {
    Fixture f;
    f.write(std::string(amd) + "gpu_busy_percent", "40\n");
    f.write(std::string(amd) + "pp_dpm_sclk", "0: 500Mhz\n1: 1000Mhz *\n2: 2000Mhz\n");
    auto monitor = f.open();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->gpuFrequencies(), (std::vector<double>{500, 1000, 2000}));
    f.advance(1);
    const AIUsage usage = monitor->sample();
    EXPECT_DOUBLE_EQ(usage.gpu, 0.4 * 1000 / 2000);
    EXPECT_EQ(usage.gpuWatts, 0);
    EXPECT_EQ(usage.neuralEngine, 0);
    EXPECT_EQ(usage.accelerator, 0);

    // Without a marked level the share is unweighted; an impossible reading gives 0.
    f.write(std::string(amd) + "pp_dpm_sclk", "0: 500Mhz\n1: 1000Mhz\n");
    f.advance(1);
    EXPECT_DOUBLE_EQ(monitor->sample().gpu, 0.4);
    f.write(std::string(amd) + "gpu_busy_percent", "140\n");
    f.advance(1);
    EXPECT_EQ(monitor->sample().gpu, 0);
}

TEST(AIUsageMonitor, IntelIdleResidencyDeltas) {
    Fixture f;
    f.write(std::string(intel) + "power/rc6_residency_ms", "1000\n");
    f.write(std::string(intel) + "gt_act_freq_mhz", "600\n");
    f.write(std::string(intel) + "gt_RP0_freq_mhz", "1200\n");
    auto monitor = f.open();
    ASSERT_NE(monitor, nullptr);
    f.write(std::string(intel) + "power/rc6_residency_ms", "1750\n");  // 750 ms idle of 1000
    f.advance(1);
    EXPECT_DOUBLE_EQ(monitor->sample().gpu, 0.25 * 600 / 1200);
    // A counter that went back (a reset) gives no figure rather than a wrong one.
    f.write(std::string(intel) + "power/rc6_residency_ms", "10\n");
    f.advance(1);
    EXPECT_EQ(monitor->sample().gpu, 0);
}

TEST(AIUsageMonitor, WattsFromEnergyElsePower) {
    Fixture f;
    f.write(std::string(amd) + "gpu_busy_percent", "0\n");
    f.write(std::string(hwmon) + "energy1_input", "1000000\n");
    f.write(std::string(hwmon) + "power1_average", "99000000\n");
    auto monitor = f.open();
    ASSERT_NE(monitor, nullptr);
    f.write(std::string(hwmon) + "energy1_input", "6000000\n");  // 5 J over 0.5 s
    f.advance(0.5);
    EXPECT_DOUBLE_EQ(monitor->sample().gpuWatts, 10);

    Fixture p;
    p.write(std::string(hwmon) + "power1_input", "12500000\n");  // a power reading alone is a source
    auto powered = p.open();
    ASSERT_NE(powered, nullptr);
    p.advance(1);
    EXPECT_DOUBLE_EQ(powered->sample().gpuWatts, 12.5);
}

TEST(AIUsageMonitor, NeuralEngineFromNpuBusyTime) {
    Fixture f;
    f.write(std::string(npu) + "npu_busy_time_us", "100\n");
    auto monitor = f.open();
    ASSERT_NE(monitor, nullptr);
    f.write(std::string(npu) + "npu_busy_time_us", "300100\n");
    f.advance(1);
    const AIUsage usage = monitor->sample();
    EXPECT_DOUBLE_EQ(usage.neuralEngine, 0.3);
    EXPECT_EQ(usage.gpu, 0);
}

TEST(AIUsageMonitor, AClockThatDidNotAdvanceGivesZeroAndRebases) {
    Fixture f;
    f.write(std::string(npu) + "npu_busy_time_us", "0\n");
    auto monitor = f.open();
    ASSERT_NE(monitor, nullptr);
    f.write(std::string(npu) + "npu_busy_time_us", "500000\n");
    EXPECT_EQ(monitor->sample(), AIUsage::zero());  // same instant as open
    f.write(std::string(npu) + "npu_busy_time_us", "600000\n");
    f.advance(1);
    EXPECT_DOUBLE_EQ(monitor->sample().neuralEngine, 0.1);  // measured from the re-based sample
}

TEST(ClockLevels, ParsesListingsAndRefusesOthers) {
    const auto levels = parseClockLevels("0: 300Mhz\n1: 800Mhz *\n");
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->megahertz, (std::vector<double>{300, 800}));
    EXPECT_EQ(levels->current, 1);
    EXPECT_FALSE(parseClockLevels("0: fast\n"));
    EXPECT_FALSE(parseClockLevels("S: 300Mhz\n"));
    EXPECT_TRUE(parseClockLevels(""));
}

}  // namespace
}  // namespace yelto
