#include "retrieval/gpu_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/cancellation.h"
#include "core/error.h"
#include "gpu/http_gpu_backend.h"
#include "support/stand_in_model_server.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

void waitForStop() {
    while (!CancellationToken::currentIsCancelled()) std::this_thread::yield();
}

TEST(GPUMap, ParallelBelowOneFailsBeforeAnyCall) {
    for (const std::int64_t parallel : {0, -1}) {
        for (const std::size_t count : {0u, 3u}) {
            std::atomic<int> calls = 0;
            try {
                gpuMapIndexed(count, parallel, [&](std::size_t) {
                    ++calls;
                    return std::string("x");
                });
                FAIL() << "parallel " << parallel << " was accepted";
            } catch (const YeltoError& e) {
                EXPECT_EQ(e, YeltoError::usage("parallel은 1 이상이어야 합니다."));
            }
            EXPECT_EQ(calls, 0);
        }
    }
}

TEST(GPUMap, ResultsComeInInputOrderWhateverOrderCallsEnd) {
    // All three must be in flight at once to pass the latch; they then end in reverse order.
    std::latch started(3);
    std::atomic<int> finishedAfter = 2;
    const std::vector<std::string> items{"a", "", "c"};
    const auto texts = gpuMap(items, 3, [&](const std::string& item) {
        started.arrive_and_wait();
        const int mine = item == "a" ? 0 : item.empty() ? 1 : 2;
        while (finishedAfter.load() != mine) std::this_thread::yield();
        --finishedAfter;
        return item.empty() ? std::string() : item + "!";
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"a!", "", "c!"}));
    EXPECT_TRUE(gpuMapIndexed(0, 1, [](std::size_t) -> std::string { throw std::logic_error("called"); }).empty());
}

TEST(GPUMap, NeverRunsMoreThanParallelAndSlidesTheWindow) {
    const struct {
        std::int64_t parallel;
        std::size_t items;
        std::size_t mostThreads;
    } cases[] = {{1, 5, 1}, {3, 20, 3}, {8, 4, 4}, {10'000, 100, 64}};
    for (const auto& c : cases) {
        std::mutex lock;
        std::set<std::thread::id> threads;
        std::atomic<std::size_t> inFlight = 0, most = 0;
        std::vector<std::size_t> order;
        const auto texts = gpuMapIndexed(c.items, c.parallel, [&](std::size_t i) {
            const std::size_t now = ++inFlight;
            std::size_t seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            {
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
                order.push_back(i);
            }
            std::this_thread::yield();
            --inFlight;
            return std::to_string(i);
        });
        ASSERT_EQ(texts.size(), c.items);
        for (std::size_t i = 0; i < c.items; ++i) EXPECT_EQ(texts[i], std::to_string(i));
        EXPECT_LE(most.load(), std::min<std::size_t>(static_cast<std::size_t>(c.parallel), c.items));
        EXPECT_LE(threads.size(), c.mostThreads) << c.parallel;
        if (c.parallel == 1) {
            EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
        }
    }
}

TEST(GPUMap, OneAtATimeStopsAtTheFirstFailure) {
    std::vector<std::size_t> called;
    try {
        gpuMapIndexed(6, 1, [&](std::size_t i) {
            called.push_back(i);
            if (i == 2) throw YeltoError::failed("item 2");
            return std::string("ok");
        });
        FAIL() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e, YeltoError::failed("item 2"));
    }
    EXPECT_EQ(called, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(GPUMap, TheFirstFailureToEndWinsAndRunningCallsAreToldToStop) {
    // Item 1 fails at once; item 0 fails only once the map has told it to stop, so it ends
    // second; nothing after them starts.
    std::atomic<int> calls = 0;
    try {
        gpuMapIndexed(10, 2, [&](std::size_t i) -> std::string {
            ++calls;
            if (i == 1) throw YeltoError::failed("first to end");
            if (i == 0) {
                waitForStop();
                throw YeltoError::failed("second to end");
            }
            return "late";
        });
        FAIL() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e, YeltoError::failed("first to end"));
    }
    EXPECT_EQ(calls, 2);
}

TEST(GPUMap, TheCallersOwnCancelReachesTheCalls) {
    CancellationToken caller;
    const CancellationScope scope(&caller);
    try {
        gpuMapIndexed(2, 2, [&](std::size_t i) -> std::string {
            if (i == 0) caller.cancel();
            waitForStop();
            throw YeltoError::failed("stopped " + std::to_string(i));
        });
        FAIL() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_TRUE(e.message().starts_with("stopped ")) << e.message();
    }
    EXPECT_EQ(CancellationToken::current(), &caller);
}

// Over the model client: one failing call ends the exchanges still waiting on the server,
// which would otherwise hold the map for their whole time-out.
TEST(GPUMap, AFailedModelCallHangsUpTheOthers) {
    test::StandInModelServer server;
    server.handle("generate", [](const test::StandInRequest& request) {
        if (request.lastUserMessage().find("fail") != std::string::npos)
            return test::StandInReply::raw(500, "boom").after(200ms);
        return test::StandInReply::texts({"slow"}).after(600s);
    });
    const HTTPGPUBackend backend(server.url(), 900);
    const std::vector<std::string> items{"slow 1", "fail", "slow 2"};
    try {
        gpuMap(items, 3, [&](const std::string& item) {
            return backend.complete({ChatMessage::user(item)}, GenerateOptions("big", 8, 0, 1, false));
        });
        FAIL() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
        EXPECT_NE(e.message().find("500"), std::string::npos) << e.message();
    }
    EXPECT_TRUE(server.http().waitForHangUps(2, 60s));
    EXPECT_FALSE(backend.isCancelled());
}

}  // namespace
}  // namespace yelto
