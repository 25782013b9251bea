#include "scheduler/scheduler_policy.h"

#include <thread>

namespace yelto {

std::string_view rawValue(ComputeUnit unit) {
    switch (unit) {
        case ComputeUnit::ane: return "ane";
        case ComputeUnit::gpu: return "gpu";
        case ComputeUnit::cpu: return "cpu";
    }
    return "cpu";
}

std::string_view rawValue(RunWindow window) {
    switch (window) {
        case RunWindow::now: return "now";
        case RunWindow::idle: return "idle";
        case RunWindow::night: return "night";
    }
    return "now";
}

std::optional<ComputeUnit> computeUnitFromRawValue(std::string_view text) {
    for (const ComputeUnit unit : kAllComputeUnits)
        if (rawValue(unit) == text) return unit;
    return std::nullopt;
}

std::optional<RunWindow> runWindowFromRawValue(std::string_view text) {
    for (const RunWindow window : {RunWindow::now, RunWindow::idle, RunWindow::night})
        if (rawValue(window) == text) return window;
    return std::nullopt;
}

JSONValue MachineState::toJSON() const {
    JSONValue value = JSONValue::object();
    value["onBattery"] = onBattery;
    if (batteryPercent) value["batteryPercent"] = *batteryPercent;
    value["thermal"] = thermal;
    value["idleSeconds"] = idleSeconds;
    value["hour"] = hour;
    return value;
}

std::optional<MachineState> MachineState::fromJSON(const JSONValue& value) {
    const JSONValue* onBattery = value.get("onBattery");
    const JSONValue* thermal = value.get("thermal");
    const JSONValue* idle = value.get("idleSeconds");
    const JSONValue* hour = value.get("hour");
    if (!onBattery || !onBattery->isBool() || !thermal || !thermal->isString() || !idle || !idle->isNumber() ||
        !hour || !hour->isNumber())
        return std::nullopt;
    const auto whole = [](double x) { return x == static_cast<double>(static_cast<int>(x)); };
    if (!whole(*hour->numberValue())) return std::nullopt;
    MachineState state{*onBattery->boolValue(), std::nullopt, *thermal->stringValue(), *idle->numberValue(),
                       static_cast<int>(*hour->numberValue())};
    if (const JSONValue* percent = value.get("batteryPercent"); percent && !percent->isNull()) {
        if (!percent->isNumber() || !whole(*percent->numberValue())) return std::nullopt;
        state.batteryPercent = static_cast<int>(*percent->numberValue());
    }
    return state;
}

PolicyVerdict SchedulerPolicy::allows(RunWindow window, const MachineState& state) const {
    const auto no = [](std::string reason) { return PolicyVerdict{false, std::move(reason)}; };
    if (state.thermal == "critical") return no("컴퓨터가 너무 뜨겁습니다");
    switch (window) {
        case RunWindow::now:
            return {};
        case RunWindow::idle: {
            if (state.thermal == "serious") return no("컴퓨터가 뜨겁습니다");
            if (state.onBattery) {
                const int percent = state.batteryPercent.value_or(0);
                if (percent < minBattery) return no("배터리가 " + std::to_string(percent) + "%입니다");
            }
            if (state.idleSeconds >= idleAfter) return {};
            return no("사용자가 컴퓨터를 쓰는 중입니다");
        }
        case RunWindow::night: {
            if (state.onBattery) return no("전원이 꽂혀 있지 않습니다");
            if (state.thermal == "serious") return no("컴퓨터가 뜨겁습니다");
            const bool inside = nightEnd >= nightStart ? (nightStart <= state.hour && state.hour < nightEnd)
                                                       : (state.hour >= nightStart || state.hour < nightEnd);
            if (inside) return {};
            return no("밤 시간(" + std::to_string(nightStart) + "~" + std::to_string(nightEnd) + "시)이 아닙니다");
        }
    }
    return {};
}

int SchedulerPolicy::capacity(ComputeUnit unit) const {
    const auto found = slots.find(unit);
    return found == slots.end() ? 1 : found->second;
}

SchedulerClock SchedulerClock::system() {
    return {[] { return std::chrono::system_clock::now(); },
            [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); }};
}

}  // namespace yelto
