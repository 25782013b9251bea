#include "tool_kit/jail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/process.h"
#include "tool_kit/shell.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Who runs the jail: the test's own user, or (when the test runs as root) an ordinary user
// through setpriv, so both sides of the root/ordinary split are seen on one machine.
enum class Runner { own, ordinary };

std::string runnerName(const ::testing::TestParamInfo<Runner>& info) {
    return info.param == Runner::own ? "OwnUser" : "OrdinaryUser";
}

bool ordinaryJailWorks() {
    static const bool works = [] {
        if (::geteuid() != 0 || !Process::available("setpriv")) return false;
        const ShellResult r = Shell::exec({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "bwrap",
                                           "--unshare-all", "--ro-bind", "/", "/", "--", "/bin/true"},
                                          std::nullopt, 20, std::nullopt, 4096);
        return r.exitCode == 0;
    }();
    return works;
}

class JailTest : public ::testing::TestWithParam<Runner> {
protected:
    void SetUp() override {
        if (!Jail::usable()) GTEST_SKIP() << "bwrap cannot make namespaces here";
        if (GetParam() == Runner::ordinary && ::geteuid() != 0)
            GTEST_SKIP() << "the own user is already an ordinary one";
        if (GetParam() == Runner::ordinary && !ordinaryJailWorks())
            GTEST_SKIP() << "setpriv or an unprivileged user namespace is not available";
        work_ = fs::path(root_.path()) / "work";
        fs::create_directories(work_);
        options_.scratch = root_.path();
        options_.writable = {work_};
        options_.workingDirectory = work_;
        if (GetParam() == Runner::ordinary) {
            // The ordinary user must reach the scratch folder and the work folder.
            for (const fs::path& p : {fs::path(root_.path()), work_}) ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
        }
    }

    ShellResult run(const std::string& command, double timeout = 20) {
        fs::create_directories(fs::path(root_.path()) / "home");
        fs::create_directories(fs::path(root_.path()) / "hidden");
        if (GetParam() == Runner::ordinary) {
            for (const char* sub : {"home", "hidden"}) {
                const fs::path p = fs::path(root_.path()) / sub;
                EXPECT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
            }
            std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
            const std::vector<std::string> jail = Jail::commandLine(command, options_);
            argv.insert(argv.end(), jail.begin(), jail.end());
            return Shell::exec(argv, std::nullopt, timeout, std::nullopt, 100000);
        }
        return Jail::run(command, options_, timeout, 100000);
    }

    test::TempDir root_;
    fs::path work_;
    Jail::Options options_;
};

// A file outside /tmp (which the jail covers with its own tmpfs), so a remount that worked
// would write it on the real disk.
class Marker {
public:
    Marker() : path_("/var/tmp/yelto-jail-test-" + std::to_string(::getpid()) + "-ESC") { std::filesystem::remove(path_); }
    ~Marker() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST_P(JailTest, NoCapabilitySurvivesSoTheRootCannotBeRemounted) {
    const Marker marker;
    struct Case {
        std::string command;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"mount -o remount,bind,rw / && echo x > " + marker.path(), "a bind remount made the real disk writable"},
        {"mount -o remount,rw / && echo x > " + marker.path(), "a plain remount of the read-only root"},
        {"mount -t tmpfs none /mnt", "a new file system needs CAP_SYS_ADMIN"},
        {"mount --bind /var/tmp /mnt", "a bind mount needs it as well"},
    };
    for (const Case& c : cases) {
        const ShellResult r = run(c.command);
        EXPECT_NE(r.exitCode, 0) << c.why << "\n" << r.combined();
        EXPECT_FALSE(fs::exists(marker.path())) << c.why;
    }
    const ShellResult caps = run("grep -E '^Cap(Prm|Eff|Bnd|Amb):' /proc/self/status; id -u");
    ASSERT_EQ(caps.exitCode, 0) << caps.combined();
    EXPECT_EQ(caps.stdout,
              "CapPrm:\t0000000000000000\nCapEff:\t0000000000000000\nCapBnd:\t0000000000000000\n"
              "CapAmb:\t0000000000000000\n" +
                  std::string(GetParam() == Runner::ordinary || ::geteuid() == 0 ? "65534" : std::to_string(::geteuid())) +
                  "\n");
}

TEST_P(JailTest, TheEnvironmentIsAnAllowList) {
    const std::vector<std::pair<std::string, std::string>> secrets = {
        {"PRIVATE_KEY", "-----BEGIN leak-1"},   {"DB_PASS", "leak-2"},         {"MYSQL_PWD", "leak-3"},
        {"DATABASE_URL", "postgres://u:leak-4@h/db"}, {"APIKEY", "leak-5"},     {"GH_PAT", "leak-6"},
        {"STRIPE_SK", "leak-7"},                {"SENTRY_DSN", "https://leak-8@o.example/1"},
        {"SLACK_WEBHOOK_URL", "https://hooks.example/leak-9"}, {"YELTO_SECRET_LISTED", "leak-10"},
        {"LISTED_BY_USER", "passed-on"},
    };
    for (const auto& [name, value] : secrets) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("LC_TIME", "C", 1);
    ::setenv("TZ", "UTC", 1);
    options_.passedNames = {"LISTED_BY_USER", "YELTO_SECRET_LISTED"};
    options_.environment = {{"http_proxy", "http://127.0.0.1:9"}};
    const ShellResult r = run("env");
    for (const auto& [name, value] : secrets) ::unsetenv(name.c_str());
    ::unsetenv("LC_TIME");
    ASSERT_EQ(r.exitCode, 0) << r.combined();
    EXPECT_EQ(r.stdout.find("leak-"), std::string::npos) << r.stdout;
    for (const char* line : {"LISTED_BY_USER=passed-on\n", "LC_TIME=C\n", "TZ=UTC\n", "TMPDIR=/tmp\n",
                             "http_proxy=http://127.0.0.1:9\n"})
        EXPECT_NE(r.stdout.find(line), std::string::npos) << line << r.stdout;
    EXPECT_NE(r.stdout.find("\nPATH="), std::string::npos) << r.stdout;
    EXPECT_NE(r.stdout.find("HOME=" + homeDirectory().native()), std::string::npos) << r.stdout;
}

TEST(JailNames, OnlyTheAllowedNamesPass) {
    struct Case {
        const char* name;
        bool passed;
    } const cases[] = {
        {"PATH", true},        {"LANG", true},          {"LC_ALL", true},      {"TERM", true},
        {"TZ", true},          {"USER", true},          {"SHELL", true},       {"HOME", false},  // set, not passed
        {"TMPDIR", false},     {"PRIVATE_KEY", false},  {"DB_PASS", false},    {"MYSQL_PWD", false},
        {"DATABASE_URL", false}, {"APIKEY", false},     {"GH_PAT", false},     {"STRIPE_SK", false},
        {"SENTRY_DSN", false}, {"SLACK_WEBHOOK_URL", false}, {"SSH_AUTH_SOCK", false},
        {"LD_PRELOAD", false}, {"PATHS", false},        {"XLANG", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Jail::isPassed(c.name), c.passed) << c.name;
    EXPECT_TRUE(Jail::isPassed("CI", {"CI"}));
    EXPECT_FALSE(Jail::isPassed("YELTO_SECRET_X", {"YELTO_SECRET_X"})) << "the program's own secrets never pass";
}

TEST_P(JailTest, EveryTmpfsHasASize) {
    if (!Jail::sizesTmpfs()) GTEST_SKIP() << "this bwrap cannot size a tmpfs";
    options_.tmpMB = 1;
    for (const char* where : {"/tmp", "/dev/shm", "/run"}) {
        const ShellResult small = run(std::string("head -c 100000 /dev/zero > ") + where + "/f");
        EXPECT_EQ(small.exitCode, 0) << where << small.combined();
        const ShellResult big = run(std::string("head -c 3000000 /dev/zero > ") + where + "/f");
        EXPECT_NE(big.exitCode, 0) << where << " took more than its 1 MiB";
    }
    EXPECT_NE(run("echo x > /dev/unsized").exitCode, 0) << "/dev itself is read-only";
}

TEST_P(JailTest, AForkLoopStopsAtTheProcessCap) {
    if (GetParam() == Runner::own && ::geteuid() == 0 && !Jail::groupsLimits())
        GTEST_SKIP() << "the kernel does not apply RLIMIT_NPROC to the real root, and no group is available";
    options_.processes = 16;
    const ShellResult r = run("i=0; while [ $i -lt 200 ]; do sleep 20 & i=$((i+1)); done; echo $i");
    EXPECT_NE(r.exitCode, 0) << r.combined();
    EXPECT_EQ(r.stdout.find("200"), std::string::npos) << r.combined();
}

TEST_P(JailTest, TheDataSizeLimitHoldsPerProcess) {
    options_.memoryMB = 64;
    const ShellResult r = run("/usr/bin/python3 -c \"b = bytearray(256 * 1024 * 1024)\"");
    EXPECT_NE(r.exitCode, 0) << r.combined();
}

TEST_P(JailTest, TheMemoryLimitHoldsForTheWholeJailInAGroup) {
    if (GetParam() == Runner::ordinary) GTEST_SKIP() << "the group belongs to the user who starts the jail";
    if (!Jail::groupsLimits()) GTEST_SKIP() << "neither a systemd scope nor a writable cgroup is available";
    // Two processes of 40 MiB each stay under a data limit of 64 MiB apiece but not under a
    // group of 64 MiB for both.
    options_.memoryMB = 64;
    const std::string hog = "/usr/bin/python3 -c \"import time; b = bytearray(40 << 20); time.sleep(2)\"";
    const ShellResult one = run(hog);
    EXPECT_EQ(one.exitCode, 0) << "one hog alone fits: " << one.combined();
    const ShellResult two = run(hog + " & a=$!; " + hog + " & b=$!; wait $a && wait $b");
    EXPECT_NE(two.exitCode, 0) << two.combined();
}

INSTANTIATE_TEST_SUITE_P(Users, JailTest, ::testing::Values(Runner::own, Runner::ordinary), runnerName);

}  // namespace
}  // namespace yelto
