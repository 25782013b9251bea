#include "core/scope_exit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace yelto {
namespace {

TEST(ScopeExit, RunsOnceOnReturnAndOnThrowUnlessReleased) {
    int runs = 0;
    {
        const ScopeExit count([&] { ++runs; });
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);

    EXPECT_THROW(
        {
            const ScopeExit count([&] { ++runs; });
            throw std::runtime_error("x");
        },
        std::runtime_error);
    EXPECT_EQ(runs, 2);

    {
        ScopeExit count([&] { ++runs; });
        count.release();
    }
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace yelto
