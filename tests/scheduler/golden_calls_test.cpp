#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "code/code_map_tools.h"
#include "core/args.h"
#include "scheduler/night_daemon.h"
#include "scheduler/scheduler_tools.h"
#include "scheduler_test_support.h"
#include "support/golden_calls.h"
#include "support/test_support.h"
#include "text/text_features.h"

namespace yelto {
namespace {

// A desktop on mains power, idle 42 s, whose hour is the fake clock's UTC hour.
class DesktopProbe final : public MachineProbe {
public:
    explicit DesktopProbe(test::FakeClock& clock) : clock_(clock) {}
    MachineState state() const override {
        const auto hours = std::chrono::duration_cast<std::chrono::hours>(clock_.now().time_since_epoch()).count();
        return test::mainsState(static_cast<int>(hours % 24), 42);
    }

private:
    test::FakeClock& clock_;
};

// daemon_pass: runs the daemon loop for "passes" passes "minutes" apart on the fake clock, waits
// for the work it started, and answers the scheduler's jobs by name, one a line.
class DaemonPassTool final : public MCPTool {
public:
    explicit DaemonPassTool(NightDaemon::Components parts)
        : definition_{"daemon_pass", "test",
                      schema({{"passes", prop("integer", "passes")}, {"minutes", prop("number", "minutes apart")}})},
          parts_(std::move(parts)) {}
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override {
        const Args args(arguments);
        const auto passes = static_cast<std::size_t>(args.integer("passes").value_or(1));
        const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double, std::ratio<60>>(args.number("minutes").value_or(5)));
        NightDaemon::run(parts_, interval, passes);
        parts_.scheduler->waitUntilIdle(20);
        std::vector<std::string> lines;
        for (const JobInfo& job : parts_.scheduler->list())
            lines.push_back(job.name + " " + job.status +
                            (job.status == "waiting" && job.note ? " (" + *job.note + ")" : std::string()));
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
        return MCPToolResult::text(text.empty() ? "작업 없음" : text);
    }

private:
    MCPToolDefinition definition_;
    NightDaemon::Components parts_;
};

// schedule_job and machine_state as the server serves them, a code map over a small repository,
// and the daemon over the same data directory, all on a fake clock from 2026-01-31 14:00 UTC.
TEST(SchedulerGoldenCalls, File) {
    test::TempDir data, repo;
    repo.write("src/pay.py", "def pay(amount):\n    return amount\n");
    repo.write("src/retry.ts", "export function retry() {\n  return 3;\n}\n");
    repo.write("README.md", "# Pay\n");
    test::FakeClock clock(test::utcTime(14));
    const auto probe = std::make_shared<DesktopProbe>(clock);

    DediZivaroz engines;
    engines.embedder = std::make_shared<HashEmbedder>();
    engines.dataDirectory = data.path();
    ToolList daemonTools = ZovoRedav::codeMapTools(engines);
    daemonTools.push_back(
        std::make_shared<test::ScriptedTool>("garden_scan", test::ScriptedTool::Answer::text, "노트 3개를 살폈습니다"));
    NightDaemon::Components parts{std::make_shared<RecurringStore>(data.path()),
                             PartScheduler::create(probe, {}, clock.clock()), JobCatalog::standard(), daemonTools};

    ToolList tools = schedulerTools(data.path(), probe);
    tools.push_back(std::make_shared<DaemonPassTool>(std::move(parts)));
    test::GoldenCalls::run(test::goldenCallsFile("scheduler"), std::move(tools),
                           {{"REPO", std::filesystem::canonical(repo.path()).string()}});
}

}  // namespace
}  // namespace yelto
