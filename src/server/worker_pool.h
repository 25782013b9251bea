#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace yelto {

// An elastic thread pool for blocking tasks: a task starts on an idle worker, else on a new
// one. Up to the number of cores a worker is added at once; beyond that, when every worker has
// been busy with one task for a millisecond, so that a long call never holds up the next one.
// At most maxThreads run; beyond the cap tasks wait in order. Workers idle for idleTimeout retire.
class WorkerPool {
public:
    static constexpr std::size_t kDefaultMaxThreads = 1024;

    explicit WorkerPool(std::size_t maxThreads = kDefaultMaxThreads,
                        std::chrono::milliseconds idleTimeout = std::chrono::seconds(5));
    // Waits for every submitted task, then for the workers to leave; after abandon, for neither.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // An exception that escapes a task is dropped.
    void submit(std::function<void()> task);
    // Returns once every task submitted so far has finished.
    void wait();
    // The same, giving up after limit; true when every task has finished.
    bool waitFor(std::chrono::milliseconds limit);
    // Drops the tasks that have not started and lets the running ones finish on their own: the
    // pool no longer waits for them, and each worker leaves when its task ends. A task that
    // runs on must hold what it uses itself.
    void abandon();
    // Workers alive right now, busy or idle.
    std::size_t threadCount() const;

private:
    struct State;
    static void work(std::shared_ptr<State> state);
    static void watch(std::shared_ptr<State> state);
    static void spawn(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock, std::size_t n);

    std::shared_ptr<State> state_;
};

}  // namespace yelto
