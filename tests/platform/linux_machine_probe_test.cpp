#include "platform/linux_machine_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "core/scoped_env.h"
#include "support/test_support.h"
#include "support/xvfb.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;

// A sysfs root holding the given attribute files (paths below it, each value a line).
void plant(const test::TempDir& root, const Tree& tree) {
    for (const auto& [path, value] : tree) root.write(path, value + "\n");
}

const std::string kSupplies = "class/power_supply/";

Tree mains(const std::string& name, bool online, const std::string& type = "Mains") {
    return {{kSupplies + name + "/type", type}, {kSupplies + name + "/online", online ? "1" : "0"}};
}

Tree battery(const std::string& name, const std::string& status, const Tree& values) {
    Tree tree{{kSupplies + name + "/type", "Battery"}, {kSupplies + name + "/status", status}};
    for (const auto& [key, value] : values) tree[kSupplies + name + "/" + key] = value;
    return tree;
}

Tree joined(std::initializer_list<Tree> parts) {
    Tree out;
    for (const Tree& part : parts) out.insert(part.begin(), part.end());
    return out;
}

TEST(LinuxMachineProbePower, ReadsSupplyFolders) {
    struct Case {
        const char* name;
        Tree tree;
        bool onBattery;
        std::optional<int> percent;
    };
    const Case cases[] = {
        {"desktop without supplies", {}, false, std::nullopt},
        {"desktop with mains only", mains("AC", true), false, std::nullopt},
        {"laptop on battery, remainder dropped",
         joined({mains("AC", false), battery("BAT0", "Discharging", {{"energy_now", "2999"}, {"energy_full", "6000"}})}),
         true, 49},
        {"laptop plugged in",
         joined({mains("AC", true), battery("BAT0", "Charging", {{"energy_now", "2999"}, {"energy_full", "6000"}})}),
         false, 49},
        {"discharging while a USB-C supply is online",
         joined({mains("ucsi-source-psy-USBC000:001", true, "USB"),
                 battery("BAT0", "Discharging", {{"capacity", "80"}})}),
         false, 80},
        {"battery full, not discharging",
         joined({mains("AC", false), battery("BAT0", "Full", {{"capacity", "100"}})}), false, 100},
        {"charge pair when energy is missing",
         joined({mains("AC", false), battery("BAT0", "Discharging", {{"charge_now", "1500"}, {"charge_full", "4000"}})}),
         true, 37},
        {"capacity when neither pair counts",
         battery("BAT0", "Discharging", {{"energy_now", "10"}, {"energy_full", "0"}, {"capacity", "77"}}), true, 77},
        {"full 0 and nothing else: no charge",
         battery("BAT0", "Discharging", {{"energy_now", "10"}, {"energy_full", "0"}}), true, std::nullopt},
        {"values that are not whole numbers do not count",
         battery("BAT0", "Discharging", {{"energy_now", "12.5"}, {"energy_full", "100"}, {"capacity", "x"}}), true,
         std::nullopt},
        {"device-scope battery ignored",
         joined({mains("AC", false), battery("hidpp_battery_0", "Discharging", {{"scope", "Device"}, {"capacity", "5"}})}),
         false, std::nullopt},
        {"device-scope battery beside the system one",
         joined({battery("BAT0", "Charging", {{"capacity", "60"}}),
                 battery("hid-mouse", "Discharging", {{"scope", "Device"}, {"capacity", "5"}})}),
         false, 60},
        {"system scope counts", battery("BAT0", "Discharging", {{"scope", "System"}, {"capacity", "42"}}), true, 42},
        {"two batteries: the last by name",
         joined({battery("BAT0", "Discharging", {{"energy_now", "50"}, {"energy_full", "100"}}),
                 battery("BAT1", "Discharging", {{"charge_now", "30"}, {"charge_full", "40"}})}),
         true, 75},
        {"two batteries: a later one without a charge keeps the earlier",
         joined({battery("BAT0", "Discharging", {{"capacity", "64"}}), battery("BAT1", "Unknown", {})}), true, 64},
        {"supply without a type is passed over", {{kSupplies + "odd/online", "1"}}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        plant(root, c.tree);
        const LinuxMachineProbe::Power power = LinuxMachineProbe::power(root.path());
        EXPECT_EQ(power.onBattery, c.onBattery);
        EXPECT_EQ(power.batteryPercent, c.percent);
    }
}

TEST(LinuxMachineProbePower, MissingRootReadsAsDesktop) {
    const LinuxMachineProbe::Power power = LinuxMachineProbe::power("/nonexistent/sysfs");
    EXPECT_FALSE(power.onBattery);
    EXPECT_EQ(power.batteryPercent, std::nullopt);
    EXPECT_EQ(LinuxMachineProbe::thermal("/nonexistent/sysfs"), "nominal");
}

// A zone at the given temperature with trips "type:temp" in order.
Tree zone(const std::string& name, const std::string& temperature, std::initializer_list<std::pair<const char*, const char*>> trips) {
    const std::string folder = "class/thermal/" + name + "/";
    Tree tree{{folder + "temp", temperature}};
    int index = 0;
    for (const auto& [type, limit] : trips) {
        const std::string prefix = folder + "trip_point_" + std::to_string(index++);
        tree[prefix + "_type"] = type;
        tree[prefix + "_temp"] = limit;
    }
    return tree;
}

TEST(LinuxMachineProbeThermal, TripsGiveTheVerdict) {
    struct Case {
        const char* name;
        Tree tree;
        const char* verdict;
    };
    const auto laptop = [](const char* temperature) {
        return zone("thermal_zone0", temperature,
                    {{"active", "60000"}, {"passive", "80000"}, {"hot", "95000"}, {"critical", "105000"}});
    };
    const Case cases[] = {
        {"no zones", {}, "nominal"},
        {"under every trip", laptop("45000"), "nominal"},
        {"just under the active trip", laptop("59999"), "nominal"},
        {"at the active trip", laptop("60000"), "fair"},
        {"over the passive trip", laptop("85000"), "serious"},
        {"at the hot trip", laptop("95000"), "critical"},
        {"over the critical trip", laptop("110000"), "critical"},
        {"critical alone", zone("thermal_zone0", "100000", {{"critical", "100000"}}), "critical"},
        {"unset trips mean no limit", zone("thermal_zone0", "50000", {{"passive", "0"}, {"critical", "-273200"}}),
         "nominal"},
        {"unknown trip type does not block", zone("thermal_zone0", "90000", {{"weird", "1000"}}), "nominal"},
        {"hottest verdict of all zones",
         joined({zone("thermal_zone0", "85000", {{"passive", "80000"}}),
                 zone("thermal_zone1", "40000", {{"critical", "90000"}}),
                 zone("thermal_zone2", "70000", {{"active", "50000"}})}),
         "serious"},
        {"a later cooler zone keeps the earlier verdict",
         joined({zone("thermal_zone0", "99000", {{"critical", "95000"}}), zone("thermal_zone1", "60000", {{"active", "50000"}})}),
         "critical"},
        {"zone without a readable temperature is passed over",
         zone("thermal_zone0", "n/a", {{"critical", "1000"}}), "nominal"},
        {"cooling devices are not zones", zone("cooling_device0", "99000", {{"critical", "1000"}}), "nominal"},
        {"trips end at the first gap",
         [] {
             Tree tree = zone("thermal_zone0", "99000", {{"active", "100000"}});
             tree["class/thermal/thermal_zone0/trip_point_2_type"] = "critical";
             tree["class/thermal/thermal_zone0/trip_point_2_temp"] = "1000";
             return tree;
         }(),
         "nominal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        plant(root, c.tree);
        EXPECT_EQ(LinuxMachineProbe::thermal(root.path()), c.verdict);
    }
}

TEST(LinuxMachineProbeState, CombinesSysfsWithoutIdleSources) {
    test::TempDir root;
    plant(root, joined({mains("AC", false), battery("BAT0", "Discharging", {{"energy_now", "2999"}, {"energy_full", "6000"}}),
                        zone("thermal_zone0", "85000", {{"passive", "80000"}})}));
    const LinuxMachineProbe probe({root.path(), false, false});
    const MachineState state = probe.state();
    EXPECT_TRUE(state.onBattery);
    EXPECT_EQ(state.batteryPercent, 49);
    EXPECT_EQ(state.thermal, "serious");
    // Neither idle source asked: 0, so idle jobs wait and night jobs run.
    EXPECT_EQ(state.idleSeconds, 0);
    EXPECT_GE(state.hour, 0);
    EXPECT_LE(state.hour, 23);
}

TEST(LinuxMachineProbeIdle, ScreenSaverOfTheDisplay) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    const test::Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
    test::ScopedEnv env;
    env.set("DISPLAY", server.display());
    const std::optional<double> idle = LinuxMachineProbe::screenSaverIdle();
    ASSERT_TRUE(idle) << "the screen saver extension did not answer";
    // Nobody has touched the new server: idle since it started, a few seconds at most.
    EXPECT_GE(*idle, 0);
    EXPECT_LT(*idle, 120);
    test::TempDir root;
    const MachineState state = LinuxMachineProbe({root.path(), true, false}).state();
    EXPECT_GE(state.idleSeconds, *idle);
    EXPECT_LT(state.idleSeconds, 120);

    env.set("DISPLAY", test::unusedDisplay());
    EXPECT_EQ(LinuxMachineProbe::screenSaverIdle(), std::nullopt);
    env.set("DISPLAY", "");
    EXPECT_EQ(LinuxMachineProbe::screenSaverIdle(), std::nullopt);
    env.unset("DISPLAY");
    EXPECT_EQ(LinuxMachineProbe::screenSaverIdle(), std::nullopt);
}

// A bus of the test's own, standing in for the system bus, and logind's mock on it.
class PrivateSystemBus {
public:
    explicit PrivateSystemBus(const test::TempDir& dir)
        : bus_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                "--address=unix:path=" + dir.file("system_bus_socket")}) {
        const std::optional<std::string> address = bus_.readLine(std::chrono::seconds(10));
        if (address && !address->empty()) address_ = *address;
    }
    const std::string& address() const { return address_; }

private:
    test::ChildProcess bus_;
    std::string address_;
};

std::optional<std::string> missingBusProgram() {
    for (const char* program : {"/usr/bin/dbus-daemon", "/usr/bin/python3"})
        if (::access(program, X_OK) != 0) return std::string(program) + " is not installed";
    if (test::runProcess({"/usr/bin/python3", "-c", "import dbusmock"}).status != 0)
        return std::string("python3-dbusmock is not installed");
    return std::nullopt;
}

// Asks until the mock has claimed its name, for at most ten seconds.
std::optional<double> logindIdleOnceUp() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::optional<double> idle = LinuxMachineProbe::logindIdle();
        if (idle || std::chrono::steady_clock::now() > deadline) return idle;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(LinuxMachineProbeIdle, LogindIdleHintOnAPrivateBus) {
    if (const std::optional<std::string> missing = missingBusProgram()) GTEST_SKIP() << *missing;
    test::TempDir dir;
    const PrivateSystemBus bus(dir);
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    test::ScopedEnv env;
    env.set("DBUS_SYSTEM_BUS_ADDRESS", bus.address());

    // The bus answers, but nobody owns logind's name: no answer, promptly.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(LinuxMachineProbe::logindIdle(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));

    const auto microseconds = [](std::chrono::system_clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    };
    const auto now = std::chrono::system_clock::now();
    struct Case {
        const char* name;
        std::string parameters;
        double low, high;
    };
    const Case cases[] = {
        {"active user", R"({"IdleHint": false, "IdleSinceHint": 5})", 0, 0},
        {"idle for ten minutes",
         R"({"IdleHint": true, "IdleSinceHint": )" + std::to_string(microseconds(now - std::chrono::minutes(10))) + "}",
         600, 660},
        {"idle since a time ahead of the clock",
         R"({"IdleHint": true, "IdleSinceHint": )" + std::to_string(microseconds(now + std::chrono::hours(1))) + "}", 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ChildProcess mock({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind",
                                 "--parameters", c.parameters},
                                {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
        const std::optional<double> idle = logindIdleOnceUp();
        ASSERT_TRUE(idle) << "logind's mock did not answer: " << mock.errors();
        EXPECT_GE(*idle, c.low);
        EXPECT_LE(*idle, c.high);
        const MachineState state = LinuxMachineProbe({dir.path(), false, true}).state();
        EXPECT_GE(state.idleSeconds, c.low);
        EXPECT_LE(state.idleSeconds, c.high);
    }
}

TEST(LinuxMachineProbeIdle, NoSystemBusGivesNoAnswer) {
    test::TempDir dir;
    test::ScopedEnv env;
    env.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file("nobody_listens"));
    EXPECT_EQ(LinuxMachineProbe::logindIdle(), std::nullopt);
    env.unset("DISPLAY");
    EXPECT_EQ(LinuxMachineProbe({dir.path(), true, true}).state().idleSeconds, 0);
}

}  // namespace
}  // namespace yelto
