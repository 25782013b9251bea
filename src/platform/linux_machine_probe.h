#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "scheduler/scheduler_policy.h"

namespace yelto {

// The machine state of Linux: power and charge from sysfs's power_supply class, heat from the
// thermal zones' trip points, user idle time from the X screen saver extension of DISPLAY, else
// logind's idle hint on the system bus, else 0; the hour from the local time. Keeps nothing
// between calls; every sysfs read is small and bounded.
class LinuxMachineProbe final : public MachineProbe {
public:
    struct Options {
        std::filesystem::path sysfsRoot = "/sys";
        bool askDisplay = true;
        bool askLogind = true;
    };

    LinuxMachineProbe() : LinuxMachineProbe(Options{}) {}
    explicit LinuxMachineProbe(Options options) : options_(std::move(options)) {}

    MachineState state() const override;

    struct Power {
        bool onBattery = false;
        std::optional<int> batteryPercent;
    };
    // On battery when no non-battery supply is online and a system battery (scope not Device)
    // discharges; the charge of the last counting system battery by name.
    static Power power(const std::filesystem::path& sysfsRoot);
    // "critical" at or over a critical or hot trip, "serious" over a passive one, "fair" over an
    // active one, else "nominal"; the hottest verdict of all zones.
    static std::string thermal(const std::filesystem::path& sysfsRoot);
    // Seconds since the last input of the X display, when one answers.
    static std::optional<double> screenSaverIdle();
    // Seconds the session manager has seen the user idle (0 while active), when it answers
    // within 500 ms.
    static std::optional<double> logindIdle();

private:
    Options options_;
};

}  // namespace yelto
