#pragma once

// The compute units, run windows and machine state, and the policy that decides when a job may run.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace yelto {

enum class ComputeUnit { ane, gpu, cpu };
enum class RunWindow { now, idle, night };

std::string_view rawValue(ComputeUnit unit);
std::string_view rawValue(RunWindow window);
// Exact, case-sensitive words only.
std::optional<ComputeUnit> computeUnitFromRawValue(std::string_view text);
std::optional<RunWindow> runWindowFromRawValue(std::string_view text);
inline constexpr ComputeUnit kAllComputeUnits[] = {ComputeUnit::ane, ComputeUnit::gpu, ComputeUnit::cpu};

// One snapshot of the machine.
struct MachineState {
    bool onBattery = false;
    std::optional<int> batteryPercent;
    std::string thermal = "nominal";
    double idleSeconds = 0;
    int hour = 0;

    // Keys by field name; an absent charge is left out.
    JSONValue toJSON() const;
    static std::optional<MachineState> fromJSON(const JSONValue& value);
    friend bool operator==(const MachineState&, const MachineState&) = default;
};

// A source of machine state. state() never fails and may be called from any thread.
class MachineProbe {
public:
    virtual ~MachineProbe() = default;
    virtual MachineState state() const = 0;
};

// A probe that always answers the same state.
class FixedProbe final : public MachineProbe {
public:
    explicit FixedProbe(MachineState value) : value(std::move(value)) {}
    MachineState state() const override { return value; }
    MachineState value;
};

// Whether a window may start now, and why not when it may not.
struct PolicyVerdict {
    bool allowed = true;
    std::optional<std::string> reason;
    friend bool operator==(const PolicyVerdict&, const PolicyVerdict&) = default;
};

struct SchedulerPolicy {
    std::map<ComputeUnit, int> slots = {{ComputeUnit::ane, 2}, {ComputeUnit::gpu, 1}, {ComputeUnit::cpu, 2}};
    double idleAfter = 300;
    int nightStart = 1;
    int nightEnd = 6;
    int minBattery = 50;

    // Pure: decides from the settings and one snapshot.
    PolicyVerdict allows(RunWindow window, const MachineState& state) const;
    // The slot count of a unit; 1 for a unit the map leaves out.
    int capacity(ComputeUnit unit) const;
    friend bool operator==(const SchedulerPolicy&, const SchedulerPolicy&) = default;
};

// The time source of the scheduler and the daemon, injected so tests run on a fake one.
struct SchedulerClock {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<void(std::chrono::nanoseconds)> sleep;

    static SchedulerClock system();
};

}  // namespace yelto
