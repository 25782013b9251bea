#include "scheduler/part_scheduler.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "core/error.h"
#include "core/random.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::size_t kNoteCharacters = 300;

bool isUnended(const JobInfo& job) {
    return job.status == "queued" || job.status == "waiting" || job.status == "running";
}

std::string unitList(const std::vector<ComputeUnit>& units) {
    std::string text;
    for (const ComputeUnit unit : units) {
        if (!text.empty()) text += ',';
        text += rawValue(unit);
    }
    return text;
}

}  // namespace

PartScheduler::PartScheduler(std::shared_ptr<const MachineProbe> probe, SchedulerPolicy policy,
                             SchedulerClock clock)
    : probe_(std::move(probe)), clock_(std::move(clock)), policy_(std::move(policy)) {}

std::shared_ptr<PartScheduler> PartScheduler::create(std::shared_ptr<const MachineProbe> probe,
                                                     SchedulerPolicy policy, SchedulerClock clock) {
    return std::shared_ptr<PartScheduler>(new PartScheduler(std::move(probe), std::move(policy), std::move(clock)));
}

std::string PartScheduler::newIdLocked() const {
    for (;;) {
        std::string id = "j-" + Random::hexWord("작업 id를 만들 수 없습니다.");
        if (!jobs_.contains(id)) return id;
    }
}

std::string PartScheduler::submit(std::string name, std::vector<ComputeUnit> units, RunWindow window, int priority,
                                  JobWork work) {
    // The state is taken first, so the new job and the starts it allows are one locked step.
    const MachineState state = probe_->state();
    std::string id;
    {
        const std::lock_guard lock(mutex_);
        id = newIdLocked();
        if (units.empty()) units = {ComputeUnit::cpu};
        jobs_.emplace(id, JobInfo{id, std::move(name), std::move(units), window, priority, "queued", std::nullopt,
                                  std::nullopt, clock_.now(), std::nullopt});
        work_.emplace(id, std::move(work));
        order_.push_back(id);
        open_.push_back(id);
        startLocked(state);
    }
    return id;
}

bool PartScheduler::cancel(std::string_view id) {
    const std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end() || (found->second.status != "queued" && found->second.status != "waiting")) return false;
    found->second.status = "cancelled";
    found->second.finished = clock_.now();
    work_.erase(found->second.id);
    std::erase(open_, found->second.id);
    endedLocked(found->second.id);
    return true;
}

std::vector<JobInfo> PartScheduler::list() const {
    const std::lock_guard lock(mutex_);
    std::vector<JobInfo> out;
    out.reserve(order_.size());
    for (const std::string& id : order_) out.push_back(jobs_.find(id)->second);
    return out;
}

std::optional<JobInfo> PartScheduler::job(std::string_view id) const {
    const std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) return std::nullopt;
    return found->second;
}

std::map<ComputeUnit, int> PartScheduler::usage() const {
    const std::lock_guard lock(mutex_);
    return busy_;
}

bool PartScheduler::holdsUnended(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    return std::any_of(jobs_.begin(), jobs_.end(),
                       [&](const auto& entry) { return entry.second.name == name && isUnended(entry.second); });
}

SchedulerPolicy PartScheduler::policy() const {
    const std::lock_guard lock(mutex_);
    return policy_;
}

void PartScheduler::setPolicy(SchedulerPolicy policy) {
    const std::lock_guard lock(mutex_);
    policy_ = std::move(policy);
}

void PartScheduler::pump() {
    // The probe may take a while (a bus call); nothing is locked while it answers.
    const MachineState state = probe_->state();
    const std::lock_guard lock(mutex_);
    startLocked(state);
}

void PartScheduler::startLocked(const MachineState& state) {
    std::vector<JobInfo*> candidates;
    candidates.reserve(open_.size());
    for (const std::string& id : open_) candidates.push_back(&jobs_.find(id)->second);
    std::stable_sort(candidates.begin(), candidates.end(), [](const JobInfo* a, const JobInfo* b) {
        if (a->priority != b->priority) return a->priority > b->priority;
        return a->submitted < b->submitted;
    });
    for (JobInfo* job : candidates) {
        const PolicyVerdict verdict = policy_.allows(job->window, state);
        if (!verdict.allowed) {
            job->status = "waiting";
            job->note = verdict.reason;
            continue;
        }
        const auto free = std::find_if(job->units.begin(), job->units.end(), [&](ComputeUnit unit) {
            const auto running = busy_.find(unit);
            return (running == busy_.end() ? 0 : running->second) < policy_.capacity(unit);
        });
        if (free == job->units.end()) {
            job->status = "waiting";
            job->note = "빈 부품이 없습니다 (" + unitList(job->units) + ")";
            continue;
        }
        const ComputeUnit unit = *free;
        job->status = "running";
        std::erase(open_, job->id);
        job->unit = unit;
        job->note.reset();
        ++busy_[unit];
        const auto found = work_.find(job->id);
        JobWork work = found == work_.end() ? JobWork{} : found->second;
        std::weak_ptr<PartScheduler> owner = weak_from_this();
        std::thread([owner = std::move(owner), id = job->id, unit, work = std::move(work)] {
            Outcome outcome;
            try {
                if (!work) throw YeltoError::failed("작업 내용이 없습니다.");
                outcome = {true, work(unit)};
            } catch (const YeltoError& error) {
                outcome = {false, error.description()};
            } catch (const std::exception& error) {
                outcome = {false, error.what()};
            } catch (...) {
                outcome = {false, "unknown error"};
            }
            if (const std::shared_ptr<PartScheduler> scheduler = owner.lock()) scheduler->finish(id, unit, outcome);
        }).detach();
    }
}

void PartScheduler::finish(const std::string& id, ComputeUnit unit, const Outcome& outcome) {
    // Asked before the lock, so the end and the starts in the freed slot are one step that no
    // waiter sees halfway.
    const MachineState state = probe_->state();
    {
        const std::lock_guard lock(mutex_);
        int& running = busy_.try_emplace(unit, 1).first->second;
        running = std::max(running - 1, 0);
        if (const auto found = jobs_.find(id); found != jobs_.end()) {
            JobInfo& job = found->second;
            job.status = outcome.ok ? "done" : "failed";
            if (outcome.text.empty() && outcome.ok)
                job.note.reset();
            else
                job.note = std::string(Unicode::graphemePrefix(outcome.text, kNoteCharacters));
            job.finished = clock_.now();
            endedLocked(id);
        }
        work_.erase(id);
        startLocked(state);
    }
    ended_.notify_all();
}

void PartScheduler::endedLocked(const std::string& id) {
    endedOrder_.push_back(id);
    if (endedOrder_.size() <= kEndedJobsKept) return;
    const std::string oldest = std::move(endedOrder_.front());
    endedOrder_.pop_front();
    jobs_.erase(oldest);
    // The oldest ended job sits near the front of the submission order.
    order_.erase(std::find(order_.begin(), order_.end(), oldest));
}

void PartScheduler::waitUntilIdle(double seconds) const {
    if (!(seconds > 0)) return;
    const auto limit = std::chrono::duration<double>(std::min(seconds, 1e9));
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, limit, [&] {
        return std::none_of(jobs_.begin(), jobs_.end(),
                            [](const auto& entry) { return entry.second.status == "running"; });
    });
}

}  // namespace yelto
