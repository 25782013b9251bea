#include "server/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "fake_tools.h"

using namespace yelto;
using yelto::test::Gate;

TEST(WorkerPool, BlockedTasksGetNewWorkersUpToTheCap) {
    // Each task waits until all have started, which only ends if each got its own thread;
    // more tasks than cores, so that growth past the eager workers is covered too.
    const int kTasks = static_cast<int>(std::max(64u, 2 * std::thread::hardware_concurrency() + 8));
    WorkerPool pool(1024);
    Gate gate;
    std::atomic<int> done{0};
    for (int i = 0; i < kTasks; ++i)
        pool.submit([&] {
            if (gate.pass()) ++done;
        });
    EXPECT_TRUE(gate.awaitArrivals(kTasks));
    gate.open();
    pool.wait();
    EXPECT_EQ(done, kTasks);
}

TEST(WorkerPool, TasksBeyondTheCapWaitTheirTurn) {
    WorkerPool pool(2);
    Gate gate;
    std::atomic<int> running{0}, most{0}, done{0};
    for (int i = 0; i < 6; ++i)
        pool.submit([&] {
            int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            gate.pass();
            --running;
            ++done;
        });
    EXPECT_TRUE(gate.awaitArrivals(2));
    EXPECT_EQ(pool.threadCount(), 2u);
    gate.open();
    pool.wait();
    EXPECT_EQ(done, 6);
    EXPECT_EQ(most, 2);
}

TEST(WorkerPool, AThrowingTaskDoesNotStopThePool) {
    WorkerPool pool(1);
    std::atomic<int> done{0};
    pool.submit([] { throw std::runtime_error("boom"); });
    pool.submit([] { throw 42; });
    pool.submit([&] { ++done; });
    pool.wait();
    EXPECT_EQ(done, 1);
}

TEST(WorkerPool, DestructionWaitsForQueuedTasks) {
    std::atomic<int> done{0};
    {
        WorkerPool pool(3);
        for (int i = 0; i < 50; ++i) pool.submit([&] { ++done; });
    }
    EXPECT_EQ(done, 50);
}

TEST(WorkerPool, IdleWorkersRetireAndNewOnesStartLater) {
    WorkerPool pool(8, std::chrono::milliseconds(10));
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i) pool.submit([&] { ++done; });
    pool.wait();
    // Retirement is awaited here, not timed: the loop gives up only after a minute.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (pool.threadCount() > 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(pool.threadCount(), 0u);
    pool.submit([&] { ++done; });
    pool.wait();
    EXPECT_EQ(done, 5);
}

TEST(WorkerPool, AbandonedPoolDropsQueuedTasksAndLetsTheRunningOneFinish) {
    auto gate = std::make_shared<Gate>();
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        WorkerPool pool(1);
        pool.submit([gate, ran, finished] {
            gate->pass();
            ++*ran;
            *finished = true;
        });
        for (int i = 0; i < 5; ++i) pool.submit([ran] { ++*ran; });
        ASSERT_TRUE(gate->awaitArrivals(1));
        EXPECT_FALSE(pool.waitFor(std::chrono::milliseconds(10)));
        pool.abandon();
    }  // does not wait for the running task
    EXPECT_FALSE(*finished);
    gate->open();
    while (!*finished) std::this_thread::yield();
    EXPECT_EQ(*ran, 1) << "queued tasks were dropped";
}

TEST(WorkerPool, WaitForIsTrueOnceEveryTaskHasFinished) {
    WorkerPool pool(4);
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) pool.submit([&] { ++done; });
    EXPECT_TRUE(pool.waitFor(std::chrono::minutes(1)));
    EXPECT_EQ(done, 20);
}
