#include "server/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace yelto {

struct WorkerPool::State {
    std::size_t maxThreads;
    std::chrono::milliseconds idleTimeout;

    mutable std::mutex mutex;
    std::condition_variable work;      // a task was queued, or the pool is stopping
    std::condition_variable finished;  // a task or a worker ended
    std::deque<std::function<void()>> queue;
    std::size_t live = 0;
    std::size_t idle = 0;
    std::size_t unfinished = 0;  // queued or running
    bool stopping = false;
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
    state_->maxThreads = maxThreads ? maxThreads : 1;
    state_->idleTimeout = idleTimeout;
}

WorkerPool::~WorkerPool() {
    wait();
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->work.notify_all();
    state_->finished.wait(lock, [&] { return state_->live == 0; });
}

void WorkerPool::submit(std::function<void()> task) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.queue.push_back(std::move(task));
    ++s.unfinished;
    // Every queued task beyond the idle workers needs a new worker.
    if (s.queue.size() <= s.idle) {
        s.work.notify_one();
        return;
    }
    if (s.live >= s.maxThreads) return;
    try {
        std::thread(work, state_).detach();
        ++s.live;
    } catch (const std::system_error&) {
        // No thread to be had: the task waits for a running worker, or runs here when there is none.
        if (s.live > 0) return;
        std::function<void()> own = std::move(s.queue.back());
        s.queue.pop_back();
        lock.unlock();
        runGuarded(own);
        lock.lock();
        if (--s.unfinished == 0) s.finished.notify_all();
    }
}

void WorkerPool::wait() {
    std::unique_lock lock(state_->mutex);
    state_->finished.wait(lock, [&] { return state_->unfinished == 0; });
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
        lock.unlock();
        runGuarded(task);
        task = nullptr;  // captured state is released before the task counts as finished
        lock.lock();
        if (--s.unfinished == 0) s.finished.notify_all();
    }
    --s.live;
    s.finished.notify_all();
}

}  // namespace yelto
