#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/tool.h"
#include "scheduler/part_scheduler.h"
#include "scheduler/scheduler_policy.h"

namespace yelto {

// A standing order to call one of the system's tools every so many hours in a run window.
struct RecurringJob {
    std::string id;  // "r-" and 6 hexadecimal digits
    std::string kind;
    JSONValue::Object arguments;
    RunWindow window = RunWindow::night;
    double everyHours = 24;
    std::optional<double> lastRun;  // seconds since 2001-01-01 00:00:00 UTC
    std::optional<std::string> lastResult;

    // Never run, or at least everyHours less one minute since the last run.
    bool isDue(std::chrono::system_clock::time_point now) const;
    friend bool operator==(const RecurringJob&, const RecurringJob&) = default;
};

// jobs.json: one array of job objects; strict, so one malformed job makes the file undecodable.
namespace RecurringJobsFile {
std::optional<std::vector<RecurringJob>> decode(const JSONValue& value);
JSONValue encode(const std::vector<RecurringJob>& jobs);
// Compact, "/" written "\/".
std::string text(const std::vector<RecurringJob>& jobs);
}  // namespace RecurringJobsFile

// scheduler/jobs.json below a data directory, shared by the server and the daemon: every
// operation re-reads the file under a flock on jobs.json.lock and writes it back whole, so
// neither process loses the other's changes. A file that does not decode is moved aside
// (jobs.json.bad-<time>) and counts as empty. The constructor does no I/O.
class RecurringStore {
public:
    // Stored arguments are capped, so one job cannot bloat the file every pass reads.
    static constexpr std::size_t kMaxArgumentBytes = 64 * 1024;

    explicit RecurringStore(const std::filesystem::path& dataDirectory);

    const std::filesystem::path& file() const { return file_; }
    std::vector<RecurringJob> all() const;
    // Appends a new never-run job (hours raised to at least 0.25). Throws a usage error for
    // arguments over the cap, YeltoError::failed when the file cannot be written.
    RecurringJob add(std::string kind, JSONValue::Object arguments, RunWindow window, double everyHours);
    // Removes every job with the id; whether any went. Rewrites the file either way.
    bool remove(std::string_view id);
    // Records a run on the first job with the id (the result cut to 300 characters).
    void markRun(std::string_view id, std::chrono::system_clock::time_point at, std::string_view result);
    std::vector<RecurringJob> due(std::chrono::system_clock::time_point now) const;

private:
    std::vector<RecurringJob> readLocked() const;
    void writeLocked(const std::vector<RecurringJob>& jobs) const;

    std::filesystem::path file_;
    std::filesystem::path lockFile_;
    mutable std::mutex mutex_;
};

// Which job kinds exist, the tool each calls and the units it prefers.
struct JobCatalog {
    struct Kind {
        std::string tool;
        std::vector<ComputeUnit> units;
        std::string summary;
    };
    std::map<std::string, Kind, std::less<>> kinds;

    // code_index, garden (garden_scan) and judge (eval_score).
    static const JobCatalog& standard();
    // The work that calls the kind's tool with the job's arguments (checked against its schema
    // as the server checks a call) and answers its text, an error result included; an empty
    // function when the kind or its tool is missing.
    JobWork work(const RecurringJob& job, const ToolList& tools) const;
};

// Hands every due job to the scheduler (priority -1) and returns how many it handed over. A
// job whose earlier hand-over is still queued, waiting or running is skipped, uncounted; a job
// of an unknown kind or a missing tool is marked run with the reason. The work holds the store.
int runDueJobs(const std::shared_ptr<RecurringStore>& store, PartScheduler& scheduler, const JobCatalog& catalog, const ToolList& tools,
               std::chrono::system_clock::time_point now);

}  // namespace yelto
