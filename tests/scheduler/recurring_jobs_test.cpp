#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "core/error.h"
#include "core/json.h"
#include "core/store.h"
#include "scheduler/recurring_jobs.h"
#include "scheduler_test_support.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using test::ScriptedTool;

std::string jobsFile(const test::TempDir& dir) { return dir.path() + "/scheduler/jobs.json"; }

std::vector<std::string> badCopies(const test::TempDir& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path() + "/scheduler"))
        if (entry.path().filename().string().rfind("jobs.json.bad-", 0) == 0) out.push_back(entry.path());
    return out;
}

TEST(RecurringJob, DueOneMinuteShortOfThePeriod) {
    RecurringJob job{"r-abcdef", "garden", {}, RunWindow::night, 24, std::nullopt, std::nullopt};
    EXPECT_TRUE(job.isDue(test::utcTime(1)));
    job.lastRun = ReferenceDate::seconds(test::utcTime(2));
    const auto nextDay = test::utcTime(2) + std::chrono::hours(24);
    EXPECT_FALSE(job.isDue(nextDay - std::chrono::minutes(2)));
    EXPECT_FALSE(job.isDue(nextDay - std::chrono::seconds(61)));
    EXPECT_TRUE(job.isDue(nextDay - std::chrono::minutes(1)));
}

TEST(RecurringStore, FileFormIsCompactEscapedAndPrivate) {
    test::TempDir dir;
    RecurringStore store(dir.path());
    const RecurringJob added = store.add("garden", {{"root", JSONValue("~/notes/a")}, {"n", JSONValue(3)}},
                                         RunWindow::idle, 0.1);
    EXPECT_EQ(added.everyHours, 0.25);
    EXPECT_EQ(added.id.size(), 8u);
    EXPECT_EQ(added.id.rfind("r-", 0), 0u);
    EXPECT_EQ(added.id.find_first_not_of("0123456789abcdef", 2), std::string::npos);
    EXPECT_EQ(test::readFile(jobsFile(dir)),
              "[{\"arguments\":{\"n\":3,\"root\":\"~\\/notes\\/a\"},\"everyHours\":0.25,\"id\":\"" + added.id +
                  "\",\"kind\":\"garden\",\"window\":\"idle\"}]");
    struct stat info {};
    ASSERT_EQ(::stat(jobsFile(dir).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 100));
    store.markRun(added.id, at, std::string(400, 'y'));
    const RecurringJob marked = store.all().at(0);
    EXPECT_EQ(marked.lastRun, 100.0);
    EXPECT_EQ(marked.lastResult, std::string(300, 'y'));
    EXPECT_NE(test::readFile(jobsFile(dir)).find("\"lastRun\":100"), std::string::npos);
}

TEST(RecurringStore, StrictDecodingMovesABadFileAside) {
    const char* undecodable[] = {
        "[{\"id\":\"r-1\",\"kind\":\"garden\",\"arguments\":{},\"window\":\"evening\",\"everyHours\":24}]",
        "[{\"id\":\"r-1\",\"kind\":\"garden\",\"arguments\":[],\"window\":\"now\",\"everyHours\":24}]",
        "[{\"id\":\"r-1\",\"kind\":\"garden\",\"arguments\":{},\"window\":\"now\"}]",
        "[{\"id\":\"r-1\",\"kind\":\"garden\",\"arguments\":{},\"window\":\"now\",\"everyHours\":24,\"lastRun\":\"x\"}]",
        "{\"id\":\"r-1\"}",
        "[1]",
        "not json",
    };
    for (const char* text : undecodable) {
        test::TempDir dir;
        fs::create_directories(dir.path() + "/scheduler");
        dir.write("scheduler/jobs.json", text);
        RecurringStore store(dir.path());
        EXPECT_TRUE(store.due(test::utcTime(3)).empty()) << text;
        store.add("garden", {}, RunWindow::now, 24);
        const auto copies = badCopies(dir);
        ASSERT_EQ(copies.size(), 1u) << text;
        EXPECT_EQ(test::readFile(copies[0]), text);
        EXPECT_EQ(store.all().size(), 1u);
    }
    test::TempDir dir;
    fs::create_directories(dir.path() + "/scheduler");
    dir.write("scheduler/jobs.json",
              "[{\"id\":\"r-1\",\"kind\":\"garden\",\"arguments\":{},\"window\":\"now\",\"everyHours\":24,"
              "\"lastRun\":null,\"lastResult\":null}]");
    EXPECT_EQ(RecurringStore(dir.path()).all().size(), 1u);
    test::TempDir empty;
    EXPECT_TRUE(RecurringStore(empty.path()).due(test::utcTime(3)).empty());
}

TEST(RecurringStore, RemoveRewritesAndArgumentsAreCapped) {
    test::TempDir dir;
    RecurringStore store(dir.path());
    const RecurringJob job = store.add("judge", {}, RunWindow::night, 24);
    EXPECT_FALSE(store.remove("r-000000"));
    EXPECT_EQ(store.all().size(), 1u);
    EXPECT_TRUE(store.remove(job.id));
    EXPECT_EQ(test::readFile(jobsFile(dir)), "[]");
    try {
        store.add("garden", {{"root", JSONValue(std::string(70 * 1024, 'a'))}}, RunWindow::night, 24);
        FAIL() << "accepted";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
        EXPECT_EQ(error.message(), "arguments는 64KiB 이하여야 합니다.");
    }
    EXPECT_EQ(test::readFile(jobsFile(dir)), "[]");
}

// Two processes adding through their own stores, and a third recording runs, keep every job.
TEST(RecurringStore, ProcessesSharingTheFileLoseNothing) {
    test::TempDir dir;
    constexpr int kEach = 25;
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        if (child == 0) {
            RecurringStore store(dir.path());
            for (int i = 0; i < kEach; ++i) {
                const RecurringJob job = store.add("garden", {}, RunWindow::now, 24);
                store.markRun(job.id, test::utcTime(3), "ok");
            }
            ::_exit(0);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<RecurringJob> jobs = RecurringStore(dir.path()).all();
    EXPECT_EQ(jobs.size(), 2u * kEach);
    for (const RecurringJob& job : jobs) EXPECT_EQ(job.lastResult, "ok") << job.id;
    EXPECT_TRUE(badCopies(dir).empty());
}

struct RunFixture {
    test::TempDir dir;
    std::shared_ptr<RecurringStore> store = std::make_shared<RecurringStore>(dir.path());
    std::shared_ptr<test::SettableProbe> probe = std::make_shared<test::SettableProbe>(test::mainsState());
    std::shared_ptr<PartScheduler> scheduler = PartScheduler::create(probe);
};

TEST(RunDueJobs, HandsOverKnownKindsAndMarksUnknownOnes) {
    RunFixture f;
    auto garden = std::make_shared<ScriptedTool>("garden_scan", ScriptedTool::Answer::errorResult, "볼트가 없습니다");
    auto judge = std::make_shared<ScriptedTool>("eval_score", ScriptedTool::Answer::text, "점수 0.9");
    const ToolList tools = {garden, judge};
    const RecurringJob a = f.store->add("garden", {}, RunWindow::night, 24);
    const RecurringJob b = f.store->add("judge", {}, RunWindow::night, 24);
    const RecurringJob c = f.store->add("code_index", {}, RunWindow::now, 24);
    EXPECT_EQ(runDueJobs(f.store, *f.scheduler, JobCatalog::standard(), tools, test::utcTime(14)), 2);
    const std::vector<JobInfo> jobs = f.scheduler->list();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].name, "garden " + a.id);
    EXPECT_EQ(jobs[0].units, (std::vector<ComputeUnit>{ComputeUnit::ane, ComputeUnit::cpu}));
    EXPECT_EQ(jobs[1].name, "judge " + b.id);
    EXPECT_EQ(jobs[1].priority, -1);
    EXPECT_EQ(jobs[0].note, "밤 시간(1~6시)이 아닙니다");
    const RecurringJob unknown = f.store->all().at(2);
    EXPECT_EQ(unknown.id, c.id);
    EXPECT_EQ(unknown.lastResult, "모르는 작업 종류이거나 도구가 없습니다: code_index");
    EXPECT_EQ(unknown.lastRun, ReferenceDate::seconds(test::utcTime(14)));

    // At night: an error result still counts as a run.
    f.probe->set(test::mainsState(2));
    f.scheduler->pump();
    f.scheduler->waitUntilIdle(5);
    EXPECT_EQ(f.scheduler->list()[0].status, "done");
    EXPECT_EQ(f.scheduler->list()[0].note, "볼트가 없습니다");
    EXPECT_EQ(f.store->all().at(0).lastResult, "볼트가 없습니다");
    EXPECT_EQ(f.store->all().at(1).lastResult, "점수 0.9");
    EXPECT_TRUE(f.store->due(test::utcTime(15)).empty());
}

TEST(RunDueJobs, AJobStillWaitingIsNotHandedOverAgain) {
    RunFixture f;
    auto garden = std::make_shared<ScriptedTool>("garden_scan", ScriptedTool::Answer::text);
    f.store->add("garden", {}, RunWindow::night, 24);
    for (int pass = 0; pass < 130; ++pass)
        EXPECT_EQ(runDueJobs(f.store, *f.scheduler, JobCatalog::standard(), {garden}, test::utcTime(14)),
                  pass == 0 ? 1 : 0);
    EXPECT_EQ(f.scheduler->list().size(), 1u);
    f.probe->set(test::mainsState(1));
    f.scheduler->pump();
    f.scheduler->waitUntilIdle(5);
    EXPECT_EQ(garden->calls.load(), 1);
}

TEST(RunDueJobs, FailedWorkRecordsNothingAndComesBack) {
    RunFixture f;
    auto garden = std::make_shared<ScriptedTool>("garden_scan", ScriptedTool::Answer::thrown, "깨졌습니다");
    f.store->add("garden", {}, RunWindow::now, 24);
    EXPECT_EQ(runDueJobs(f.store, *f.scheduler, JobCatalog::standard(), {garden}, test::utcTime(14)), 1);
    f.scheduler->waitUntilIdle(5);
    EXPECT_EQ(f.scheduler->list()[0].status, "failed");
    EXPECT_EQ(f.store->all()[0].lastRun, std::nullopt);
    EXPECT_EQ(runDueJobs(f.store, *f.scheduler, JobCatalog::standard(), {garden}, test::utcTime(14)), 1);
    f.scheduler->waitUntilIdle(5);
}

TEST(RunDueJobs, StoredArgumentsMeetTheToolsSchema) {
    RunFixture f;
    auto garden = std::make_shared<ScriptedTool>("garden_scan", ScriptedTool::Answer::text);
    f.store->add("garden", {{"root", JSONValue(5)}}, RunWindow::now, 24);
    runDueJobs(f.store, *f.scheduler, JobCatalog::standard(), {garden}, test::utcTime(14));
    f.scheduler->waitUntilIdle(5);
    EXPECT_EQ(garden->calls.load(), 0);
    EXPECT_EQ(f.scheduler->list()[0].status, "failed");
    EXPECT_EQ(f.scheduler->list()[0].note, "root는 문자열이어야 합니다.");
}

}  // namespace
}  // namespace yelto
