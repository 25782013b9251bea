#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/error.h"
#include "scheduler/part_scheduler.h"
#include "scheduler_test_support.h"

namespace yelto {
namespace {

using test::Latch;
using test::SettableProbe;

struct Fixture {
    std::shared_ptr<SettableProbe> probe = std::make_shared<SettableProbe>(test::mainsState());
    std::shared_ptr<PartScheduler> scheduler;
    explicit Fixture(SchedulerPolicy policy = {}) : scheduler(PartScheduler::create(probe, std::move(policy))) {}
    std::string status(const std::string& id) const { return scheduler->job(id)->status; }
};

// Waits (in real time, at most about 5 s) until the condition holds.
template <class F>
bool eventually(F&& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

TEST(PartScheduler, NoUnitsMeansCPUAndIdsAreFresh) {
    Fixture f;
    Latch latch;
    const std::string id = f.scheduler->submit("a", {}, RunWindow::now, 0, latch.work());
    EXPECT_EQ(id.size(), 10u);
    EXPECT_EQ(id.rfind("j-", 0), 0u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos);
    const JobInfo job = *f.scheduler->job(id);
    EXPECT_EQ(job.units, std::vector<ComputeUnit>{ComputeUnit::cpu});
    EXPECT_EQ(job.status, "running");
    EXPECT_EQ(job.unit, ComputeUnit::cpu);
    EXPECT_EQ(f.scheduler->usage().at(ComputeUnit::cpu), 1);
    latch.release();
    f.scheduler->waitUntilIdle(5);
    EXPECT_EQ(f.status(id), "done");
    EXPECT_EQ(f.scheduler->usage().at(ComputeUnit::cpu), 0);
}

TEST(PartScheduler, SecondGPUJobWaitsThenStartsWhenTheFirstEnds) {
    Fixture f;
    Latch first, second;
    const std::string a = f.scheduler->submit("a", {ComputeUnit::gpu}, RunWindow::now, 0, first.work());
    const std::string b = f.scheduler->submit("b", {ComputeUnit::gpu}, RunWindow::now, 0, second.work());
    EXPECT_EQ(f.status(a), "running");
    EXPECT_EQ(f.status(b), "waiting");
    EXPECT_EQ(f.scheduler->job(b)->note, "빈 부품이 없습니다 (gpu)");
    first.release();
    EXPECT_TRUE(eventually([&] { return f.status(b) == "running"; }));
    EXPECT_EQ(f.status(a), "done");
    EXPECT_EQ(f.status(b), "running");
    EXPECT_EQ(f.scheduler->job(b)->note, std::nullopt);
    second.release();
    f.scheduler->waitUntilIdle(5);
}

TEST(PartScheduler, HigherPriorityTakesTheFreedSlot) {
    Fixture f;
    Latch busy, low, high;
    const std::string holder = f.scheduler->submit("holder", {ComputeUnit::gpu}, RunWindow::now, 0, busy.work());
    const std::string early = f.scheduler->submit("low", {ComputeUnit::gpu}, RunWindow::now, 0, low.work());
    const std::string late = f.scheduler->submit("high", {ComputeUnit::gpu}, RunWindow::now, 5, high.work());
    busy.release();
    EXPECT_TRUE(eventually([&] { return f.status(holder) == "done" && f.status(late) == "running"; }));
    EXPECT_EQ(f.status(early), "waiting");
    high.release();
    EXPECT_TRUE(eventually([&] { return f.status(early) == "running"; }));
    low.release();
    f.scheduler->waitUntilIdle(5);
}

TEST(PartScheduler, UnitsInPreferenceOrderAndSlotCounts) {
    Fixture f;
    Latch latch;
    f.scheduler->submit("a1", {ComputeUnit::ane}, RunWindow::now, 0, latch.work());
    f.scheduler->submit("a2", {ComputeUnit::ane}, RunWindow::now, 0, latch.work());
    const std::string both = f.scheduler->submit("both", {ComputeUnit::ane, ComputeUnit::gpu}, RunWindow::now, 0,
                                                 latch.work());
    EXPECT_EQ(f.scheduler->job(both)->unit, ComputeUnit::gpu);
    latch.release();
    f.scheduler->waitUntilIdle(5);

    SchedulerPolicy policy;
    policy.slots = {{ComputeUnit::gpu, 0}};  // cpu left out: one slot
    Fixture g(policy);
    Latch held;
    const std::string never = g.scheduler->submit("gpu", {ComputeUnit::gpu}, RunWindow::now, 0, held.work());
    const std::string one = g.scheduler->submit("cpu1", {ComputeUnit::cpu}, RunWindow::now, 0, held.work());
    const std::string two = g.scheduler->submit("cpu2", {ComputeUnit::cpu}, RunWindow::now, 0, held.work());
    EXPECT_EQ(g.status(never), "waiting");
    EXPECT_EQ(g.status(one), "running");
    EXPECT_EQ(g.status(two), "waiting");
    EXPECT_TRUE(g.scheduler->cancel(never));
    EXPECT_TRUE(g.scheduler->cancel(two));
    held.release();
    g.scheduler->waitUntilIdle(5);
}

TEST(PartScheduler, IdleJobWaitsForTheUserToLeave) {
    Fixture f;
    const std::string id = f.scheduler->submit("idle", {ComputeUnit::cpu}, RunWindow::idle, 0,
                                               [](ComputeUnit) { return std::string(); });
    EXPECT_EQ(f.status(id), "waiting");
    EXPECT_EQ(f.scheduler->job(id)->note, "사용자가 컴퓨터를 쓰는 중입니다");
    f.scheduler->pump();
    EXPECT_EQ(f.status(id), "waiting");
    f.probe->set(test::mainsState(14, 301));
    f.scheduler->pump();
    f.scheduler->waitUntilIdle(5);
    EXPECT_EQ(f.status(id), "done");
    EXPECT_EQ(f.scheduler->job(id)->note, std::nullopt);  // empty result: no note
}

TEST(PartScheduler, OutcomesBecomeNotes) {
    Fixture f;
    const std::string longText(1000, 'x');
    const std::string done =
        f.scheduler->submit("long", {}, RunWindow::now, 0, [&](ComputeUnit) { return longText; });
    const std::string failed = f.scheduler->submit("bad", {}, RunWindow::now, 0, [](ComputeUnit) -> std::string {
        throw YeltoError::failed("디스크가 가득 찼습니다");
    });
    f.scheduler->waitUntilIdle(5);
    EXPECT_EQ(f.status(done), "done");
    EXPECT_EQ(f.scheduler->job(done)->note, std::string(300, 'x'));
    EXPECT_EQ(f.status(failed), "failed");
    EXPECT_EQ(f.scheduler->job(failed)->note, "디스크가 가득 찼습니다");
    EXPECT_TRUE(f.scheduler->job(failed)->finished.has_value());
}

TEST(PartScheduler, CancelOnlyWhatHasNotStarted) {
    Fixture f;
    Latch latch;
    const std::string running = f.scheduler->submit("r", {ComputeUnit::gpu}, RunWindow::now, 0, latch.work());
    const std::string waiting = f.scheduler->submit("w", {ComputeUnit::gpu}, RunWindow::now, 0, latch.work());
    EXPECT_FALSE(f.scheduler->cancel(running));
    EXPECT_EQ(f.status(running), "running");
    EXPECT_TRUE(f.scheduler->cancel(waiting));
    EXPECT_FALSE(f.scheduler->cancel(waiting));
    EXPECT_FALSE(f.scheduler->cancel("j-00000000"));
    EXPECT_EQ(f.status(waiting), "cancelled");
    latch.release();
    f.scheduler->waitUntilIdle(5);
    EXPECT_EQ(f.status(waiting), "cancelled");  // the freed slot does not revive it
    ASSERT_EQ(f.scheduler->list().size(), 2u);
    EXPECT_EQ(f.scheduler->list()[0].id, running);
}

TEST(PartScheduler, WaitUntilIdleReturnsAtOnceOrAfterTheTimeout) {
    Fixture f;
    const auto start = std::chrono::steady_clock::now();
    f.scheduler->waitUntilIdle(10);
    f.scheduler->waitUntilIdle(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    Latch latch;
    f.scheduler->submit("hold", {}, RunWindow::now, 0, latch.work());
    f.scheduler->waitUntilIdle(0.05);
    EXPECT_EQ(f.scheduler->list()[0].status, "running");
    latch.release();
    f.scheduler->waitUntilIdle(5);
}

TEST(PartScheduler, ReleasedSchedulerDropsTheOutcome) {
    auto probe = std::make_shared<SettableProbe>(test::mainsState());
    auto latch = std::make_shared<Latch>();
    std::weak_ptr<PartScheduler> gone;
    {
        auto scheduler = PartScheduler::create(probe);
        scheduler->submit("orphan", {}, RunWindow::now, 0, latch->work());
        gone = scheduler;
    }
    EXPECT_TRUE(gone.expired());
    latch->release();  // the work ends with nobody to tell
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(PartScheduler, KeepsOnlyTheNewestEndedJobs) {
    Fixture f;
    std::string last;
    for (int i = 0; i < 400; ++i)
        last = f.scheduler->submit("fail " + std::to_string(i), {}, RunWindow::now, 0,
                                   [](ComputeUnit) -> std::string { throw YeltoError::failed("no"); });
    f.scheduler->waitUntilIdle(10);
    EXPECT_LE(f.scheduler->list().size(), PartScheduler::kEndedJobsKept);
    EXPECT_TRUE(f.scheduler->job(last).has_value());
}

}  // namespace
}  // namespace yelto
