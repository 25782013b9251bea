#include <gtest/gtest.h>

#include "scheduler/scheduler_policy.h"

namespace yelto {
namespace {

struct PolicyCase {
    const char* what;
    RunWindow window;
    MachineState state;
    std::optional<std::string> reason;  // absent: allowed
};

TEST(SchedulerPolicy, DefaultsDecideEachWindow) {
    const MachineState base{false, std::nullopt, "nominal", 600, 14};
    const auto with = [&](auto change) {
        MachineState s = base;
        change(s);
        return s;
    };
    const PolicyCase cases[] = {
        {"critical refuses now", RunWindow::now, with([](auto& s) { s.thermal = "critical"; }), "컴퓨터가 너무 뜨겁습니다"},
        {"critical refuses idle", RunWindow::idle, with([](auto& s) { s.thermal = "critical"; }), "컴퓨터가 너무 뜨겁습니다"},
        {"critical refuses night", RunWindow::night, with([](auto& s) { s.thermal = "critical"; s.hour = 2; }),
         "컴퓨터가 너무 뜨겁습니다"},
        {"serious allows now", RunWindow::now, with([](auto& s) { s.thermal = "serious"; }), std::nullopt},
        {"serious refuses idle", RunWindow::idle, with([](auto& s) { s.thermal = "serious"; }), "컴퓨터가 뜨겁습니다"},
        {"serious refuses night", RunWindow::night, with([](auto& s) { s.thermal = "serious"; s.hour = 2; }),
         "컴퓨터가 뜨겁습니다"},
        {"battery first at night", RunWindow::night,
         with([](auto& s) { s.thermal = "serious"; s.onBattery = true; s.batteryPercent = 90; }),
         "전원이 꽂혀 있지 않습니다"},
        {"fair never blocks", RunWindow::idle, with([](auto& s) { s.thermal = "fair"; }), std::nullopt},
        {"idle exactly idleAfter", RunWindow::idle, with([](auto& s) { s.idleSeconds = 300; }), std::nullopt},
        {"idle a tenth short", RunWindow::idle, with([](auto& s) { s.idleSeconds = 299.9; }),
         "사용자가 컴퓨터를 쓰는 중입니다"},
        {"battery at the minimum", RunWindow::idle, with([](auto& s) { s.onBattery = true; s.batteryPercent = 50; }),
         std::nullopt},
        {"battery one below", RunWindow::idle, with([](auto& s) { s.onBattery = true; s.batteryPercent = 49; }),
         "배터리가 49%입니다"},
        {"battery charge unknown", RunWindow::idle, with([](auto& s) { s.onBattery = true; }), "배터리가 0%입니다"},
        {"mains ignores the charge", RunWindow::idle, with([](auto& s) { s.batteryPercent = 5; }), std::nullopt},
        {"mains, working user", RunWindow::idle, with([](auto& s) { s.batteryPercent = 5; s.idleSeconds = 1; }),
         "사용자가 컴퓨터를 쓰는 중입니다"},
        {"now anywhere", RunWindow::now,
         with([](auto& s) { s.onBattery = true; s.batteryPercent = 1; s.idleSeconds = 0; s.hour = 3; }), std::nullopt},
        {"hour 1 is night", RunWindow::night, with([](auto& s) { s.hour = 1; }), std::nullopt},
        {"hour 5 is night", RunWindow::night, with([](auto& s) { s.hour = 5; }), std::nullopt},
        {"hour 6 is not", RunWindow::night, with([](auto& s) { s.hour = 6; }), "밤 시간(1~6시)이 아닙니다"},
        {"hour 0 is not", RunWindow::night, with([](auto& s) { s.hour = 0; }), "밤 시간(1~6시)이 아닙니다"},
    };
    const SchedulerPolicy policy;
    for (const PolicyCase& c : cases) {
        const PolicyVerdict verdict = policy.allows(c.window, c.state);
        EXPECT_EQ(verdict.allowed, !c.reason) << c.what;
        EXPECT_EQ(verdict.reason, c.reason) << c.what;
    }
}

TEST(SchedulerPolicy, NightWindowAcrossMidnightAndEmpty) {
    SchedulerPolicy policy;
    policy.nightStart = 22;
    policy.nightEnd = 6;
    MachineState state{false, std::nullopt, "nominal", 0, 0};
    for (int hour = 0; hour < 24; ++hour) {
        state.hour = hour;
        const bool night = hour >= 22 || hour < 6;
        const PolicyVerdict verdict = policy.allows(RunWindow::night, state);
        EXPECT_EQ(verdict.allowed, night) << hour;
        if (!night) {
            EXPECT_EQ(verdict.reason, "밤 시간(22~6시)이 아닙니다");
        }
    }
    policy.nightStart = policy.nightEnd = 3;
    for (int hour = 0; hour < 24; ++hour) {
        state.hour = hour;
        EXPECT_FALSE(policy.allows(RunWindow::night, state).allowed) << hour;
    }
}

TEST(SchedulerVocabulary, WordsAreExactAndStatesRoundTrip) {
    EXPECT_EQ(computeUnitFromRawValue("gpu"), ComputeUnit::gpu);
    EXPECT_EQ(computeUnitFromRawValue("GPU"), std::nullopt);
    EXPECT_EQ(runWindowFromRawValue("night"), RunWindow::night);
    EXPECT_EQ(runWindowFromRawValue("Night"), std::nullopt);
    EXPECT_EQ(runWindowFromRawValue(""), std::nullopt);

    const MachineState charged{true, 42, "fair", 12.5, 23};
    EXPECT_EQ(MachineState::fromJSON(charged.toJSON()), charged);
    const MachineState unknown{false, std::nullopt, "nominal", 0, 0};
    EXPECT_EQ(unknown.toJSON().get("batteryPercent"), nullptr);
    EXPECT_EQ(MachineState::fromJSON(unknown.toJSON()), unknown);
    EXPECT_EQ(FixedProbe(charged).state(), charged);
}

}  // namespace
}  // namespace yelto
