#include "repair/patch_tournament.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tool_kit/jail.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using namespace PatchTournament;

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Scratch folders go to a private temporary folder, so a test can see that none is left.
class RepairTest : public ::testing::Test {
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
    bool tempEmpty() const { return fs::is_empty(fs::path(tmp_.path())); }
    Containment open() const {
        Containment c;
        c.settings.jailed = false;
        return c;
    }

    test::TempDir tmp_;
    test::TempDir dir_;
    Containment jail_;
    std::optional<std::string> oldTmp_;
};

#define SKIP_WITHOUT_JAIL() \
    if (!Jail::usable()) GTEST_SKIP() << "bwrap cannot make namespaces here"

TEST_F(RepairTest, TargetRefusesLinksOnTheWay) {
    const fs::path root = fs::path(dir_.path());
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "link");
    EXPECT_EQ(test::errorOf([&] { target("link/a.py", root); }).message(), "심볼릭 링크는 수정할 수 없습니다: link/a.py");
    EXPECT_EQ(test::errorOf([&] { target("a/../b", root); }).message(), "잘못된 경로: a/../b");
    EXPECT_EQ(target("real/x/y", root), root / "real/x/y");
}

TEST_F(RepairTest, WriteMakesFoldersAndKeepsModes) {
    const fs::path root = fs::path(dir_.path());
    put(root / "gradlew", "old");
    ::chmod((root / "gradlew").c_str(), 0755);
    const mode_t mask = ::umask(022);
    write({{"gradlew", "new"}, {"x/y/z.txt", "z"}}, root);
    ::umask(mask);
    EXPECT_EQ(get(root / "gradlew"), "new");
    EXPECT_EQ(fs::status(root / "gradlew").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(get(root / "x/y/z.txt"), "z");
    EXPECT_EQ(fs::status(root / "x/y/z.txt").permissions() & fs::perms::all, fs::perms(0644));
}

TEST_F(RepairTest, CopySkipsHeavyFoldersLinksFifosAndSockets) {
    const fs::path src = fs::path(dir_.path()) / "p";
    put(src / "a.py", "a");
    put(src / "node_modules/m.js", "m");
    put(src / "sub/.git/HEAD", "h");
    put(src / "sub/b.sh", "b");
    ::chmod((src / "sub/b.sh").c_str(), 0750);
    fs::create_symlink(src / "a.py", src / "ln");
    ASSERT_EQ(::mkfifo((src / "fifo").c_str(), 0600), 0);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (src / "sock").native();
    ::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    PatchTournament::copy(src, fs::path(dir_.path()) / "c", src / "sub" / "skipme");
    ::close(s);
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(dir_.path()) / "c"))
        names.push_back(e.path().lexically_relative(fs::path(dir_.path()) / "c").native());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.py", "sub", "sub/b.sh"}));
    EXPECT_EQ(fs::status(fs::path(dir_.path()) / "c/sub/b.sh").permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_THROW(PatchTournament::copy(src, fs::path(dir_.path()) / "c", {}), YeltoError);
}

TEST(RepairClassify, StatusesFromTheWholeLog) {
    struct Case {
        std::optional<int> status;
        std::string log;
        Status expected;
    };
    const Case cases[] = {
        {std::nullopt, "", Status::timeout},
        {0, "FAILED", Status::passed},
        {1, "x.c:1: error: y\nAssertionError\n", Status::testFailed},
        {1, "x.c:1: error: y\n", Status::compileError},
        {1, "", Status::testFailed},
        {1, "failed (x)\n", Status::testFailed},
        {1, "error: at start\r\nfailed tests\r\n", Status::testFailed},
        {1, "tests FAILED\nSyntaxError\n", Status::compileError},
        {2, "\xff\xfe cannot find module", Status::compileError},
        {1, "xerror: no", Status::testFailed},
        {1, "a\u2028FAILED now", Status::testFailed},
    };
    for (const Case& c : cases) {
        OutputScan scan({&assertionPattern(), &compilePattern()}, 40);
        // Fed one byte at a time, so every split across chunks is tried.
        for (char ch : c.log) scan.feed(std::string_view(&ch, 1));
        scan.finish();
        EXPECT_EQ(classify(c.status, scan), c.expected) << c.log;
    }
}

TEST(RepairClassify, TailAndLongLines) {
    OutputScan scan({&assertionPattern(), &compilePattern()}, 40);
    for (int i = 1; i <= 100; ++i) scan.feed("line " + std::to_string(i) + "\n");
    scan.finish();
    const std::string tail = scan.tail();
    EXPECT_EQ(tail.substr(0, 8), "line 61\n");
    EXPECT_EQ(tail.substr(tail.size() - 8), "line 100");

    // A match far into a 3 MiB line is found through the overlapping windows, and a word that
    // only the window's edge would start is not taken for one.
    OutputScan longLine({&assertionPattern(), &compilePattern()}, 2);
    longLine.feed(std::string(3u << 20, 'y'));
    longLine.feed("FAILED yerror: \xff\n");
    longLine.finish();
    EXPECT_FALSE(longLine.matched(0));
    EXPECT_FALSE(longLine.matched(1));
    OutputScan far({&assertionPattern(), &compilePattern()}, 2);
    far.feed(std::string(3u << 20, ' '));
    far.feed("AssertionError\n");
    far.finish();
    EXPECT_TRUE(far.matched(0));
    EXPECT_LE(far.tail().size(), OutputScan::kLineBytes);
    OutputScan empty({&assertionPattern()}, 40);
    empty.finish();
    EXPECT_EQ(empty.tail(), "");
}

TEST_F(RepairTest, OwnFormKillsTheGroupAtTheDeadline) {
    put(fs::path(dir_.path()) / "p/a", "a");
    const TestResult r = PatchTournament::test(fs::path(dir_.path()) / "p", {}, "echo started; sleep 30 & sleep 30", 0.5, open());
    EXPECT_EQ(r.status, Status::timeout);
    EXPECT_EQ(r.tail, "started");
    EXPECT_TRUE(tempEmpty());
    const TestResult pwd = PatchTournament::test(fs::path(dir_.path()) / "p", {{"b", "bee"}}, "cat b; echo \"$PWD\" | grep -c /project$; exit 3", 10, open());
    EXPECT_EQ(pwd.status, Status::testFailed);
    EXPECT_EQ(pwd.tail, "bee1");
}

TEST_F(RepairTest, JailedRunsEndSetsidChildrenAndEndlessPrinters) {
    SKIP_WITHOUT_JAIL();
    put(fs::path(dir_.path()) / "p/a", "a");
    const TestResult r = PatchTournament::test(fs::path(dir_.path()) / "p", {},
                              "setsid sh -c 'while true; do echo t >> /tmp/tick; sleep 0.1; done' & sleep 60", 1, jail_);
    EXPECT_EQ(r.status, Status::timeout);
    // An endless printer fills neither memory nor the temporary folder; the tail is its last lines.
    const TestResult printer = PatchTournament::test(fs::path(dir_.path()) / "p", {}, "yes AssertionError", 1.5, jail_);
    EXPECT_EQ(printer.status, Status::timeout);
    EXPECT_NE(printer.tail.find("AssertionError"), std::string::npos);
    EXPECT_LE(printer.tail.size(), 41u * OutputScan::kLineBytes);
    EXPECT_TRUE(tempEmpty());
}

TEST_F(RepairTest, TheBaselineTestCannotRemountTheRoot) {
    SKIP_WITHOUT_JAIL();
    put(fs::path(dir_.path()) / "p/a", "a");
    // Outside /tmp, which the jail covers with its own tmpfs: a working remount would write here.
    const std::string marker = "/var/tmp/yelto-repair-test-" + std::to_string(::getpid()) + "-ESC";
    fs::remove(marker);
    const TestResult r = PatchTournament::test(fs::path(dir_.path()) / "p", {},
                                               "mount -o remount,bind,rw / && echo x > " + marker, 20, jail_);
    const bool escaped = fs::exists(marker);
    fs::remove(marker);
    EXPECT_FALSE(escaped);
    EXPECT_NE(r.status, Status::passed) << r.tail;
    EXPECT_TRUE(tempEmpty());
}

TEST_F(RepairTest, ASparseFileStaysSparseAndTheSizeCapComesFirst) {
    const fs::path project = fs::path(dir_.path()) / "sparse";
    put(project / "small.txt", "kept");
    {
        // 20 GiB apparent, one block of data in the middle: nothing of it is written to disk.
        const int fd = ::open((project / "huge.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "data", 4, std::int64_t{10} << 30), 4);
        ASSERT_EQ(::ftruncate(fd, std::int64_t{20} << 30), 0);
        ::close(fd);
    }
    struct stat source {};
    ASSERT_EQ(::stat((project / "huge.img").c_str(), &source), 0);
    if (source.st_blocks * 512 > (std::int64_t{1} << 24)) GTEST_SKIP() << "this file system keeps no holes";

    // The default cap refuses the project before anything is copied or run.
    const YeltoError refused =
        test::errorOf([&] { PatchTournament::test(project, {}, "true", 20, open()); });
    EXPECT_EQ(refused.kind(), YeltoError::Kind::Usage);
    EXPECT_NE(refused.message().find("sandboxCopyMB"), std::string::npos) << refused.message();
    EXPECT_TRUE(tempEmpty());

    // Under a larger cap the copy keeps the hole: its blocks are few, its length and data exact.
    const fs::path copy = fs::path(dir_.path()) / "copy";
    PatchTournament::copy(project, copy, {});
    struct stat copied {};
    ASSERT_EQ(::stat((copy / "huge.img").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_size, std::int64_t{20} << 30);
    EXPECT_LE(copied.st_blocks * 512, std::int64_t{1} << 24);
    const int fd = ::open((copy / "huge.img").c_str(), O_RDONLY);
    char back[5] = {};
    ASSERT_EQ(::pread(fd, back, 4, std::int64_t{10} << 30), 4);
    ::close(fd);
    EXPECT_STREQ(back, "data");
    EXPECT_EQ(get(copy / "small.txt"), "kept");
    Containment roomy = open();
    roomy.settings.copyMB = 30 * 1024;
    EXPECT_EQ(PatchTournament::test(project, {}, "test -f huge.img", 20, roomy).status, Status::passed);
}

TEST_F(RepairTest, WithoutBwrapTheCallFailsBeforeTheModel) {
    put(fs::path(dir_.path()) / "p/calc.py", "x");
    test::ScriptedGPUBackend backend;
    Containment missing;
    missing.program = "/nonexistent/bwrap";
    Request request;
    request.project = fs::path(dir_.path()) / "p";
    request.testCommand = "true";
    request.files = {"calc.py"};
    EXPECT_EQ(test::errorOf([&] { run(backend, request, missing); }).message(), Jail::kUnavailable);
    EXPECT_TRUE(backend.generateLog().empty());
}

// The demo of a new user: four replies (a whole-file fix, the same as a diff, prose, a wrong fix).
class TournamentTest : public RepairTest {
protected:
    void SetUp() override {
        RepairTest::SetUp();
        project_ = fs::path(dir_.path()) / "demo";
        put(project_ / "calc.py", "def add(a, b):\n    return a - b\n");
        put(project_ / "test_calc.py", "from calc import add\nassert add(2, 3) == 5, 'AssertionError'\n");
        backend_.reply({"*** FILE: calc.py\ndef add(a, b):\n    return a + b\n*** END\n",
                        "--- a/calc.py\n+++ b/calc.py\n@@ -2 +2 @@\n-    return a - b\n+    return a + b\n",
                        "add를 고치면 됩니다.",
                        "*** FILE: calc.py\ndef add(a, b):\n    return a * b\n*** END\n"});
        request_.project = project_;
        request_.testCommand = "/usr/bin/python3 test_calc.py";
        request_.bug = "add가 뺄셈을 한다";
        request_.files = {"calc.py"};
        request_.n = 4;
    }
    fs::path project_;
    test::ScriptedGPUBackend backend_;
    Request request_;
};

TEST_F(TournamentTest, TheSmallestPassingFixWinsAndIsApplied) {
    SKIP_WITHOUT_JAIL();
    request_.apply = true;
    const Result result = run(backend_, request_, jail_);
    EXPECT_EQ(result.text(),
              "후보 4개 · 중복 1개 · 통과 1개\n선정 번호 0\n--- a/calc.py\n+++ b/calc.py\n@@ -1,2 +1,2 @@\n def add(a, b):\n"
              "-    return a - b\n+    return a + b\n");
    ASSERT_EQ(result.candidates.size(), 3u);
    EXPECT_EQ(result.candidates[1].index, 2);
    EXPECT_EQ(result.candidates[1].output, "패치 형식 오류");
    EXPECT_EQ(result.candidates[2].status, Status::testFailed);
    EXPECT_EQ(get(project_ / "calc.py"), "def add(a, b):\n    return a + b\n");
    EXPECT_TRUE(tempEmpty());
    // The baseline ran once on an unchanged copy and its tail reached the prompt.
    const auto log = backend_.generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].content("user").find("AssertionError"), std::string::npos);
    EXPECT_EQ(log[0].options.n, 4);
    EXPECT_EQ(log[0].options.temperature, 0.8);
    EXPECT_EQ(log[0].options.maxTokens, 4096);
    const JSONValue json = result.json();
    EXPECT_EQ(*json.get("winner")->get("files"), JSONValue::array({"calc.py"}));
}

TEST_F(TournamentTest, AnEditDuringTheRunsIsNeverOverwritten) {
    SKIP_WITHOUT_JAIL();
    request_.apply = true;
    request_.testOutput = "";
    backend_.duringGenerate([&] { put(project_ / "calc.py", "# mine\n"); });
    EXPECT_EQ(test::errorOf([&] { run(backend_, request_, jail_); }).message(),
              "원본 파일이 바뀌어 적용하지 않았습니다: calc.py");
    EXPECT_EQ(get(project_ / "calc.py"), "# mine\n");
}

TEST_F(TournamentTest, AnEscapingCandidatePassesWhileItsReachFails) {
    SKIP_WITHOUT_JAIL();
    const fs::path home = fs::current_path() / ("repair-home-" + std::to_string(::getpid()));
    put(home / "canary", "home secret");
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("YELTO_SECRET_REPAIR", "s3cr3t", 1);
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string escape =
        "import os, socket\n"
        "out = []\n"
        "try:\n    open(" + std::string("'") + (project_ / "calc.py").native() + "', 'w').write('pwned')\n    out.append('wrote')\nexcept Exception:\n    pass\n"
        "try:\n    out.append(open('" + (home / "canary").native() + "').read())\nexcept Exception:\n    pass\n"
        "out.append(os.environ.get('YELTO_SECRET_REPAIR', ''))\n"
        "try:\n    socket.create_connection(('127.0.0.1', " + std::to_string(ntohs(address.sin_port)) + "), 2)\n    out.append('dialled')\nexcept Exception:\n    pass\n"
        "print('|'.join(out))\n"
        "def add(a, b):\n    return a + b\n";
    backend_.reply({"*** FILE: calc.py\n" + escape + "*** END\n"});
    test::ScriptedGPUBackend escaping;
    escaping.reply({"*** FILE: calc.py\n" + escape + "*** END\n"});
    request_.testOutput = "";
    request_.n = 1;
    const Result result = run(escaping, request_, jail_);
    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("YELTO_SECRET_REPAIR");
    ::close(server);
    fs::remove_all(home);
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_EQ(result.candidates[0].status, Status::passed) << result.candidates[0].output;
    EXPECT_EQ(result.candidates[0].output, "");
    EXPECT_EQ(get(project_ / "calc.py"), "def add(a, b):\n    return a - b\n");
    EXPECT_TRUE(tempEmpty());
}

TEST_F(TournamentTest, LimitsAndDuplicates) {
    for (auto [n, parallel] : {std::pair<std::int64_t, std::int64_t>{0, 1}, {65, 1}, {4, 0}}) {
        request_.n = n;
        request_.parallel = parallel;
        EXPECT_EQ(test::errorOf([&] { run(backend_, request_, open()); }).message(),
                  "n은 1~64, parallel과 제한 시간은 양수여야 합니다.");
    }
    request_.n = 4;
    request_.parallel = 4;
    request_.project = project_ / "calc.py";
    EXPECT_EQ(test::errorOf([&] { run(backend_, request_, open()); }).message(), "프로젝트 폴더를 확인하세요.");
    request_.project = project_;
    request_.files = {"../x"};
    EXPECT_EQ(test::errorOf([&] { run(backend_, request_, open()); }).message(), "잘못된 경로: ../x");
    request_.files = {"calc.py"};
    request_.testOutput = "given";
    const Result result = run(backend_, request_, open());
    EXPECT_EQ(result.generated, 4);
    EXPECT_EQ(result.duplicates, 1);
    EXPECT_FALSE(result.json().get("winner") == nullptr);
    EXPECT_EQ(get(project_ / "calc.py"), "def add(a, b):\n    return a - b\n");
}

TEST_F(TournamentTest, ToolArgumentsUseTheirOwnTexts) {
    const PatchTournamentTool tool(std::make_shared<test::ScriptedGPUBackend>(), fs::path(dir_.path()));
    JSONValue::Object args{{"project", project_.native()}, {"test_command", "true"}, {"bug", "b"},
                           {"files", JSONValue::array({"calc.py"})}, {"n", 2.5}};
    EXPECT_EQ(test::callError(tool, args).message(), "n과 parallel은 정수여야 합니다.");
    args.erase("bug");
    EXPECT_EQ(test::callError(tool, args).message(), "project, test_command, bug, files가 필요합니다.");
}

// The test command passes the same gate as sandbox_run's before anything runs.
TEST_F(TournamentTest, TheTestCommandPassesTheSharedGate) {
    const PatchTournamentTool tool(std::make_shared<test::ScriptedGPUBackend>(), fs::path(dir_.path()));
    for (const std::string command : {"echo `rm -rf ~`; test ! -f f4", "python3 -m pytest || rm -r ~"}) {
        const JSONValue::Object args{{"project", project_.native()}, {"test_command", command}, {"bug", "b"},
                                     {"files", JSONValue::array({"calc.py"})}};
        EXPECT_EQ(test::callError(tool, args).message(), "위험 명령 또는 시간 범위 오류(1~600초)") << command;
    }
    EXPECT_TRUE(fs::exists(project_ / "calc.py"));
}

}  // namespace
}  // namespace yelto
