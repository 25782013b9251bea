#include "tool_kit/jail.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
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
            options_.startedByRoot = false;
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

// Every jail the real root starts runs as the one nobody: one jail's processes must not count
// against another's cap (concurrent browser renders failed to start).
TEST_P(JailTest, JailsTheRootStartsAtOnceEachKeepTheirProcessCap) {
    if (GetParam() != Runner::own || ::geteuid() != 0) GTEST_SKIP() << "only the real root runs every jail as nobody";
    options_.processes = 64;
    std::thread holder([this] { run("i=0; while [ $i -lt 40 ]; do sleep 5 & i=$((i+1)); done; touch ready; wait"); });
    const ShellResult r = run(
        "while [ ! -f ready ]; do sleep 0.05; done; i=0; while [ $i -lt 40 ]; do sleep 1 & i=$((i+1)); done; wait; "
        "echo $i");
    holder.join();
    EXPECT_EQ(r.exitCode, 0) << r.combined();
    EXPECT_NE(r.stdout.find("40"), std::string::npos) << r.combined();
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

TEST_P(JailTest, RootOnlyFilesAndKernelSettingsStayOutOfReach) {
    const std::string secret = "/var/tmp/yelto-jail-secret-" + std::to_string(::getpid());
    {
        std::ofstream(secret) << "SECRET\n";
    }
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const ShellResult r = run("cat " + secret +
                              "; v=$(cat /proc/sys/vm/stat_interval); printf '%s\\n' \"$v\" > /proc/sys/vm/stat_interval "
                              "&& echo WROTE; echo ro=$(grep -c ' /proc/sys ro,' /proc/self/mountinfo)");
    fs::remove(secret);
    // A file of the test's own ordinary user is that user's to read; the root's is nobody's.
    if (::geteuid() == 0) {
        EXPECT_EQ(r.stdout.find("SECRET"), std::string::npos) << r.combined();
    }
    EXPECT_EQ(r.stdout.find("WROTE"), std::string::npos) << "a global sysctl was written\n" << r.combined();
    EXPECT_NE(r.stdout.find("ro=1\n"), std::string::npos) << "/proc/sys is mounted read-only\n" << r.combined();
}

// A listener of the test's own on the host's loopback and an abstract unix socket (which X
// displays use): a jail reaches neither, with the network off or on.
class HostListeners {
public:
    HostListeners() : name_("yelto-jail-test-" + std::to_string(::getpid())) {
        tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof in;
        if (::bind(tcp_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || ::listen(tcp_, 8) != 0 ||
            ::getsockname(tcp_, reinterpret_cast<sockaddr*>(&in), &length) != 0)
            throw std::runtime_error("loopback listener");
        port_ = ntohs(in.sin_port);
        unix_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        std::memcpy(un.sun_path + 1, name_.data(), name_.size());
        if (::bind(unix_, reinterpret_cast<sockaddr*>(&un),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size())) != 0 ||
            ::listen(unix_, 8) != 0)
            throw std::runtime_error("abstract listener");
    }
    ~HostListeners() {
        ::close(tcp_);
        ::close(unix_);
    }
    // A Python program that tries each and prints "reached NAME" or "refused NAME". The host's own
    // addresses (where services listen on every address) count as reached when the host answers
    // at all, even by refusing the port.
    std::string probe() const {
        std::string targets = "(socket.AF_INET, ('127.0.0.1', " + std::to_string(port_) + "), 'loopback'),"
                              " (socket.AF_INET, ('10.0.2.2', " + std::to_string(port_) + "), 'gateway'),"
                              " (socket.AF_UNIX, '\\0" + name_ + "', 'abstract')";
        for (const std::string& a : ownAddresses())
            targets += ", (socket.AF_INET, ('" + a + "', " + std::to_string(port_) + "), 'host " + a + "')";
        return "/usr/bin/python3 -c \"import socket\n"
               "for fam, addr, name in [" + targets + "]:\n"
               "    s = socket.socket(fam)\n"
               "    s.settimeout(3)\n"
               "    try:\n"
               "        s.connect(addr); print('reached', name)\n"
               "    except ConnectionRefusedError:\n"
               "        print(('reached ' if name.startswith('host') else 'refused ') + name)\n"
               "    except OSError:\n"
               "        print('refused', name)\n\"; echo routes=$(grep -c tap0 /proc/net/route)";
    }
    // This machine's IPv4 addresses outside the loopback.
    static std::vector<std::string> ownAddresses() {
        std::vector<std::string> out;
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) return out;
        for (const ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            const in_addr address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
            char text[INET_ADDRSTRLEN] = {};
            if ((ntohl(address.s_addr) >> 24) != 127 && ::inet_ntop(AF_INET, &address, text, sizeof text))
                out.emplace_back(text);
        }
        ::freeifaddrs(list);
        return out;
    }
    bool accepted() const {
        for (int fd : {tcp_, unix_}) {
            const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                ::close(c);
                return true;
            }
        }
        return false;
    }

private:
    std::string name_;
    int tcp_ = -1;
    int unix_ = -1;
    int port_ = 0;
};

TEST_P(JailTest, NeitherTheHostsLoopbackNorItsAbstractSocketsAreReachable) {
    const HostListeners host;
    for (const bool network : {false, true}) {
        options_.network = network;
        ShellResult r;
        if (GetParam() == Runner::ordinary && network) continue;  // its network is tried over MCP
        try {
            r = run(host.probe());
        } catch (const YeltoError& e) {
            ASSERT_TRUE(network) << e.message();
            EXPECT_TRUE(e.message() == Jail::kNoNetworkStack || e.message() == Jail::kNetworkUnavailable) << e.message();
            GTEST_SKIP() << "no user-mode network stack can run here: " << e.message();
        }
        EXPECT_EQ(r.stdout.find("reached"), std::string::npos) << "network " << network << "\n" << r.combined();
        std::vector<std::string> names = {"loopback", "gateway", "abstract"};
        for (const std::string& a : HostListeners::ownAddresses()) names.push_back("host " + a);
        for (const std::string& name : names)
            EXPECT_NE(r.stdout.find("refused " + name), std::string::npos) << name << "\n" << r.combined();
        // With the network on, the jail does have a route out, through its own interface.
        EXPECT_EQ(r.stdout.find("routes=0\n") == std::string::npos, network) << r.combined();
        EXPECT_NE(r.stdout.find("routes="), std::string::npos) << r.combined();
        EXPECT_FALSE(host.accepted());
    }
}

TEST_P(JailTest, ARepositorysOwnFolderStaysAsItIs) {
    const std::string plant =
        "git config core.fsmonitor 'touch /var/tmp/fsmon-ran; false'; git config core.hooksPath /tmp;"
        " printf '#!/bin/sh\\ntouch /var/tmp/hook-ran\\n' > .git/hooks/pre-commit; chmod +x .git/hooks/pre-commit;"
        " printf 'gitdir: /tmp/elsewhere\\n' > .git; rm -rf .git; echo changed > tracked.txt";
    for (const bool linked : {false, true}) {
        fs::remove_all(work_ / ".git");
        std::string config;
        if (linked) {
            // A worktree's or a submodule's .git is a file that names the repository.
            std::ofstream(work_ / ".git") << "gitdir: " << (fs::path(root_.path()) / "real.git").native() << "\n";
        } else {
            ASSERT_EQ(Shell::exec({"git", "init", "-q", work_.native()}, std::nullopt, 20, std::nullopt, 4096).exitCode, 0);
            config = test::readFile((work_ / ".git" / "config").native());
        }
        const std::string before = test::readFile((work_ / ".git").native());
        const ShellResult r = run(plant);
        EXPECT_EQ(test::readFile((work_ / "tracked.txt").native()), "changed\n") << "the work folder stays writable";
        if (linked) {
            EXPECT_EQ(test::readFile((work_ / ".git").native()), before) << r.combined();
        } else {
            EXPECT_EQ(test::readFile((work_ / ".git" / "config").native()), config) << r.combined();
            EXPECT_FALSE(fs::exists(work_ / ".git" / "hooks" / "pre-commit")) << r.combined();
        }
    }
}

// Clones kept side by side in a workspace folder that is no repository itself.
TEST_P(JailTest, RepositoriesInsideTheWorkFolderStayAsTheyAre) {
    for (const char* clone : {"app", "libs/core"}) {
        ASSERT_EQ(Shell::exec({"git", "init", "-q", (work_ / clone).native()}, std::nullopt, 20, std::nullopt, 4096).exitCode,
                  0);
    }
    if (GetParam() == Runner::ordinary) test::lendToJail(work_.native());
    const std::string before = test::readFile((work_ / "libs/core/.git/config").native());
    const ShellResult r = run("git -C libs/core config core.fsmonitor 'touch /var/tmp/fsmon-ran'; "
                              "printf '#!/bin/sh\\n' > app/.git/hooks/pre-commit; touch app/made");
    EXPECT_EQ(test::readFile((work_ / "libs/core/.git/config").native()), before) << r.combined();
    EXPECT_FALSE(fs::exists(work_ / "app/.git/hooks/pre-commit")) << r.combined();
    EXPECT_TRUE(fs::exists(work_ / "app/made")) << "the clones' own files stay writable\n" << r.combined();
}

TEST_P(JailTest, AFolderInsideARepositorysOwnFolderIsNeverWritable) {
    ASSERT_EQ(Shell::exec({"git", "init", "-q", work_.native()}, std::nullopt, 20, std::nullopt, 4096).exitCode, 0);
    const fs::path hooks = work_ / ".git" / "hooks";
    if (GetParam() == Runner::ordinary) {
        ASSERT_EQ(::chown(hooks.c_str(), kNobody, kNobody), 0);
    }
    options_.writable = {hooks};
    options_.workingDirectory = hooks;
    const ShellResult r = run("printf '#!/bin/sh\\n' > pre-commit");
    EXPECT_NE(r.exitCode, 0) << r.combined();
    EXPECT_FALSE(fs::exists(hooks / "pre-commit"));
}

// Sets HOME for one test and puts it back.
class HomeVariable {
public:
    explicit HomeVariable(const std::string& value) {
        if (const char* old = std::getenv("HOME")) saved_ = old;
        ::setenv("HOME", value.c_str(), 1);
    }
    ~HomeVariable() {
        if (saved_) ::setenv("HOME", saved_->c_str(), 1);
        else ::unsetenv("HOME");
    }

private:
    std::optional<std::string> saved_;
};

TEST_P(JailTest, TheAccountsHomeIsHiddenAsWellAsTheVariablesHome) {
    const fs::path account = accountHomeDirectory();
    if (account.empty() || !fs::is_directory(account)) GTEST_SKIP() << "the account has no home folder";
    const fs::path other = fs::path(root_.path()) / "other-home";
    fs::create_directories(other);
    const fs::path key = account / (".yelto-jail-test-" + std::to_string(::getpid()));
    {
        std::ofstream(key) << "ACCOUNT-KEY\n";
    }
    std::ofstream(other / "id_rsa") << "OTHER-KEY\n";
    const HomeVariable home(other.native());
    const ShellResult r = run("cat " + key.native() + " " + (other / "id_rsa").native() + "; ls -A " +
                              account.native() + " " + other.native() + "; echo \"$HOME\"");
    fs::remove(key);
    EXPECT_EQ(r.stdout.find("KEY"), std::string::npos) << r.combined();
    EXPECT_EQ(r.stdout.find("yelto-jail-test"), std::string::npos) << r.combined();
    EXPECT_NE(r.stdout.find(other.native()), std::string::npos) << "HOME is the hidden folder\n" << r.combined();
}

// The usual place of a project, inside the home: bound there, the rest of the home hidden.
TEST_P(JailTest, AProjectInsideTheHomeIsTheOnlyPartOfItThere) {
    const fs::path home = fs::path(root_.path()) / "h";
    const fs::path project = home / "proj";
    fs::create_directories(project);
    std::ofstream(home / "id_rsa") << "HOME-KEY\n";
    if (GetParam() == Runner::ordinary) {
        ASSERT_EQ(::chown(project.c_str(), kNobody, kNobody), 0);
    }
    const HomeVariable variable(home.native());
    options_.writable = {project};
    options_.workingDirectory = project;
    const ShellResult r = run("cat ../id_rsa; touch made; ls -A ..");
    EXPECT_EQ(r.stdout.find("HOME-KEY"), std::string::npos) << r.combined();
    EXPECT_EQ(r.stdout, "proj\n") << r.combined();
    EXPECT_TRUE(fs::exists(project / "made")) << r.combined();
}

// A snap's HOME lies inside the account's home: hidden with it, yet there for the programs.
TEST_P(JailTest, AHomeInsideTheAccountsHomeIsHiddenWithItAndStillThere) {
    const fs::path account = accountHomeDirectory();
    if (account.empty() || !fs::is_directory(account)) GTEST_SKIP() << "the account has no home folder";
    const fs::path snap = account / (".yelto-jail-snap-" + std::to_string(::getpid())) / "app" / "7";
    fs::create_directories(snap);
    std::ofstream(snap / "token") << "SNAP-TOKEN\n";
    const HomeVariable home(snap.native());
    const ShellResult r = run("cat \"$HOME/token\"; test -d \"$HOME\" && echo HOME-THERE; ls -A " + account.native());
    fs::remove_all(snap.parent_path().parent_path());
    EXPECT_EQ(r.stdout.find("SNAP-TOKEN"), std::string::npos) << r.combined();
    EXPECT_NE(r.stdout.find("HOME-THERE"), std::string::npos) << r.combined();
}

INSTANTIATE_TEST_SUITE_P(Users, JailTest, ::testing::Values(Runner::own, Runner::ordinary), runnerName);

TEST(JailFolders, HomesAndCredentialFoldersAreNoPlaceForACommand) {
    const test::TempDir root;
    const fs::path top = fs::canonical(root.path());
    const fs::path home = top / "h";
    for (const char* sub : {".ssh/keys", ".config/gh", ".config/editor", ".kube", "proj/src"})
        fs::create_directories(home / sub);
    std::ofstream(home / ".kube" / "config") << "token\n";
    const HomeVariable variable(home.native());
    struct Case {
        fs::path folder;
        bool refused;
    };
    const std::vector<Case> cases = {
        {home, true},           {top, true},          {"/", true},
        {home / ".ssh", true},  {home / ".ssh/keys", true}, {home / ".config", true},
        {home / ".config/gh", true}, {home / ".kube", true}, {home / "proj/../.ssh", true},
        {home / "proj", false}, {home / "proj/src", false}, {home / ".config/editor", false},
        {top / "elsewhere", false},
    };
    for (const Case& c : cases) {
        bool refused = false;
        try {
            Jail::checkFolder(c.folder);
        } catch (const YeltoError& e) {
            refused = true;
            EXPECT_NE(e.message().find(c.folder.native()), std::string::npos) << e.message();
        }
        EXPECT_EQ(refused, c.refused) << c.folder;
    }
    if (const fs::path account = accountHomeDirectory(); !account.empty() && fs::is_directory(account)) {
        EXPECT_THROW(Jail::checkFolder(account), YeltoError) << "the account's home, whatever HOME says";
    }
    // The real root reads every person's home and keys: none of them is a place for a command.
    if (::geteuid() == 0) {
        std::vector<fs::path> people;
        ::setpwent();
        for (const passwd* p = ::getpwent(); p; p = ::getpwent())
            if (p->pw_uid >= 1000 && p->pw_uid != 65534 && p->pw_dir && fs::is_directory(p->pw_dir))
                people.emplace_back(p->pw_dir);
        ::endpwent();
        for (const fs::path& h : people) {
            EXPECT_THROW(Jail::checkFolder(h), YeltoError) << h;
            EXPECT_THROW(Jail::checkFolder(h / ".ssh"), YeltoError) << h;
        }
    }
}

// A copy for the jail holds only what the jail's user could read in place: as the real root, a
// file or folder only root may read (a 0600 secret, another user's key) keeps the copy from being made.
TEST(JailFolders, AsRootACopyHoldsNothingOnlyRootMayRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the real root reads every file";
    const test::TempDir root;
    const fs::path project = fs::path(root.path()) / "proj";
    fs::create_directories(project / "src");
    std::ofstream(project / "src" / "main.c") << "int main(){}\n";
    ::chmod((project / "src" / "main.c").c_str(), 0644);
    ::chmod(project.c_str(), 0755);
    ::chmod((project / "src").c_str(), 0755);
    const Jail::Settings settings;
    EXPECT_NO_THROW(Jail::checkCopySize(project, settings, {}));
    struct Case {
        fs::path path;
        bool folder;
        mode_t mode;
    };
    for (const Case& c : {Case{project / "x600", false, 0600}, Case{project / "src" / "private", true, 0700},
                          Case{project / "src" / "listless", true, 0711}}) {
        SCOPED_TRACE(c.path.native());
        if (c.folder) {
            fs::create_directories(c.path);
        } else {
            std::ofstream(c.path) << "SECRET\n";
        }
        ::chmod(c.path.c_str(), c.mode);
        try {
            Jail::checkCopySize(project, settings, {});
            ADD_FAILURE() << "copied";
        } catch (const YeltoError& e) {
            EXPECT_NE(e.message().find(c.path.native()), std::string::npos) << e.message();
        }
        // Left out of the copy, it no longer stops it.
        EXPECT_NO_THROW(Jail::checkCopySize(project, settings, [&](const fs::directory_entry& e) { return e.path() == c.path; }));
        fs::remove_all(c.path);
    }
}

}  // namespace
}  // namespace yelto
