#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scheduler/scheduler_policy.h"

namespace yelto {

struct JobInfo {
    std::string id;
    std::string name;
    std::vector<ComputeUnit> units;
    RunWindow window = RunWindow::now;
    int priority = 0;
    std::string status;  // queued, waiting, running, done, failed, cancelled
    std::optional<ComputeUnit> unit;
    std::optional<std::string> note;
    std::chrono::system_clock::time_point submitted;
    std::optional<std::chrono::system_clock::time_point> finished;

    friend bool operator==(const JobInfo&, const JobInfo&) = default;
};

// A job's work: given the unit it was started on, the result text; throws on failure.
using JobWork = std::function<std::string(ComputeUnit)>;

// Starts jobs on the compute units when their window is open and a unit has a free slot. One
// mutex guards the tables; the probe is asked outside it, and the selection and starts after it
// form one locked step. Work runs on threads of its own that hold the scheduler weakly, so a
// scheduler released while work runs drops that work's outcome.
class PartScheduler : public std::enable_shared_from_this<PartScheduler> {
public:
    // Ended jobs beyond the newest this many are dropped, so a daemon that runs for weeks holds
    // a bounded table.
    static constexpr std::size_t kEndedJobsKept = 256;

    static std::shared_ptr<PartScheduler> create(std::shared_ptr<const MachineProbe> probe,
                                                 SchedulerPolicy policy = {},
                                                 SchedulerClock clock = SchedulerClock::system());

    // Records a queued job ([cpu] when units is empty), pumps, and returns its "j-" id.
    std::string submit(std::string name, std::vector<ComputeUnit> units, RunWindow window, int priority,
                       JobWork work);
    // Cancels a queued or waiting job; false for any other id.
    bool cancel(std::string_view id);
    std::vector<JobInfo> list() const;
    std::optional<JobInfo> job(std::string_view id) const;
    // Starts whatever may start now.
    void pump();
    // Returns when nothing runs or after about seconds of real time.
    void waitUntilIdle(double seconds) const;
    std::map<ComputeUnit, int> usage() const;
    // Whether a job of this name is queued, waiting or running.
    bool holdsUnended(std::string_view name) const;

    SchedulerPolicy policy() const;
    void setPolicy(SchedulerPolicy policy);
    const SchedulerClock& clock() const { return clock_; }

private:
    struct Outcome {
        bool ok = false;
        std::string text;
    };

    PartScheduler(std::shared_ptr<const MachineProbe> probe, SchedulerPolicy policy, SchedulerClock clock);
    void finish(const std::string& id, ComputeUnit unit, const Outcome& outcome);
    void startLocked(const MachineState& state);
    // Records an end; the oldest ended job beyond the kept count goes.
    void endedLocked(const std::string& id);
    std::string newIdLocked() const;

    const std::shared_ptr<const MachineProbe> probe_;
    const SchedulerClock clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    SchedulerPolicy policy_;
    std::map<std::string, JobInfo, std::less<>> jobs_;
    std::map<std::string, JobWork, std::less<>> work_;
    std::map<ComputeUnit, int> busy_;
    std::vector<std::string> order_;
    std::vector<std::string> open_;         // queued and waiting jobs, in submission order
    std::deque<std::string> endedOrder_;  // ended jobs, oldest end first
};

}  // namespace yelto
