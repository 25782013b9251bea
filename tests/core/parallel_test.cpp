#include "core/parallel.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace yelto
