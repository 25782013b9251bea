#include "core/git.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "core/scoped_env.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

// A folder whose "git" is the given shell script, first on PATH for the test.
class FakeGit {
public:
    explicit FakeGit(const std::string& script) {
        const std::string path = dir_.write("git", "#!/bin/sh\n" + script + "\n");
        ::chmod(path.c_str(), 0755);
        env_.set("PATH", dir_.path() + ":/usr/bin:/bin");
    }

private:
    test::TempDir dir_;
    test::ScopedEnv env_;
};

TEST(Git, ArgvCarriesTheFixedFlagsBeforeTheRepository) {
    EXPECT_EQ(Git::argv("/r", {"diff", "--cached"}),
              (std::vector<std::string>{"git", "-c", "core.quotePath=false", "-c", "core.fsmonitor=false", "-C", "/r",
                                        "diff", "--cached"}));
}

TEST(Git, RunsWithoutOptionalLocksAndPassesArgumentsAsTheyAre) {
    const FakeGit git(R"(echo "locks=$GIT_OPTIONAL_LOCKS"; for a in "$@"; do echo "[$a]"; done)");
    const ProcessResult result = Git::run("/a repo; rm -rf x", {"log", "$(id)"}, {10s, 1 << 20});
    ASSERT_TRUE(result.succeeded()) << result.err;
    EXPECT_EQ(result.out,
              "locks=0\n[-c]\n[core.quotePath=false]\n[-c]\n[core.fsmonitor=false]\n[-C]\n[/a repo; rm -rf x]\n[log]\n"
              "[$(id)]\n");
}

TEST(Git, DrainsAFloodOfErrorsWhileReadingTheOutput) {
    const FakeGit git("head -c 2000000 /dev/zero >&2; echo done");
    const ProcessResult result = Git::run("/r", {"diff"}, {20s, 8 << 20});
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.out, "done\n");
}

TEST(Git, AGitThatHangsIsStoppedAtTheLimitAndOutputPastTheCapStopsIt) {
    {
        const FakeGit git("sleep 30");
        const ProcessResult result = Git::run("/r", {"diff"}, {300ms, 1 << 20});
        EXPECT_TRUE(result.timedOut);
        EXPECT_FALSE(result.succeeded());
    }
    {
        const FakeGit git("head -c 5000000 /dev/zero");
        const ProcessResult result = Git::run("/r", {"diff"}, {20s, 1 << 20});
        EXPECT_TRUE(result.outputCapped);
        EXPECT_FALSE(result.succeeded());
    }
}

TEST(Git, AMissingGitIsAStartError) {
    test::TempDir empty;
    test::ScopedEnv env;
    env.set("PATH", empty.path());
    EXPECT_THROW(Git::run("/r", {"diff"}, {10s, 1 << 20}), ProcessStartError);
}

}  // namespace
}  // namespace yelto
