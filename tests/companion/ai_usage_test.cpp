#include "companion/ai_usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace yelto {
namespace {

TEST(AIUsageMath, PerformanceIndexTakesOnlyCanonicalNames) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"P1", 0}, {"P12", 11}, {"P0", std::nullopt}, {"P", std::nullopt}, {"p1", std::nullopt},
        {"P1a", std::nullopt}, {"P01", std::nullopt}, {"P+1", std::nullopt}, {"P-1", std::nullopt},
        {"P99999999999999999999", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(AIUsageMath::performanceIndex(name), expected) << name;
}

TEST(AIUsageMath, BusyFraction) {
    struct Case {
        StateResidency states;
        std::string idle;
        double expected;
    };
    const std::vector<Case> cases = {
        {{{"OFF", 0}}, "OFF", 0},
        {{{"OFF", 10}, {"P1", 30}}, "OFF", 0.75},
        {{{"OFF", 0}, {"P3", 5}}, "OFF", 1},
        {{{"OFF", 10}, {"P1", -1}}, "OFF", 0},
        {{{"OFF", 10}, {"X", 5}}, "OFF", 0},
        {{{"VMIN", 10}, {"X", 30}}, "VMIN", 0.75},
        {{{"VMIN", 1}, {"7", 3}}, "VMIN", 0},
        {{{"VMIN", 1}, {"-7", 3}}, "VMIN", 0},
        {{{"VMIN", 1}, {"", 3}}, "VMIN", 0},
        {{{"P1", 10}}, "OFF", 0},
        {{}, "OFF", 0},
        {{{"OFF", 0}, {"P1", 0}}, "OFF", 0},
        // Counts near the 64-bit limit do not overflow the sum.
        {{{"OFF", 0}, {"P1", std::numeric_limits<std::int64_t>::max()}, {"P2", std::numeric_limits<std::int64_t>::max()}},
         "OFF", 1},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(AIUsageMath::busyFraction(c.states, c.idle), c.expected);
}

TEST(AIUsageMath, WeightedBusy) {
    const StateResidency half = {{"OFF", 50}, {"P1", 25}, {"P2", 25}};
    struct Case {
        StateResidency states;
        std::vector<double> frequencies;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {half, {500, 1000}, 0.375},
        {half, {500}, 0.5},
        {half, {0, 0}, 0.5},
        {half, {}, 0.5},
        {half, {500, nan}, 0.5},
        {half, {-500, 1000}, 0.5},
        {{{"OFF", 50}, {"P1", 50}, {"P9", 0}}, {500, 1000}, 0.25},
        {{{"OFF", 50}, {"X", 50}}, {500, 1000}, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(AIUsageMath::weightedBusy(c.states, "OFF", c.frequencies), c.expected);
}

TEST(AIUsageMath, ClampAndAcceleratorLoad) {
    EXPECT_EQ(AIUsageMath::clamp(-0.5), 0);
    EXPECT_EQ(AIUsageMath::clamp(0.3), 0.3);
    EXPECT_EQ(AIUsageMath::clamp(7), 1);
    EXPECT_EQ(AIUsageMath::clamp(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(AIUsageMath::clamp(std::numeric_limits<double>::quiet_NaN()), 0);

    EXPECT_NEAR(AIUsageMath::acceleratorLoad(14, 0.2, 20, 36), 10.0 / 36, 1e-12);
    EXPECT_EQ(AIUsageMath::acceleratorLoad(14, 0, 20, 36), 0);
    EXPECT_EQ(AIUsageMath::acceleratorLoad(14, 1.5, 20, 36), 0);
    EXPECT_EQ(AIUsageMath::acceleratorLoad(0, 0.2, 20, 36), 0);
    EXPECT_EQ(AIUsageMath::acceleratorLoad(5, 0.5, 20, 36), 0);
    EXPECT_EQ(AIUsageMath::acceleratorLoad(14, 0.2, 20, 0), 0);
    EXPECT_EQ(AIUsageMath::acceleratorLoad(std::numeric_limits<double>::quiet_NaN(), 0.2, 20, 36), 0);
}

}  // namespace
}  // namespace yelto
