#include "core/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <fstream>
#include <string>
#include <thread>

#include "core/cancellation.h"
#include "core/scoped_env.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

ProcessResult sh(const std::string& script, ProcessOptions options = {}) {
    return Process::run({"/bin/sh", "-c", script}, options);
}

TEST(Process, PassesArgumentsVerbatimAndReportsStatusAndBothStreams) {
    const ProcessResult r = Process::run({"/bin/sh", "-c", "printf '%s|' \"$@\"; printf err >&2; exit 3", "sh",
                                          "a b", "$HOME", "; rm -rf /", "*"});
    EXPECT_EQ(r.out, "a b|$HOME|; rm -rf /|*|");
    EXPECT_EQ(r.err, "err");
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.succeeded());
}

TEST(Process, WritesInputWhileDrainingLargeOutput) {
    ProcessOptions options;
    options.input = std::string(3u << 20, 'x');  // larger than any pipe buffer, both ways
    const ProcessResult r = Process::run({"cat"}, options);
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.out.size(), options.input.size());
    EXPECT_EQ(r.out, options.input);
}

TEST(Process, InputIgnoredByTheChildDoesNotKillTheCaller) {
    ProcessOptions options;
    options.input = std::string(1u << 20, 'y');
    const ProcessResult r = sh("exec 0<&-; echo done", options);
    EXPECT_EQ(r.out, "done\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Process, TimeoutKillsTheWholeGroup) {
    ProcessOptions options;
    options.timeout = 300ms;
    const ProcessResult r = sh("sleep 30 & echo $!; wait", options);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
    const pid_t background = std::stoi(r.out);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        // A zombie waiting for its reaper counts as gone.
        std::ifstream stat("/proc/" + std::to_string(background) + "/stat");
        std::string pid, name, state;
        gone = !(stat >> pid >> name >> state) || state == "Z";
        if (!gone) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(gone) << "the background sleep outlived the timeout";
}

TEST(Process, OutputCapStopsARunawayChild) {
    ProcessOptions options;
    options.outputCap = 1000;
    const ProcessResult r = Process::run({"yes"}, options);
    EXPECT_TRUE(r.outputCapped);
    EXPECT_EQ(r.out.size(), 1000u);
    EXPECT_FALSE(r.succeeded());
}

TEST(Process, WithoutCaptureABackgroundHelperDoesNotHoldTheCall) {
    ProcessOptions options;
    options.captureOutput = false;
    options.timeout = 2s;
    const ProcessResult r = sh("sleep 5 & exit 0", options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
}

TEST(Process, DropPastCapReadsOnAndKeepsTheChildsStatus) {
    ProcessOptions options;
    options.outputCap = 1000;
    options.dropPastCap = true;
    const ProcessResult r = sh("head -c 3000000 /dev/zero | tr '\\0' x; echo tail >&2; exit 4", options);
    EXPECT_FALSE(r.outputCapped);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, std::string(1000, 'x'));
    EXPECT_EQ(r.err, "tail\n");
}

TEST(Process, ReturnOnExitLeavesABackgroundWriterBehind) {
    ProcessOptions options;
    options.returnOnExit = true;
    options.timeout = 120s;
    // The background sleep keeps both pipes open; the call must still end with the shell.
    const ProcessResult r = sh("sleep 100 & echo $!; echo done >&2; exit 5", options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "done\n");
    ASSERT_FALSE(r.out.empty());
    const pid_t background = static_cast<pid_t>(std::stol(r.out));
    EXPECT_EQ(::kill(background, SIGKILL), 0) << "the background child was killed or awaited";
}

TEST(Process, ReturnOnExitStillHonoursTheTimeout) {
    ProcessOptions options;
    options.returnOnExit = true;
    options.timeout = 200ms;
    const ProcessResult r = sh("exec sleep 100", options);
    EXPECT_TRUE(r.timedOut);
}

TEST(Process, ChildStartsWithDefaultSignals) {
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &old);
    const ProcessResult r = sh("kill -INT $$; echo survived");
    ::sigaction(SIGINT, &old, nullptr);
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_EQ(r.out, "");
}

TEST(Process, EnvironmentChangesAndWorkingDirectory) {
    test::ScopedEnv env;
    env.set("YELTO_PROCESS_KEEP", "kept");
    env.set("YELTO_PROCESS_GONE", "set");
    ProcessOptions options;
    options.environment = {{"YELTO_PROCESS_NEW", "new"}, {"YELTO_PROCESS_GONE", std::nullopt}};
    options.workingDirectory = "/";
    const ProcessResult r =
        sh("echo \"$YELTO_PROCESS_KEEP-$YELTO_PROCESS_NEW-${YELTO_PROCESS_GONE:-unset}-$(pwd)\"", options);
    EXPECT_EQ(r.out, "kept-new-unset-/\n");
}

// A shell that leaves a background sleep in its group, writes that sleep's pid to a file and
// waits for it.
struct GroupWithBackground {
    test::TempDir dir;
    std::string pidFile = dir.file("pid");
    std::vector<std::string> argv = {"/bin/sh", "-c", "sleep 30 & echo $! > \"$0\"; echo started; wait", pidFile};

    pid_t awaitBackground() const { return static_cast<pid_t>(std::stol(test::awaitLine(pidFile, 30s))); }
};

TEST(Process, CancellingTheCallKillsTheWholeGroup) {
    struct Case {
        const char* name;
        std::function<void(ProcessOptions&)> set;
    };
    const std::vector<Case> cases = {
        {"captured", [](ProcessOptions&) {}},
        {"not captured", [](ProcessOptions& o) { o.captureOutput = false; }},
        {"return on exit", [](ProcessOptions& o) { o.returnOnExit = true; }},
        {"streamed", [](ProcessOptions& o) { o.onOutput = [](std::string_view) {}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroupWithBackground group;
        ProcessOptions options;
        options.timeout = 120s;
        c.set(options);
        CancellationToken token;
        ProcessResult result;
        std::thread runner([&] {
            const CancellationScope scope(&token);
            result = Process::run(group.argv, options);
        });
        const pid_t background = group.awaitBackground();
        token.cancel();
        runner.join();
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(result.succeeded());
        EXPECT_TRUE(test::processGone(background, 10s)) << "the background sleep outlived the cancellation";
    }
}

TEST(Process, AnAlreadyCancelledCallStartsNothingThatLasts) {
    CancellationToken token;
    token.cancel();
    const CancellationScope scope(&token);
    ProcessOptions options;
    options.timeout = 120s;
    const ProcessResult r = Process::run({"sleep", "30"}, options);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.status, 128 + SIGKILL);
}

TEST(Process, WithoutACallOrAfterItFinishedNothingIsKilled) {
    CancellationToken token;
    {
        const CancellationScope scope(&token);
        EXPECT_TRUE(sh("exit 0").succeeded());
    }
    token.cancel();  // the registration went with the run
    const ProcessResult r = sh("echo ok");
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_FALSE(r.cancelled);
}

TEST(Process, AnExceptionFromTheOutputHandlerLeavesNoChildBehind) {
    const GroupWithBackground group;
    ProcessOptions options;
    options.timeout = 120s;
    options.onOutput = [](std::string_view) { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(Process::run(group.argv, options), std::runtime_error);
    EXPECT_TRUE(test::processGone(group.awaitBackground(), 10s)) << "the group outlived the failed run";
}

TEST(ProcessDeathTest, KillEveryGroupEndsRunningAndLaterChildren) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const GroupWithBackground group;
            ProcessOptions options;
            options.timeout = 120s;
            ProcessResult running;
            std::thread runner([&] { running = Process::run(group.argv, options); });
            const pid_t background = group.awaitBackground();
            Process::killEveryGroup();
            runner.join();
            const bool gone = test::processGone(background, 10s);
            const ProcessResult later = Process::run({"sleep", "30"}, options);
            std::_Exit(gone && running.status == 128 + SIGKILL && later.status == 128 + SIGKILL ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Process, MissingProgramIsAStartError) {
    EXPECT_THROW(Process::run({"yelto-no-such-program-x"}), ProcessStartError);
    EXPECT_THROW(Process::run({"/no/such/program"}), ProcessStartError);
    EXPECT_FALSE(Process::available("yelto-no-such-program-x"));
    EXPECT_TRUE(Process::available("sh"));
}

}  // namespace
}  // namespace yelto

namespace yelto {
namespace {

// A child that answers each line read on descriptor 3 on descriptor 4, upper-cased.
constexpr const char* kEcho = "while read -r line <&3; do printf '%s\\n' \"$line\" | tr a-z A-Z >&4; done";

TEST(ProcessConversation, TalksOverDescriptorsThreeAndFour) {
    std::string heard;
    int steps = 0;
    ProcessOptions options;
    options.timeout = 20s;
    options.conversation = ProcessConversation{
        .step = [&](std::string_view received, std::string& send) {
            ++steps;
            if (steps == 1) send += "one\ntwo\n";
            heard += received;
            return heard != "ONE\nTWO\n";
        },
        .tick = 10ms,
    };
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult r = sh(std::string(kEcho) + "; echo done", options);
    EXPECT_EQ(heard, "ONE\nTWO\n");
    // Ended by the conversation: the child, still reading, was killed with its group.
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ProcessConversation, TicksWhileQuietAndEndsWhenTheChildCloses) {
    int ticks = 0;
    ProcessOptions options;
    options.timeout = 20s;
    options.conversation = ProcessConversation{
        .step = [&](std::string_view received, std::string&) {
            if (received.empty()) ++ticks;
            return true;
        },
        .tick = 10ms,
    };
    // Descriptor 4 closes after a pause; descriptors above 4 are not passed on.
    const ProcessResult r = sh("sleep 0.3; exec 4>&-; [ -e /proc/self/fd/5 ] && echo five; sleep 5", options);
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace yelto
