#include "server/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/parallel.h"

namespace yelto {

// Short tasks would make a new thread for nearly every task if the pool grew whenever no
// worker happened to be idle. So it grows at once only up to the number of cores; beyond
// that a watcher adds workers when the queue has not moved for a moment, which means every
// worker is blocked.
constexpr std::chrono::milliseconds kStallTime(1);

struct WorkerPool::State {
    std::size_t maxThreads = 1;
    std::size_t eagerThreads = 1;
    std::chrono::milliseconds idleTimeout{0};

    mutable std::mutex mutex;
    std::condition_variable work;      // a task was queued, or the pool is stopping
    std::condition_variable finished;  // a task, a worker or the watcher ended
    std::condition_variable watch;     // tasks wait in the queue
    std::deque<std::function<void()>> queue;
    std::size_t live = 0;
    std::size_t idle = 0;
    std::size_t unfinished = 0;  // queued or running
    std::uint64_t started = 0;   // tasks taken from the queue so far
    bool watching = false;
    bool stopping = false;
    bool abandoned = false;
};

namespace {

void runGuarded(std::function<void()>& task) {
    try {
        task();
    } catch (...) {
    }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t maxThreads, std::chrono::milliseconds idleTimeout)
    : state_(std::make_shared<State>()) {
    state_->maxThreads = std::max<std::size_t>(maxThreads, 1);
    state_->eagerThreads =
        std::min(state_->maxThreads, std::max<std::size_t>(4, usableCores()));
    state_->idleTimeout = idleTimeout;
}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(state_->mutex);
    if (state_->abandoned) return;
    state_->finished.wait(lock, [&] { return state_->unfinished == 0; });
    state_->stopping = true;
    state_->work.notify_all();
    state_->watch.notify_all();
    state_->finished.wait(lock, [&] { return state_->live == 0 && !state_->watching; });
}

// Starts up to n workers, within the cap, with the lock released meanwhile.
void WorkerPool::spawn(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock,
                       std::size_t n) {
    State& s = *state;
    n = std::min(n, s.maxThreads - std::min(s.live, s.maxThreads));
    if (n == 0) return;
    s.live += n;
    lock.unlock();
    std::size_t startedCount = 0;
    try {
        for (; startedCount < n; ++startedCount) std::thread(work, state).detach();
    } catch (const std::system_error&) {
    }
    lock.lock();
    s.live -= n - startedCount;
}

void WorkerPool::submit(std::function<void()> task) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.queue.push_back(std::move(task));
    ++s.unfinished;
    if (s.queue.size() <= s.idle) {
        s.work.notify_one();
        return;
    }
    if (s.live < s.eagerThreads) {
        spawn(state_, lock, 1);
    } else if (!s.watching) {
        try {
            std::thread(watch, state_).detach();
            s.watching = true;
        } catch (const std::system_error&) {
        }
    } else {
        s.watch.notify_one();
    }
    // No thread to be had at all: the caller runs what waits.
    while (s.live == 0 && !s.queue.empty()) {
        std::function<void()> own = std::move(s.queue.front());
        s.queue.pop_front();
        ++s.started;
        lock.unlock();
        runGuarded(own);
        own = nullptr;
        lock.lock();
        if (--s.unfinished == 0) s.finished.notify_all();
    }
}

void WorkerPool::wait() {
    std::unique_lock lock(state_->mutex);
    state_->finished.wait(lock, [&] { return state_->unfinished == 0; });
}

bool WorkerPool::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->finished.wait_for(lock, limit, [&] { return state_->unfinished == 0; });
}

void WorkerPool::abandon() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    s.abandoned = true;
    s.stopping = true;
    s.unfinished -= s.queue.size();
    dropped.swap(s.queue);
    s.work.notify_all();
    s.watch.notify_all();
    s.finished.notify_all();
    // The dropped tasks are destroyed after the lock is released, since they may capture anything.
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->live;
}

void WorkerPool::work(std::shared_ptr<State> state) {
    State& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.queue.empty()) {
            if (s.stopping) break;
            ++s.idle;
            bool woken = s.work.wait_for(lock, s.idleTimeout, [&] { return !s.queue.empty() || s.stopping; });
            --s.idle;
            if (!woken || s.queue.empty()) break;
        }
        std::function<void()> task = std::move(s.queue.front());
        s.queue.pop_front();
        ++s.started;
        lock.unlock();
        runGuarded(task);
        task = nullptr;  // captured state is released before the task counts as finished
        lock.lock();
        if (--s.unfinished == 0) s.finished.notify_all();
    }
    --s.live;
    s.finished.notify_all();
}

void WorkerPool::watch(std::shared_ptr<State> state) {
    State& s = *state;
    std::unique_lock lock(s.mutex);
    while (!s.stopping) {
        if (s.queue.empty()) {
            s.watch.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
            continue;
        }
        const std::uint64_t before = s.started;
        s.watch.wait_for(lock, kStallTime, [&] { return s.stopping; });
        if (!s.stopping && !s.queue.empty() && s.started == before && s.idle == 0)
            spawn(state, lock, s.queue.size());
    }
    s.watching = false;
    s.finished.notify_all();
}

}  // namespace yelto
