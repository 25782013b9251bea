#include "core/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace yelto {
namespace {

TEST(ParallelRuns, EveryIndexOnceWhateverTheRunAndWorkers) {
    for (const std::size_t count : {0u, 1u, 255u, 256u, 257u, 10000u}) {
        for (const std::size_t run : {0u, 1u, 256u}) {
            for (const std::size_t workers : {0u, 1u, 4u}) {
                std::vector<std::atomic<int>> seen(count);
                inParallelRuns(count, run, workers, [&](std::size_t worker, std::size_t i) {
                    EXPECT_LT(worker, workers > 1 ? workers : 1u);
                    ++seen[i];
                });
                for (std::size_t i = 0; i < count; ++i)
                    ASSERT_EQ(seen[i].load(), 1) << count << " " << run << " " << workers << " at " << i;
            }
        }
    }
}

TEST(ParallelRuns, AFailureIsRethrown) {
    EXPECT_THROW(inParallelRuns(5000, 64, 4,
                                [](std::size_t, std::size_t i) {
                                    if (i == 4321) throw std::runtime_error("x");
                                }),
                 std::runtime_error);
}

// In a child process held to `wanted` of the cores this one may use (fewer when it has fewer):
// whether the cores counted and the workers sized by them follow the mask.
bool followsMask(int wanted) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (::sched_getaffinity(0, sizeof mine, &mine) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        cpu_set_t held;
        CPU_ZERO(&held);
        int count = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && count < wanted; ++cpu)
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &held);
                ++count;
            }
        if (::sched_setaffinity(0, sizeof held, &held) != 0) ::_exit(2);
        const auto expected = static_cast<std::size_t>(count);
        ::_exit(usableCores() == expected && workersFor(1000, 1) == std::min<std::size_t>(8, expected) ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(UsableCores, FollowTheAffinityMaskNotTheMachine) {
    // Under `taskset -c 0` a pool sized by the machine's cores started one thread per core on one.
    for (const int wanted : {1, 2}) EXPECT_TRUE(followsMask(wanted)) << wanted;
    EXPECT_GE(usableCores(), 1u);
}

}  // namespace
}  // namespace yelto
