#pragma once

#include <filesystem>
#include <memory>

#include "core/tool.h"
#include "scheduler/recurring_jobs.h"
#include "scheduler/scheduler_policy.h"

namespace yelto {

// schedule_job: adds, removes and lists the recurring jobs of scheduler/jobs.json.
class ScheduleJobTool final : public MCPTool {
public:
    ScheduleJobTool(std::shared_ptr<RecurringStore> store, JobCatalog catalog);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // Every argument is read in the tool's own order: a wrong later one fails after the earlier.

    // "kind는 code_index, garden, judge 중 하나입니다." for the catalog.
    static std::string kindUsage(const JobCatalog& catalog);
    // The listing lines of stored jobs, or "등록된 작업이 없습니다.".
    static std::string listText(const std::vector<RecurringJob>& jobs);

private:
    MCPToolDefinition definition_;
    std::shared_ptr<RecurringStore> store_;
    JobCatalog catalog_;
};

// machine_state: power, heat, idle time and hour, and whether each window is open now.
class MachineStateTool final : public MCPTool {
public:
    MachineStateTool(std::shared_ptr<const MachineProbe> probe, SchedulerPolicy policy = {});

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    static MCPToolResult answer(const MachineState& state, const SchedulerPolicy& policy, bool json);

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const MachineProbe> probe_;
    SchedulerPolicy policy_;
};

// Hours as the tools show them: shortest round trip, ".0" on whole numbers, exponent from 2^53.
std::string scheduleHours(double hours);

// schedule_job over the data directory's store and the standard catalog, then machine_state
// over the probe with the default policy.
ToolList schedulerTools(const std::filesystem::path& dataDirectory, std::shared_ptr<const MachineProbe> probe);

}  // namespace yelto
