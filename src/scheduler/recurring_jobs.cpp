#include "scheduler/recurring_jobs.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/error.h"
#include "core/files.h"
#include "core/random.h"
#include "core/schema_check.h"
#include "core/store.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::size_t kResultCharacters = 300;

double referenceSeconds(std::chrono::system_clock::time_point time) { return ReferenceDate::seconds(time); }

std::optional<RecurringJob> decodeJob(const JSONValue& value) {
    if (!value.isObject()) return std::nullopt;
    const JSONValue* id = value.get("id");
    const JSONValue* kind = value.get("kind");
    const JSONValue* arguments = value.get("arguments");
    const JSONValue* window = value.get("window");
    const JSONValue* hours = value.get("everyHours");
    if (!id || !id->isString() || !kind || !kind->isString() || !arguments || !arguments->isObject() || !window ||
        !window->isString() || !hours || !hours->isNumber())
        return std::nullopt;
    const std::optional<RunWindow> chosen = runWindowFromRawValue(*window->stringValue());
    if (!chosen) return std::nullopt;
    RecurringJob job{*id->stringValue(), *kind->stringValue(), *arguments->objectValue(), *chosen,
                     *hours->numberValue(), std::nullopt, std::nullopt};
    if (const JSONValue* lastRun = value.get("lastRun"); lastRun && !lastRun->isNull()) {
        if (!lastRun->isNumber()) return std::nullopt;
        job.lastRun = *lastRun->numberValue();
    }
    if (const JSONValue* lastResult = value.get("lastResult"); lastResult && !lastResult->isNull()) {
        if (!lastResult->isString()) return std::nullopt;
        job.lastResult = *lastResult->stringValue();
    }
    return job;
}

}  // namespace

bool RecurringJob::isDue(std::chrono::system_clock::time_point now) const {
    if (!lastRun) return true;
    return referenceSeconds(now) - *lastRun >= everyHours * 3600 - 60;
}

std::optional<std::vector<RecurringJob>> RecurringJobsFile::decode(const JSONValue& value) {
    const JSONValue::Array* items = value.arrayValue();
    if (!items) return std::nullopt;
    std::vector<RecurringJob> jobs;
    jobs.reserve(items->size());
    for (const JSONValue& item : *items) {
        std::optional<RecurringJob> job = decodeJob(item);
        if (!job) return std::nullopt;
        jobs.push_back(std::move(*job));
    }
    return jobs;
}

JSONValue RecurringJobsFile::encode(const std::vector<RecurringJob>& jobs) {
    JSONValue::Array items;
    items.reserve(jobs.size());
    for (const RecurringJob& job : jobs) {
        JSONValue item = JSONValue::object();
        item["id"] = job.id;
        item["kind"] = job.kind;
        item["arguments"] = JSONValue(job.arguments);
        item["window"] = rawValue(job.window);
        item["everyHours"] = job.everyHours;
        if (job.lastRun) item["lastRun"] = *job.lastRun;
        if (job.lastResult) item["lastResult"] = *job.lastResult;
        items.push_back(std::move(item));
    }
    return JSONValue(std::move(items));
}

std::string RecurringJobsFile::text(const std::vector<RecurringJob>& jobs) { return encoded(encode(jobs)); }

RecurringStore::RecurringStore(const std::filesystem::path& dataDirectory)
    : file_(dataDirectory / "scheduler" / "jobs.json"), lockFile_(dataDirectory / "scheduler" / "jobs.json.lock") {}

std::vector<RecurringJob> RecurringStore::readLocked() const {
    std::optional<std::vector<RecurringJob>> jobs =
        JSONStore::load<std::vector<RecurringJob>>(file_, RecurringJobsFile::decode);
    return jobs ? std::move(*jobs) : std::vector<RecurringJob>{};
}

void RecurringStore::writeLocked(const std::vector<RecurringJob>& jobs) const {
    writeFileAtomically(file_, RecurringJobsFile::text(jobs));
}

std::vector<RecurringJob> RecurringStore::all() const {
    const std::lock_guard lock(mutex_);
    createPrivateDirectories(file_.parent_path());
    const FileLock fileLock(lockFile_);
    return readLocked();
}

RecurringJob RecurringStore::add(std::string kind, JSONValue::Object arguments, RunWindow window, double everyHours) {
    JSONValue value(std::move(arguments));
    if (encoded(value).size() > kMaxArgumentBytes) throw YeltoError::usage("arguments는 64KiB 이하여야 합니다.");
    // NaN compares false, so it is raised to the floor too.
    const double hours = everyHours >= 0.25 ? everyHours : 0.25;
    if (!std::isfinite(hours)) throw YeltoError::usage("every_hours는 숫자여야 합니다.");
    const std::lock_guard lock(mutex_);
    createPrivateDirectories(file_.parent_path());
    const FileLock fileLock(lockFile_);
    std::vector<RecurringJob> jobs = readLocked();
    std::string id;
    do {
        id = "r-" + Random::hexWord("작업 id를 만들 수 없습니다.").substr(0, 6);
    } while (std::any_of(jobs.begin(), jobs.end(), [&](const RecurringJob& job) { return job.id == id; }));
    RecurringJob job{std::move(id), std::move(kind), std::move(*value.objectValue()), window, hours, std::nullopt,
                     std::nullopt};
    jobs.push_back(job);
    writeLocked(jobs);
    return job;
}

bool RecurringStore::remove(std::string_view id) {
    const std::lock_guard lock(mutex_);
    createPrivateDirectories(file_.parent_path());
    const FileLock fileLock(lockFile_);
    std::vector<RecurringJob> jobs = readLocked();
    const std::size_t before = jobs.size();
    std::erase_if(jobs, [&](const RecurringJob& job) { return job.id == id; });
    writeLocked(jobs);
    return jobs.size() < before;
}

void RecurringStore::markRun(std::string_view id, std::chrono::system_clock::time_point at,
                             std::string_view result) {
    const std::lock_guard lock(mutex_);
    createPrivateDirectories(file_.parent_path());
    const FileLock fileLock(lockFile_);
    std::vector<RecurringJob> jobs = readLocked();
    const auto found = std::find_if(jobs.begin(), jobs.end(), [&](const RecurringJob& job) { return job.id == id; });
    if (found != jobs.end()) {
        found->lastRun = referenceSeconds(at);
        found->lastResult = std::string(Unicode::graphemePrefix(result, kResultCharacters));
    }
    writeLocked(jobs);
}

std::vector<RecurringJob> RecurringStore::due(std::chrono::system_clock::time_point now) const {
    std::vector<RecurringJob> jobs = all();
    std::erase_if(jobs, [&](const RecurringJob& job) { return !job.isDue(now); });
    return jobs;
}

const JobCatalog& JobCatalog::standard() {
    static const JobCatalog catalog{{
        {"code_index", {"code_index", {ComputeUnit::ane, ComputeUnit::gpu}, "저장소 코드 지도 다시 색인 (인자: root)"}},
        {"garden", {"garden_scan", {ComputeUnit::ane, ComputeUnit::cpu}, "볼트 지식 정원사 (인자: root)"}},
        {"judge", {"eval_score", {ComputeUnit::gpu, ComputeUnit::ane}, "평가셋 채점 (인자: suite, outputs)"}},
    }};
    return catalog;
}

JobWork JobCatalog::work(const RecurringJob& job, const ToolList& tools) const {
    const auto kind = kinds.find(job.kind);
    if (kind == kinds.end()) return {};
    const auto tool = std::find_if(tools.begin(), tools.end(), [&](const std::shared_ptr<const MCPTool>& candidate) {
        return candidate && candidate->definition().name == kind->second.tool;
    });
    if (tool == tools.end()) return {};
    return [tool = *tool, arguments = job.arguments](ComputeUnit) {
        if (tool->checksArguments())
            SchemaCheck::check(tool->definition().inputSchema, arguments, tool->ownChecks());
        return tool->call(arguments).content;
    };
}

int runDueJobs(const std::shared_ptr<RecurringStore>& store, PartScheduler& scheduler, const JobCatalog& catalog,
               const ToolList& tools, std::chrono::system_clock::time_point now) {
    int count = 0;
    for (const RecurringJob& job : store->due(now)) {
        JobWork work = catalog.work(job, tools);
        const auto kind = catalog.kinds.find(job.kind);
        if (!work || kind == catalog.kinds.end()) {
            try {
                store->markRun(job.id, now, "모르는 작업 종류이거나 도구가 없습니다: " + job.kind);
            } catch (...) {
                // Tried again at the next pass.
            }
            continue;
        }
        std::string name = job.kind + " " + job.id;
        // Still queued, waiting or running from an earlier pass: one hand-over is enough.
        if (scheduler.holdsUnended(name)) continue;
        std::vector<ComputeUnit> units = kind->second.units;
        if (units.empty()) units = {ComputeUnit::cpu};
        const SchedulerClock clock = scheduler.clock();
        scheduler.submit(std::move(name), std::move(units), job.window, -1,
                         [store, id = job.id, work = std::move(work), clock](ComputeUnit unit) {
                             std::string text = work(unit);
                             try {
                                 store->markRun(id, clock.now(), text);
                             } catch (...) {
                                 // The run succeeded; a failed record only makes it due again.
                             }
                             return text;
                         });
        ++count;
    }
    scheduler.pump();
    return count;
}

}  // namespace yelto
