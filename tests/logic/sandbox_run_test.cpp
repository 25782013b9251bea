#include "logic/sandbox_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>
#include <thread>

#include "tool_kit/jail.h"
#include "logic/counter_runner.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

// Scratch folders go to a private temporary folder, so a test can see that none is left.
class SandboxRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        oldTmp_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    }
    void TearDown() override {
        if (oldTmp_)
            ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::size_t scratchCount() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp_.path()), fs::directory_iterator()));
    }
    static SandboxRun::Request filesRequest(std::string command) {
        SandboxRun::Request r;
        r.files = std::vector<std::map<std::string, std::string>>{{{"path", "src/main.c"}, {"content", "int main;"}}};
        r.command = std::move(command);
        r.dryRun = false;
        return r;
    }
    static const JSONValue& result(const JSONValue& v) { return *v.get("result"); }
    static std::string out(const JSONValue& v) { return *result(v).get("stdout")->stringValue(); }

    test::TempDir tmp_;
    test::TempDir dir_;
    SandboxRun::Containment jail_;
    std::optional<std::string> oldTmp_;
};

#define SKIP_WITHOUT_JAIL() \
    if (!Jail::usable()) GTEST_SKIP() << "bwrap cannot make namespaces here"

TEST_F(SandboxRunTest, ArgumentErrorsComeBeforeAnyFolder) {
    SandboxRun::Request none = filesRequest("make");
    none.files.reset();
    EXPECT_EQ(test::errorOf([&] { SandboxRun::run(none, jail_); }).message(), "files 또는 project 하나 필요");
    for (const std::map<std::string, std::string>& entry : std::vector<std::map<std::string, std::string>>{
             {{"path", "/etc/x"}, {"content", ""}}, {{"path", "a/../b"}, {"content", ""}}, {{"path", ""}, {"content", ""}},
             {{"path", "a"}}, {{"path", std::string("a\0b", 3)}, {"content", ""}}, {{"content", "x"}}}) {
        SandboxRun::Request bad = filesRequest("make");
        bad.files = {entry};
        EXPECT_EQ(test::errorOf([&] { SandboxRun::run(bad, jail_); }).message(), "파일 경로·내용 오류");
    }
    SandboxRun::Request dry = filesRequest("make test");
    dry.dryRun = true;
    dry.files.reset();
    dry.project = "~/does-not-exist";
    EXPECT_EQ(SandboxRun::run(dry, jail_),
              JSONValue::object({{"dryRun", true}, {"command", "make test"}, {"network", false}}));
    SandboxRun::Request root = dry;
    root.project = "/";
    root.dryRun = false;
    EXPECT_EQ(test::errorOf([&] { SandboxRun::run(root, jail_); }).message(), "재귀 복사 불가");
    EXPECT_EQ(scratchCount(), 0u);
}

TEST_F(SandboxRunTest, LinksThatLeaveTheCopyAreRefused) {
    dir_.write("p/a.txt", "a");
    fs::create_symlink("/etc/passwd", dir_.file("p/abs"));
    dir_.write("q/a.txt", "a");
    fs::create_symlink("../../outside", dir_.file("q/climb"));
    for (const char* project : {"p", "q"}) {
        SandboxRun::Request r = filesRequest("true");
        r.files.reset();
        r.project = dir_.file(project);
        EXPECT_EQ(test::errorOf([&] { SandboxRun::run(r, jail_); }).message(), "복사 범위 밖의 링크") << project;
    }
    EXPECT_EQ(scratchCount(), 0u);
}

// The jail hides the data directory at its own path; a copy of a project that holds it must not
// bring it back in at the work folder.
TEST_F(SandboxRunTest, TheDataDirectoryStaysOutOfTheCopy) {
    dir_.write("proj/main.py", "print(1)");
    dir_.write("proj/.yelto/butler/undo-x.json", "{}");
    SandboxRun::Containment c;
    c.settings.jailed = false;
    c.dataDirectory = dir_.file("proj/.yelto");
    SandboxRun::Request r = filesRequest("find . -type f | sort");
    r.files.reset();
    r.project = dir_.file("proj");
    EXPECT_EQ(out(SandboxRun::run(r, c)), "./main.py\n");
    for (const char* inside : {"proj/.yelto", "proj/.yelto/butler"}) {
        r.project = dir_.file(inside);
        EXPECT_EQ(test::errorOf([&] { SandboxRun::run(r, c); }).message(), "데이터 폴더는 복사할 수 없습니다")
            << inside;
    }
    EXPECT_EQ(scratchCount(), 0u);
}

TEST_F(SandboxRunTest, WithoutBwrapARealRunIsRefusedWithTheFix) {
    SandboxRun::Containment missing;
    missing.program = "/nonexistent/bwrap";
    const std::string message = test::errorOf([&] { SandboxRun::run(filesRequest("true"), missing); }).message();
    EXPECT_NE(message.find("sudo apt-get install bubblewrap"), std::string::npos);
    EXPECT_NE(message.find("\"sandbox\": \"off\""), std::string::npos);
    EXPECT_EQ(scratchCount(), 0u);
    EXPECT_EQ(test::errorOf([&] { CounterRunner::run("cat", {JSONValue(1)}, std::nullopt, 5, false, missing); }).message(),
              std::string(Jail::kUnavailable));
    // Switched off in settings: the run goes ahead with the proxies only.
    missing.settings.jailed = false;
    const JSONValue off = SandboxRun::run(filesRequest("echo \"$http_proxy|$no_proxy\"; cat src/main.c"), missing);
    EXPECT_EQ(out(off), "http://127.0.0.1:9|\nint main;");
}

TEST_F(SandboxRunTest, FilesAreLaidOverTheProjectsCopy) {
    SKIP_WITHOUT_JAIL();
    dir_.write("proj/keep.txt", "kept ");
    dir_.write("proj/over.txt", "original ");
    SandboxRun::Request r = filesRequest("cat keep.txt over.txt new/n.txt");
    r.files = std::vector<std::map<std::string, std::string>>{{{"path", "over.txt"}, {"content", "given "}},
                                                              {{"path", "new/n.txt"}, {"content", "new"}}};
    r.project = dir_.file("proj");
    const JSONValue v = SandboxRun::run(r, jail_);
    EXPECT_EQ(*result(v).get("exit_code"), JSONValue(0)) << *result(v).get("stderr")->stringValue();
    EXPECT_EQ(out(v), "kept given new");
    EXPECT_EQ(test::readFile(dir_.file("proj/over.txt")), "original ") << "the project itself is untouched";
}

TEST_F(SandboxRunTest, AHomeOrACredentialFolderIsNoProject) {
    const fs::path home = fs::canonical(dir_.path()) / "h";
    dir_.write("h/.ssh/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----");
    dir_.write("h/.aws/credentials", "[default]");
    dir_.write("h/proj/a.txt", "a");
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::setenv("HOME", home.c_str(), 1);
    for (const std::string& project : {std::string("~/.ssh"), std::string("~"), home.native(), (home / ".aws").native(),
                                      fs::canonical(dir_.path()).native()}) {
        SandboxRun::Request r = filesRequest("cat id_rsa .ssh/id_rsa .aws/credentials");
        r.files.reset();
        r.project = project;
        const YeltoError refused = test::errorOf([&] { SandboxRun::run(r, jail_); });
        EXPECT_EQ(refused.kind(), YeltoError::Kind::Usage) << project << ": " << refused.message();
    }
    ::setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(scratchCount(), 0u);
}

TEST_F(SandboxRunTest, ProjectCopyKeepAndCauses) {
    SKIP_WITHOUT_JAIL();
    dir_.write("proj/Makefile", "x");
    dir_.write("proj/inner/b.txt", "b");
    fs::create_symlink("inner/b.txt", dir_.file("proj/rel"));
    SandboxRun::Request r = filesRequest("cat rel; echo 'main.c:3:5: error: boom' >&2; exit 1");
    r.files.reset();
    r.project = dir_.file("proj");
    r.keep = true;
    const JSONValue v = SandboxRun::run(r, jail_);
    EXPECT_EQ(*result(v).get("exit_code"), JSONValue(1));
    EXPECT_EQ(out(v), "b");
    ASSERT_TRUE(v.get("folder")->isString());
    EXPECT_TRUE(fs::exists(fs::path(*v.get("folder")->stringValue()) / "Makefile"));
    EXPECT_FALSE(v.get("causes")->arrayValue()->empty());
    fs::remove_all(fs::path(*v.get("folder")->stringValue()).parent_path());
    const JSONValue clean = SandboxRun::run(filesRequest("echo error: not really"), jail_);
    EXPECT_EQ(*clean.get("causes"), JSONValue::array());
    EXPECT_EQ(*clean.get("folder"), JSONValue());
    EXPECT_EQ(scratchCount(), 0u);
}

TEST_F(SandboxRunTest, TheJailHoldsFilesHomeNetworkAndSecrets) {
    SKIP_WITHOUT_JAIL();
    // A home and a data directory outside /tmp, so only the jail's own hiding keeps them unseen.
    const fs::path home = fs::current_path() / ("jail-home-" + std::to_string(::getpid()));
    fs::create_directories(home / "data");
    {
        std::ofstream(home / "canary") << "home secret";
        std::ofstream(home / "data" / "canary") << "data secret";
    }
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("YELTO_SECRET_TEST", "jail-secret-one", 1);
    ::setenv("MY_Api_Key", "jail-secret-two", 1);
    jail_.dataDirectory = home / "data";
    const std::string outside = dir_.file("outside");
    const JSONValue v = SandboxRun::run(
        filesRequest("touch inside; touch " + outside + " 2>/dev/null; touch /tmp/x; cat " + (home / "canary").native() +
                     " " + (home / "data" / "canary").native() + " 2>/dev/null; echo; ls -A \"$HOME\"; env"),
        jail_);
    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("YELTO_SECRET_TEST");
    ::unsetenv("MY_Api_Key");
    const std::string shown = out(v);
    // The canaries' texts, not the word alone: the checkout's own path may hold it.
    EXPECT_EQ(shown.find("home secret"), std::string::npos) << shown << *result(v).get("stderr")->stringValue();
    EXPECT_EQ(shown.find("data secret"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("jail-secret-"), std::string::npos);
    EXPECT_EQ(shown.find("YELTO_SECRET_TEST"), std::string::npos);
    EXPECT_EQ(shown.find("MY_Api_Key"), std::string::npos);
    EXPECT_NE(shown.find("http_proxy=http://127.0.0.1:9"), std::string::npos) << shown << *result(v).get("stderr")->stringValue();
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists("/tmp/x") && fs::last_write_time("/tmp/x") > fs::file_time_type::clock::now() - std::chrono::seconds(5));
    fs::remove_all(home);

    // A listener on the host's loopback address is out of reach, with the network off or on (the
    // jail's network is its own).
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string connect = "/usr/bin/python3 -c \"import socket; socket.create_connection(('127.0.0.1', " +
                                std::to_string(ntohs(address.sin_port)) + "), 3)\"";
    EXPECT_NE(*result(SandboxRun::run(filesRequest(connect), jail_)).get("exit_code"), JSONValue(0));
    SandboxRun::Request open = filesRequest(connect);
    open.network = true;
    try {
        EXPECT_NE(*result(SandboxRun::run(open, jail_)).get("exit_code"), JSONValue(0));
    } catch (const YeltoError& e) {
        EXPECT_TRUE(e.message() == Jail::kNoNetworkStack || e.message() == Jail::kNetworkUnavailable) << e.message();
    }
    ::close(server);
}

// Outside /tmp, which the jail covers with its own tmpfs: a working remount would write here.
class EscapeMarker {
public:
    EscapeMarker() : path_("/var/tmp/yelto-sandbox-test-" + std::to_string(::getpid()) + "-ESC") { fs::remove(path_); }
    ~EscapeMarker() { fs::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST_F(SandboxRunTest, NeitherToolCanRemountTheRoot) {
    SKIP_WITHOUT_JAIL();
    const EscapeMarker marker;
    const std::string escape = "mount -o remount,bind,rw / && echo x > " + marker.path();
    SandboxRun::Request r;
    r.files = std::vector<std::map<std::string, std::string>>{{{"path", "a"}, {"content", ""}}};
    r.command = escape;
    r.dryRun = false;
    const JSONValue v = SandboxRun::run(r, jail_);
    EXPECT_NE(*result(v).get("exit_code"), JSONValue(0));
    EXPECT_FALSE(fs::exists(marker.path())) << "sandbox_run";
    const JSONValue cases = CounterRunner::run(escape, {JSONValue(1)}, std::nullopt, 10, false, jail_);
    EXPECT_EQ(*cases.get("failures"), JSONValue(1));
    EXPECT_FALSE(fs::exists(marker.path())) << "counterexample_run";
    EXPECT_EQ(scratchCount(), 0u);
}

TEST_F(SandboxRunTest, AProjectPastTheCopyCapIsRefusedAndHolesStayHoles) {
    SKIP_WITHOUT_JAIL();
    const fs::path project = fs::path(dir_.path()) / "sparse";
    fs::create_directories(project);
    {
        const int fd = ::open((project / "huge.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, std::int64_t{20} << 30), 0);
        ::close(fd);
    }
    SandboxRun::Request r;
    r.project = project.native();
    r.command = "stat -c %s huge.img";
    r.dryRun = false;
    const YeltoError refused = test::errorOf([&] { SandboxRun::run(r, jail_); });
    EXPECT_EQ(refused.kind(), YeltoError::Kind::Usage);
    EXPECT_NE(refused.message().find("sandboxCopyMB"), std::string::npos) << refused.message();
    EXPECT_EQ(scratchCount(), 0u);

    jail_.settings.copyMB = 30 * 1024;
    r.keep = true;
    const JSONValue v = SandboxRun::run(r, jail_);
    EXPECT_EQ(out(v), "21474836480\n");
    const fs::path kept = *v.get("folder")->stringValue();
    struct stat st {};
    ASSERT_EQ(::stat((kept / "huge.img").c_str(), &st), 0);
    EXPECT_LE(st.st_blocks * 512, std::int64_t{1} << 20) << "the copy took the hole as data";
    // A kept folder is the call's scratch folder, named as every scratch folder is.
    const std::string name = kept.parent_path().filename().native();
    EXPECT_EQ(name.rfind("yelto-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
    fs::remove_all(kept.parent_path());
}

TEST_F(SandboxRunTest, ForkLoopsAndTmpfsFillsStopAtTheJailsLimits) {
    SKIP_WITHOUT_JAIL();
    jail_.settings.tmpMB = 1;
    for (const char* where : {"/tmp", "/dev/shm"}) {
        if (!Jail::sizesTmpfs()) break;
        const JSONValue v = SandboxRun::run(filesRequest(std::string("head -c 3000000 /dev/zero > ") + where + "/fill"), jail_);
        EXPECT_NE(*result(v).get("exit_code"), JSONValue(0)) << where;
    }
    if (::geteuid() == 0 && !Jail::groupsLimits()) GTEST_SKIP() << "no process cap applies to the real root here";
    jail_.settings.processes = 16;
    const JSONValue v =
        SandboxRun::run(filesRequest("i=0; while [ $i -lt 200 ]; do sleep 20 & i=$((i+1)); done; echo $i"), jail_);
    EXPECT_NE(*result(v).get("exit_code"), JSONValue(0));
    EXPECT_EQ(out(v).find("200"), std::string::npos) << out(v);
}

TEST_F(SandboxRunTest, SecretsOfEveryKindStayOutOfTheJail) {
    SKIP_WITHOUT_JAIL();
    const std::vector<std::string> names = {"PRIVATE_KEY", "DB_PASS",   "MYSQL_PWD",  "DATABASE_URL",    "APIKEY",
                                            "GH_PAT",      "STRIPE_SK", "SENTRY_DSN", "SLACK_WEBHOOK_URL"};
    for (const std::string& name : names) ::setenv(name.c_str(), ("leaked-" + name).c_str(), 1);
    const JSONValue v = SandboxRun::run(filesRequest("env"), jail_);
    for (const std::string& name : names) ::unsetenv(name.c_str());
    EXPECT_EQ(out(v).find("leaked-"), std::string::npos) << out(v);
}

TEST_F(SandboxRunTest, TheDeadlineEndsASetsidChild) {
    SKIP_WITHOUT_JAIL();
    SandboxRun::Request r = filesRequest("setsid sh -c 'while true; do echo t >> tick; sleep 0.1; done' & sleep 60");
    r.timeout = 1;
    r.keep = true;
    const JSONValue v = SandboxRun::run(r, jail_);
    EXPECT_EQ(*result(v).get("timed_out"), JSONValue(true));
    const fs::path tick = fs::path(*v.get("folder")->stringValue()) / "tick";
    ASSERT_TRUE(fs::exists(tick));
    const auto before = fs::file_size(tick);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(fs::file_size(tick), before);
    fs::remove_all(tick.parent_path().parent_path());
}

TEST(CounterRunnerMatch, NumbersStringsAndWhiteSpace) {
    const std::vector<std::tuple<std::string, JSONValue, bool>> cases = {
        {"42\n", JSONValue(42), true},
        {"42\n", JSONValue("42"), false},
        {"  hello \n  world  ", JSONValue("hello world"), true},
        {"Hello world", JSONValue("hello world"), false},
        {"", JSONValue(0), false},
        {"", JSONValue(""), true},
        {"{\"b\":2,\"a\":1}", JSONValue::object({{"a", 1}, {"b", 2}}), true},
        {"[1,2]", JSONValue::array({2, 1}), false},
        {"a/b", JSONValue::array({"x"}), false},
        {"a b", JSONValue("a\u3000b"), true},
    };
    for (const auto& [output, expected, want] : cases) EXPECT_EQ(CounterRunner::matches(output, expected), want) << output;
}

TEST_F(SandboxRunTest, CounterexampleCases) {
    const std::vector<JSONValue> inputs = {JSONValue::object({{"a", 1}}), JSONValue("x/y")};
    EXPECT_EQ(CounterRunner::run("cat", inputs, std::nullopt, 10, true, jail_),
              JSONValue::object({{"dryRun", true}, {"command", "cat"}, {"cases", 2}}));
    EXPECT_EQ(test::errorOf([&] { CounterRunner::run("cat", inputs, std::vector<JSONValue>{JSONValue(1)}, 10, false, jail_); })
                  .message(),
              "expected 개수 오류");
    EXPECT_EQ(test::errorOf([&] { CounterRunner::run("cat", inputs, std::nullopt, 601, false, jail_); }).message(),
              "위험 명령 또는 시간 범위 오류(1~600초)");
    SKIP_WITHOUT_JAIL();
    EXPECT_EQ(CounterRunner::run("cat", {}, std::nullopt, 10, false, jail_),
              JSONValue::object({{"failures", 0}, {"cases", JSONValue::array()}}));
    const JSONValue echoed = CounterRunner::run("cat", inputs, inputs, 10, false, jail_);
    EXPECT_EQ(*echoed.get("failures"), JSONValue(0));
    EXPECT_EQ(*echoed.get("cases")->arrayValue()->at(1).get("result")->get("stdout"), JSONValue("\"x\\/y\"\n"));
    const JSONValue failing = CounterRunner::run("exit 3", {JSONValue(1)}, std::nullopt, 10, false, jail_);
    EXPECT_EQ(*failing.get("failures"), JSONValue(1));
    EXPECT_EQ(*failing.get("cases")->arrayValue()->at(0).get("result")->get("exit_code"), JSONValue(3));
    const JSONValue slow = CounterRunner::run("sleep 5", {JSONValue(1)}, std::nullopt, 1, false, jail_);
    EXPECT_EQ(*slow.get("cases")->arrayValue()->at(0).get("result")->get("timed_out"), JSONValue(true));
    // Only the private /tmp and home may be written.
    const std::string outside = dir_.file("written");
    const JSONValue writes = CounterRunner::run("touch $HOME/h /tmp/t && touch " + outside, {JSONValue(1)}, std::nullopt, 10,
                                                false, jail_);
    EXPECT_EQ(*writes.get("failures"), JSONValue(1));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(scratchCount(), 0u);
}

}  // namespace
}  // namespace yelto
