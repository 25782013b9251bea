#include "scheduler/scheduler_tools.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/iso_time.h"
#include "core/output.h"
#include "core/store.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::size_t kListedResultCharacters = 80;

std::string lastRunText(double referenceSeconds) {
    const double unix = std::floor(referenceSeconds + ReferenceDate::unixOffset);
    // Far outside any clock: shown as the nearest representable second rather than wrapping.
    const double clamped = std::clamp(unix, -62135596800.0, 253402300799.0);
    return ISOTime::utcSeconds(static_cast<std::int64_t>(clamped));
}

}  // namespace

std::string scheduleHours(double hours) { return Output::decimal(hours, Output::Notation::ExponentFrom2Pow53); }

ScheduleJobTool::ScheduleJobTool(std::shared_ptr<RecurringStore> store, JobCatalog catalog)
    : definition_(ToolManifest::definition("schedule_job")), store_(std::move(store)), catalog_(std::move(catalog)) {}

std::string ScheduleJobTool::kindUsage(const JobCatalog& catalog) {
    std::string names;
    for (const auto& entry : catalog.kinds) {
        if (!names.empty()) names += ", ";
        names += entry.first;
    }
    return "kind는 " + names + " 중 하나입니다.";
}

std::string ScheduleJobTool::listText(const std::vector<RecurringJob>& jobs) {
    if (jobs.empty()) return "등록된 작업이 없습니다.";
    std::string text;
    for (const RecurringJob& job : jobs) {
        if (!text.empty()) text += '\n';
        text += job.id + " " + job.kind + " " + std::string(rawValue(job.window)) + " " + scheduleHours(job.everyHours) +
                "시간마다 · 마지막 " + (job.lastRun ? lastRunText(*job.lastRun) : "없음");
        if (job.lastResult) {
            text += " · ";
            text += Unicode::graphemePrefix(*job.lastResult, kListedResultCharacters);
        }
    }
    return text;
}

MCPToolResult ScheduleJobTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string action =
        args.string("action").value_or(std::string(ToolDefaults::scheduleJob::kAction));
    if (action == "add") {
        const std::optional<std::string> kind = args.string("kind");
        if (!kind || !catalog_.kinds.contains(*kind)) throw YeltoError::usage(kindUsage(catalog_));
        const std::optional<RunWindow> window = runWindowFromRawValue(
            args.string("window").value_or(std::string(ToolDefaults::scheduleJob::kWindow)));
        if (!window) throw YeltoError::usage("window는 now, idle, night입니다.");
        JSONValue::Object jobArguments;
        if (const auto found = arguments.find("arguments"); found != arguments.end() && found->second.isObject())
            jobArguments = *found->second.objectValue();
        const double hours = args.number("every_hours").value_or(ToolDefaults::scheduleJob::kEveryHours);
        const RecurringJob job = store_->add(*kind, std::move(jobArguments), *window, hours);
        return MCPToolResult::text("등록: " + job.id + " " + job.kind + " " + std::string(rawValue(job.window)) + " " +
                                   scheduleHours(job.everyHours) + "시간마다");
    }
    if (action == "remove") {
        const std::optional<std::string> id = args.string("id");
        if (!id) throw YeltoError::usage("id가 필요합니다.");
        const bool removed = store_->remove(*id);
        return MCPToolResult::text((removed ? "지웠습니다: " : "없습니다: ") + Unicode::echoed(*id));
    }
    return MCPToolResult::text(listText(store_->all()));
}

MachineStateTool::MachineStateTool(std::shared_ptr<const MachineProbe> probe, SchedulerPolicy policy)
    : definition_(ToolManifest::definition("machine_state")), probe_(std::move(probe)), policy_(std::move(policy)) {}

MCPToolResult MachineStateTool::answer(const MachineState& state, const SchedulerPolicy& policy, bool json) {
    if (json) {
        JSONValue value = JSONValue::object();
        if (state.batteryPercent) value["battery_percent"] = *state.batteryPercent;
        value["hour"] = state.hour;
        value["idle_seconds"] = state.idleSeconds;
        value["on_battery"] = state.onBattery;
        value["thermal"] = state.thermal;
        std::string text = Output::json(value);
        return MCPToolResult::json(std::move(text), std::move(value));
    }
    std::string power = "전원 연결";
    if (state.onBattery)
        power = "배터리 " + (state.batteryPercent ? std::to_string(*state.batteryPercent) + "%" : std::string());
    const double idle = std::isfinite(state.idleSeconds) ? std::clamp(std::trunc(state.idleSeconds), -9e18, 9e18) : 0;
    std::string text = power + " · 발열 " + state.thermal + " · 유휴 " +
                       std::to_string(static_cast<long long>(idle)) + "초 · " + std::to_string(state.hour) + "시";
    for (const RunWindow window : {RunWindow::now, RunWindow::idle, RunWindow::night}) {
        const PolicyVerdict verdict = policy.allows(window, state);
        text += '\n';
        text += rawValue(window);
        text += ": ";
        text += verdict.allowed ? std::string("가능") : "대기 (" + verdict.reason.value_or("") + ")";
    }
    return MCPToolResult::text(std::move(text));
}

MCPToolResult MachineStateTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    return answer(probe_->state(), policy_, args.wantsJSON());
}

ToolList schedulerTools(const std::filesystem::path& dataDirectory, std::shared_ptr<const MachineProbe> probe) {
    return {std::make_shared<ScheduleJobTool>(std::make_shared<RecurringStore>(dataDirectory), JobCatalog::standard()),
            std::make_shared<MachineStateTool>(std::move(probe))};
}

}  // namespace yelto
