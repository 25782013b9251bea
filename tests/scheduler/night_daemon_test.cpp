#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/files.h"
#include "core/store.h"
#include "scheduler/night_daemon.h"
#include "scheduler_test_support.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using test::ScriptedTool;

// A probe that reads the hour from the fake clock.
class ClockProbe final : public MachineProbe {
public:
    explicit ClockProbe(test::FakeClock& clock) : clock_(clock) {}
    MachineState state() const override {
        const auto since = clock_.now().time_since_epoch();
        const int hour = static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(since).count() % 24);
        return test::mainsState(hour);
    }

private:
    test::FakeClock& clock_;
};

struct DaemonFixture {
    test::TempDir dir;
    test::FakeClock clock{test::utcTime(14)};
    std::shared_ptr<RecurringStore> store = std::make_shared<RecurringStore>(dir.path());
    std::shared_ptr<ScriptedTool> tool = std::make_shared<ScriptedTool>("code_index", ScriptedTool::Answer::text,
                                                                       "파일 3개 색인");
    NightDaemon::Components parts{store, PartScheduler::create(std::make_shared<ClockProbe>(clock), {}, clock.clock()),
                             JobCatalog::standard(), {tool}};
};

TEST(NightDaemon, NowJobStartsInTheFirstPass) {
    DaemonFixture f;
    f.store->add("code_index", {}, RunWindow::now, 24);
    NightDaemon::run(f.parts, std::chrono::seconds(300), 1);
    f.parts.scheduler->waitUntilIdle(5);
    EXPECT_EQ(f.tool->calls.load(), 1);
    const RecurringJob job = f.store->all().at(0);
    EXPECT_EQ(job.lastResult, "파일 3개 색인");
    // The work records its end on its own thread while the loop sleeps on: either side of the sleep.
    ASSERT_TRUE(job.lastRun);
    EXPECT_TRUE(*job.lastRun == ReferenceDate::seconds(test::utcTime(14)) ||
                *job.lastRun == ReferenceDate::seconds(test::utcTime(14, 5)))
        << *job.lastRun;
}

TEST(NightDaemon, NightJobWaitsAsOneJobUntilOneOClock) {
    DaemonFixture f;
    f.store->add("code_index", {}, RunWindow::night, 24);
    // Pumps at 14:05 to 00:55: 131 passes of five minutes.
    NightDaemon::run(f.parts, std::chrono::seconds(300), 131);
    std::vector<JobInfo> jobs = f.parts.scheduler->list();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].status, "waiting");
    EXPECT_EQ(jobs[0].note, "밤 시간(1~6시)이 아닙니다");
    EXPECT_EQ(f.tool->calls.load(), 0);
    NightDaemon::run(f.parts, std::chrono::seconds(300), 1);
    f.parts.scheduler->waitUntilIdle(5);
    jobs = f.parts.scheduler->list();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].status, "done");
    EXPECT_EQ(f.tool->calls.load(), 1);
}

TEST(NightDaemon, WeeksOfFailingJobsHoldABoundedTable) {
    DaemonFixture f;
    auto broken = std::make_shared<ScriptedTool>("garden_scan", ScriptedTool::Answer::thrown, "실패");
    f.parts.tools = {broken};
    f.store->add("garden", {}, RunWindow::now, 24);
    f.store->add("garden", {}, RunWindow::now, 24);
    for (int pass = 0; pass < 10000; ++pass) {
        NightDaemon::run(f.parts, std::chrono::seconds(300), 1);
        f.parts.scheduler->waitUntilIdle(5);
    }
    EXPECT_LE(f.parts.scheduler->list().size(), PartScheduler::kEndedJobsKept);
    EXPECT_EQ(broken->calls.load(), 20000);
}

// An executable at dir/name/yelto, for systemd to find.
std::string program(const test::TempDir& dir, const std::string& name) {
    const std::string folder = dir.path() + "/" + name;
    fs::create_directories(folder);
    const std::string path = folder + "/yelto";
    dir.write(name + "/yelto", "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(SystemdUnit, GoldenTextsPassSystemdVerify) {
    const std::string expected =
        "[Unit]\nDescription=Yelto overnight job daemon\n\n[Service]\nExecStart=\"/usr/local/bin/yelto\" daemon\n"
        "Environment=\"YELTO_DATA_DIR=/home/u/.local/share/yelto\"\nRestart=always\nRestartSec=10\nNice=10\n"
        "CPUSchedulingPolicy=batch\nIOSchedulingClass=idle\n\n[Install]\nWantedBy=default.target\n";
    EXPECT_EQ(NightDaemon::systemdUnit("/usr/local/bin/yelto", "/home/u/.local/share/yelto"), expected);

    struct Case {
        const char* folder;
        const char* data;
        const char* execLine;
        const char* environmentLine;
    };
    const Case cases[] = {
        {"plain", "/d/plain", "ExecStart=\"{P}\" daemon", "Environment=\"YELTO_DATA_DIR=/d/plain\""},
        {"with space", "/d/a b", "ExecStart=\"{P}\" daemon", "Environment=\"YELTO_DATA_DIR=/d/a b\""},
        {"per%cent", "/d/100%", "ExecStart=\"{P%}\" daemon", "Environment=\"YELTO_DATA_DIR=/d/100%%\""},
        {"dollar$HOME", "/d/$HOME\"q\\b", "ExecStart=\"{P}\" daemon",
         "Environment=\"YELTO_DATA_DIR=/d/$HOME\\\"q\\\\b\""},
    };
    const bool haveVerify = fs::exists("/usr/bin/systemd-analyze");
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string path = program(dir, c.folder);
        const std::optional<std::string> unit = NightDaemon::systemdUnit(path, c.data);
        ASSERT_TRUE(unit) << c.folder;
        std::string escaped;
        for (const char ch : path) escaped += ch == '%' ? std::string("%%") : std::string(1, ch);
        std::string exec = c.execLine;
        exec.replace(exec.find('{'), exec.find('}') - exec.find('{') + 1, escaped);
        EXPECT_NE(unit->find("\n" + exec + "\n"), std::string::npos) << *unit;
        EXPECT_NE(unit->find(std::string("\n") + c.environmentLine + "\n"), std::string::npos) << *unit;
        if (!haveVerify) continue;
        dir.write("yelto-daemon.service", *unit);
        const test::ProcessOutput verified =
            test::runProcess({"/usr/bin/systemd-analyze", "verify", dir.file("yelto-daemon.service")});
        EXPECT_EQ(verified.status, 0) << c.folder << ": " << verified.err;
        EXPECT_EQ(verified.err, "") << c.folder;
    }
    if (!haveVerify) GTEST_SKIP() << "systemd-analyze is not installed";
}

TEST(SystemdUnit, RefusesPathsSystemdCannotStart) {
    for (const char* path : {"/a\"b/yelto", "/a'b/yelto", "/a\\b/yelto", "/a\nb/yelto", "/a\tb", "relative/yelto",
                             "", "/a\x7f", "/bad\xff"}) {
        EXPECT_FALSE(NightDaemon::acceptsProgramPath(path)) << path;
        EXPECT_EQ(NightDaemon::systemdUnit(path, "/d"), std::nullopt) << path;
    }
    EXPECT_TRUE(NightDaemon::acceptsProgramPath("/opt/my $tools/100%/yelto"));
    const std::optional<std::string> unit = NightDaemon::systemdUnit("/usr/bin/yelto", "/d/line\nfeed");
    ASSERT_TRUE(unit);
    EXPECT_NE(unit->find("Environment=\"YELTO_DATA_DIR=/d/line\\nfeed\"\n"), std::string::npos);
}

TEST(SystemdUnit, UserManagerTakesTheUnitWhereOneAnswers) {
    if (!fs::exists("/usr/bin/systemctl"))
        GTEST_SKIP() << "no systemctl here";
    const test::ProcessOutput probe = test::runProcess({"/usr/bin/systemctl", "--user", "is-system-running"});
    if (probe.out.empty() || probe.out.find("offline") != std::string::npos)
        GTEST_SKIP() << "no systemd user manager answers here (as in CI containers)";
    test::TempDir dir;
    const std::optional<std::string> unit = NightDaemon::systemdUnit(program(dir, "bin"), dir.path());
    ASSERT_TRUE(unit);
    dir.write("yelto-daemon.service", *unit);
    const test::ProcessOutput verified =
        test::runProcess({"/usr/bin/systemd-analyze", "--user", "verify", dir.file("yelto-daemon.service")});
    EXPECT_EQ(verified.status, 0) << verified.err;
}

}  // namespace
}  // namespace yelto
