#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace yelto {

// Runs body(worker, i) for every i below count on `workers` threads, each taking the next index;
// one worker or fewer runs inline. The first exception is rethrown after all have stopped.
template <typename F>
void inParallel(std::size_t count, std::size_t workers, F&& body) {
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i) body(std::size_t{0}, i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            try {
                for (std::size_t i; (i = next.fetch_add(1)) < count;) body(w, i);
            } catch (...) {
                const std::lock_guard guard(failureLock);
                if (!failure) failure = std::current_exception();
                next = count;
            }
        });
    for (auto& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

// inParallel over runs of `run` consecutive indices, for many quick items: body(worker, i) for
// every i below count, each worker taking the next run, so they meet less often.
template <typename F>
void inParallelRuns(std::size_t count, std::size_t run, std::size_t workers, F&& body) {
    run = std::max<std::size_t>(run, 1);
    const std::size_t runs = (count + run - 1) / run;
    inParallel(runs, std::min(workers, runs), [&](std::size_t worker, std::size_t r) {
        const std::size_t end = std::min(count, (r + 1) * run);
        for (std::size_t i = r * run; i < end; ++i) body(worker, i);
    });
}

// The cores this process may run on, at least 1: its CPU affinity mask (taskset, a cgroup's
// cpuset), which std::thread::hardware_concurrency ignores. Every pool sized by cores asks this.
// Inline: the photo module, loaded apart, links no area.
inline std::size_t usableCores() {
    // A set sized for the machine's CPUs: the fixed cpu_set_t holds only 1024, and
    // sched_getaffinity refuses a set smaller than the kernel's with EINVAL.
    for (std::size_t cpus = std::max<std::size_t>(1024, std::thread::hardware_concurrency());
         cpus <= (std::size_t{1} << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        const int got = ::sched_getaffinity(0, bytes, set);
        const int error = errno;
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0) return static_cast<std::size_t>(std::max(1, count));
        if (error != EINVAL) break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// Workers for count items of which each worker should get at least perWorker: at most 8 and at
// most the usable cores; 0 or 1 means inline.
inline std::size_t workersFor(std::size_t count, std::size_t perWorker) {
    const std::size_t cores = std::min<std::size_t>(8, usableCores());
    return std::min(cores, count / std::max<std::size_t>(perWorker, 1));
}

}  // namespace yelto
