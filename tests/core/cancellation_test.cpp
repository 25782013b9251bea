#include "core/cancellation.h"

#include <gtest/gtest.h>

#include <thread>

using namespace yelto;

TEST(CancellationToken, CancelRunsEachActionOnceAndLaterOnesAtOnce) {
    CancellationToken token;
    int first = 0, second = 0, removed = 0;
    auto a = token.onCancel([&] { ++first; });
    auto b = token.onCancel([&] { ++second; });
    {
        auto gone = token.onCancel([&] { ++removed; });
    }
    EXPECT_FALSE(token.isCancelled());
    token.cancel();
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(removed, 0) << "a registration that went away keeps its action from running";
    int late = 0;
    auto c = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(CancellationToken, AMovedRegistrationStillRemovesItsActionOnce) {
    CancellationToken token;
    int runs = 0;
    CancellationToken::Registration kept;
    {
        auto made = token.onCancel([&] { ++runs; });
        kept = std::move(made);
    }
    token.cancel();
    EXPECT_EQ(runs, 1);
    kept = CancellationToken::Registration();
}

TEST(CancellationToken, CurrentIsPerThreadAndScoped) {
    CancellationToken outer, inner;
    EXPECT_EQ(CancellationToken::current(), nullptr);
    {
        const CancellationScope a(&outer);
        {
            const CancellationScope b(&inner);
            EXPECT_EQ(CancellationToken::current(), &inner);
            const CancellationToken* seenElsewhere = &outer;
            std::thread([&] { seenElsewhere = CancellationToken::current(); }).join();
            EXPECT_EQ(seenElsewhere, nullptr);
        }
        EXPECT_EQ(CancellationToken::current(), &outer);
        EXPECT_FALSE(CancellationToken::currentIsCancelled());
        outer.cancel();
        EXPECT_TRUE(CancellationToken::currentIsCancelled());
    }
    EXPECT_EQ(CancellationToken::current(), nullptr);
    EXPECT_FALSE(CancellationToken::currentIsCancelled());
}
