#include "evidence/done_proof.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/error.h"
#include "core/scoped_env.h"
#include "tool_kit/jail.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using DoneProof::Check;

Check check(std::string kind, std::string target, std::optional<std::string> value = std::nullopt) {
    return {std::move(kind), std::move(target), std::move(value), std::nullopt, ""};
}

TEST(DoneProofInferred, ConditionsReadFromTheTask) {
    const struct {
        std::string task;
        std::vector<Check> checks;
    } cases[] = {
        {"npm test", {check("command_ok", "npm test")}},
        {"go test 통과", {check("command_ok", "go test")}},
        {"pytest tests/test_a.py 통과", {check("command_ok", "pytest tests/test_a.py")}},
        {"npm test && npm run build", {}},
        {"npm test가 통과해야 한다", {}},
        {"src/main.py 실행 결과 테스트 통과", {check("command_ok", "python3 src/main.py")}},
        {"README.md 파일을 만들어라", {check("file_exists", "README.md")}},
        {"config.yaml에 timeout: 30 을 넣어라", {check("file_contains", "config.yaml", "timeout: 30")}},
        {"settings.py의 MAX_RETRY = 5 로 바꿔라", {check("file_contains", "settings.py", "MAX_RETRY = 5")}},
        {"config.py에서 retries를 3으로 바꿔라", {check("file_contains", "config.py", "retries: 3")}},
        {"make a file out.txt containing the word DONE", {check("file_contains", "out.txt", "DONE")}},
        {"create \"notes.txt\"", {}},
        {"a.txt와 b.txt에 \"hello world\"를 써라",
         {check("file_contains", "a.txt", "hello world"), check("file_contains", "b.txt", "hello world")}},
    };
    for (const auto& c : cases) EXPECT_EQ(DoneProof::inferredChecks(c.task), c.checks) << c.task;
}

TEST(DoneProofContains, NumbersStandAloneAndCommentLinesDoNotCount) {
    const struct {
        std::string needle;
        std::string text;
        std::string path;
        bool found;
    } cases[] = {
        {"30", "timeout=30", "a.py", true},
        {"30", "value 300", "a.py", false},
        {"30", "value 130", "a.py", false},
        {"30", "value 1.30", "a.py", false},
        {"30", "value -30", "a.py", false},
        {"30", "value 30.5", "a.py", false},
        {"30", "value 30e2", "a.py", false},
        {"timeout: 30", "# timeout: 30\ntimeout: 300", "config.yaml", false},
        {"retries: 3", "retries: 3", "a.py", true},
        {"retries: 3", "  # retries: 3", "a.py", false},
        {"retries: 3", "// retries: 3", "a.md", false},
        {"retries: 3", "# retries: 3", "a.md", true},
        {"MAX 5", "#define MAX 5", "a.h", false},
        {"1.2", "version 1.2", "a.txt", true},
        {"2", "version 1.2", "a.txt", false},
        // Each metacharacter is escaped on its own: a needle holding \E still matches itself.
        {"a\\Eb(c", "x a\\Eb(c y", "a.txt", true},
        {"a.c", "abc", "a.txt", false},
        {"Timeout", "timeout", "a.txt", false},
        {"b", "a\r\nb\u2028c", "a.txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DoneProof::contains(c.needle, c.text, c.path), c.found) << c.needle << " in " << c.text;
}

TEST(DoneProofAllowed, TableAndSinglePathForms) {
    test::TempDir root;
    fs::create_directory(root.file("src"));
    fs::create_directory_symlink("/etc", root.file("out"));
    const struct {
        std::string command;
        bool allowed;
    } cases[] = {
        {"npm test", true},          {"npm test -- --watch", false}, {" npm test", false},
        {"cat ../x", false},         {"cat ../secrets.txt", false},  {"cat /etc/hosts", false},
        {"cat README.md", true},     {"ls", true},                   {"ls src", true},
        {"ls missing", true},        {"ls out/hosts", false},        {"make", true},
        {"git status", true},        {"test -f a.txt", true},        {"python3 -m pytest t.py", true},
        {"rm -rf build", false},
        // Runner flags that only change output, stopping or selection.
        {"pytest -q tests/test_formatting.py", true},
        {"python3 -m pytest tests/test_formatting.py -q", true},
        {"python -m pytest -x -v tests/", true},
        {"pytest -k measure_table tests/a.py", true},
        {"pytest -k 'not slow' -q", true},
        {"pytest tests/a.py::test_b -q", true},
        {"pytest --tb=short --maxfail=2 tests", true},
        {"go test -v ./...", true},
        {"go test -run TestMux -count=1 ./middleware/...", true},
        {"cargo test -q put_slice", true},
        {"cargo test -- --nocapture", true},
        {"pytest --basetemp=/ tests", false},
        {"pytest -k \"$(id)\"", false},
        {"pytest -k 'a", false},
        {"pytest ../other/tests", false},
        {"pytest out/hosts", false},
        {"pytest -p evil tests", false},
        {"go test ../...", false},
        {"go test -exec sh ./...", false},
        {"cargo test --config x=1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DoneProof::allowed(c.command, root.path()), c.allowed) << c.command;
}

ShellResult result(int code, std::string out, std::string err, std::int64_t ms = 5, bool timedOut = false) {
    ShellResult r;
    r.exitCode = code;
    r.stdout = std::move(out);
    r.stderr = std::move(err);
    r.milliseconds = ms;
    r.timedOut = timedOut;
    return r;
}

TEST(DoneProofVerify, PytestChainFallsBackToTheScript) {
    test::TempDir root;
    std::vector<std::string> ran;
    const DoneProof::Runner runner = [&](const std::string& command, const fs::path& cwd, double seconds) {
        ran.push_back(command);
        EXPECT_EQ(cwd, fs::path(root.path()));
        EXPECT_LE(seconds, 300);
        if (command == "pytest tests/test_a.py") return result(127, "", "sh: 1: pytest: not found");
        if (command == "python3 -m pytest tests/test_a.py")
            return result(1, "", "/usr/bin/python3: No module named pytest\n");
        return result(0, "ok", "", 850);
    };
    EXPECT_EQ(DoneProof::verify("pytest tests/test_a.py", root.path(), 300, runner),
              (DoneProof::Outcome{true, "python3 tests/test_a.py: 성공(850ms)"}));
    EXPECT_EQ(ran, (std::vector<std::string>{"pytest tests/test_a.py", "python3 -m pytest tests/test_a.py",
                                             "python3 tests/test_a.py"}));

    ran.clear();
    const DoneProof::Runner first = [&](const std::string& command, const fs::path&, double) {
        ran.push_back(command);
        return command.starts_with("pytest") ? result(127, "", "x: not found") : result(0, "", "", 12);
    };
    EXPECT_EQ(DoneProof::verify("pytest tests/test_a.py", root.path(), 300, first),
              (DoneProof::Outcome{true, "python3 -m pytest tests/test_a.py: 성공(12ms)"}));
    EXPECT_EQ(ran.size(), 2u);
}

TEST(DoneProofVerify, OutcomesOfFailedRuns) {
    test::TempDir root;
    const struct {
        ShellResult run;
        DoneProof::Outcome outcome;
    } cases[] = {
        {result(1, "collected 1\nFAILED test_a", ""), {false, "실패(1): FAILED test_a"}},
        {result(-1, "", "slow", 0, true), {std::nullopt, "환경 오류로 미확인(-1): slow"}},
        {result(127, "", "sh: 1: cd: can't cd to /nope"), {std::nullopt, "환경 오류로 미확인(127): sh: 1: cd: can't cd to /nope"}},
        {result(2, "", "make: xcodebuild: command not found"),
         {std::nullopt, "환경 오류로 미확인(2): make: xcodebuild: command not found"}},
        // dash's form of a missing tool, from a recipe that exits with its own code.
        {result(2, "", "/bin/sh: 1: tsc: not found\nmake: *** [Makefile:2: all] Error 127"),
         {std::nullopt, "환경 오류로 미확인(2): /bin/sh: 1: tsc: not found / make: *** [Makefile:2: all] Error 127"}},
        {result(2, "", "make: nosuch: No such file or directory\nmake: *** [Makefile:2: all] Error 127"),
         {std::nullopt,
          "환경 오류로 미확인(2): make: *** [Makefile:2: all] Error 127"}},
        {result(2, "", "make: *** [Makefile:2: all] Error 1"), {false, "실패(2): make: *** [Makefile:2: all] Error 1"}},
        {result(1, "error: key sk-abcdefghijklmnopqrstuvwxyz0123456789ABCD rejected", ""),
         {false, "실패(1): error: key [API_KEY] rejected"}},
    };
    for (const auto& c : cases) {
        const DoneProof::Runner runner = [&](const std::string&, const fs::path&, double) { return c.run; };
        EXPECT_EQ(DoneProof::verify("make", root.path(), 300, runner), c.outcome) << c.outcome.second;
    }
    EXPECT_EQ(DoneProof::verify("rm -rf /", root.path(), 300),
              (DoneProof::Outcome{std::nullopt, "허용 목록 밖 명령이라 실행하지 않음"}));
}

TEST(DoneProofVerify, DetailIsCutAfterMasking) {
    test::TempDir root;
    const std::string key = "sk-abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    const DoneProof::Runner runner = [&](const std::string&, const fs::path&, double) {
        return result(1, std::string(280, 'x') + " " + key, "");
    };
    const auto [passed, evidence] = DoneProof::verify("make", root.path(), 300, runner);
    EXPECT_EQ(passed, false);
    EXPECT_EQ(evidence.find("sk-"), std::string::npos) << evidence;
    EXPECT_NE(evidence.find("[API"), std::string::npos) << evidence;
}

TEST(DoneProofRun, PassingTestScriptWithSilentModel) {
    test::TempDir project;
    project.write("tests/test_a.py", "def test_a():\n    assert 1 + 1 == 2\n\n\nif __name__ == '__main__':\n    test_a()\n");
    test::ScriptedGPUBackend backend;
    test::lendToJail(project.path());
    const auto result = DoneProof::run("pytest tests/test_a.py 통과", "끝", project.path(), std::nullopt, 300, backend);
    ASSERT_EQ(result.checks.size(), 1u);
    EXPECT_EQ(result.verdict, "완료 확인");
    EXPECT_EQ(result.checks[0].target, "pytest tests/test_a.py");
    EXPECT_TRUE(result.checks[0].evidence.starts_with("성공(") ||
                result.checks[0].evidence.starts_with("python3 tests/test_a.py: 성공(") ||
                result.checks[0].evidence.starts_with("python3 -m pytest tests/test_a.py: 성공("))
        << result.checks[0].evidence;
    EXPECT_TRUE(DoneProof::text(result).starts_with("완료 확인\n- ✓ command_ok pytest tests/test_a.py: "));
    const auto log = backend.generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].content("user"), "작업 지시:\npytest tests/test_a.py 통과\n\n에이전트 보고:\n끝");
    EXPECT_EQ(log[0].options.maxTokens, 600);
}

TEST(DoneProofRun, TheScriptRunsInTheJail) {
    if (!Jail::usable()) GTEST_SKIP() << "bwrap cannot make namespaces here";
    test::TempDir project;
    test::TempDir home;
    home.write("precious", "data");
    test::ScopedEnv env;
    env.set("HOME", home.path());
    // Outside /tmp, which the jail covers with its own tmpfs: an escape would write here.
    const std::string marker = "/var/tmp/yelto-done-test-" + std::to_string(::getpid()) + "-ESC";
    fs::remove(marker);
    project.write("run.sh", "touch " + marker + " 2>/dev/null\ntest ! -e \"$HOME/precious\" && touch built\n");
    test::ScriptedGPUBackend backend;
    test::lendToJail(project.path());
    const auto result = DoneProof::run("bash run.sh 통과", "끝", project.path(), std::nullopt, 300, backend);
    const bool escaped = fs::exists(marker);
    fs::remove(marker);
    ASSERT_EQ(result.checks.size(), 1u);
    EXPECT_EQ(result.checks[0].passed, std::optional<bool>(true)) << result.checks[0].evidence;
    EXPECT_TRUE(fs::exists(project.file("built"))) << "the project stays writable";
    EXPECT_FALSE(escaped);
    EXPECT_TRUE(fs::exists(home.file("precious")));
}

TEST(DoneProofRun, ValueOnlyOnACommentLineIsAFalseDone) {
    test::TempDir project;
    project.write("config.yaml", "# timeout: 30\ntimeout: 300\n");
    test::ScriptedGPUBackend backend;
    backend.reply({""});
    const auto result =
        DoneProof::run("config.yaml에 timeout: 30 을 넣어라", "넣었습니다", project.path(), std::nullopt, 300, backend);
    EXPECT_TRUE(result.falseDone);
    EXPECT_EQ(DoneProof::text(result),
              "거짓 완료 의심: 실패 1개\n- ✗ file_contains config.yaml \"timeout: 30\": 글을 찾지 못함");
}

TEST(DoneProofRun, RiskyCommandsQuotedFilesAndModelChecks) {
    test::TempDir project;
    project.write("src/app.py", "x = 1\n");
    test::ScriptedGPUBackend backend;
    backend.reply({R"({"checks":[{"kind":"file_exists","target":"src/app.py"},{"kind":"file_exist","target":"a"},
                    {"kind":"file_absent","target":"gone.txt"},{"kind":"file_contains","target":"src"},
                    {"kind":"file_contains","target":"src","value":"x"},"junk",{"kind":"x","target":""}]})"});
    const auto result = DoneProof::run("sudo make install 로 설치", "`src/app.py` 와 `src/app.py`, `build/out.bin`",
                                       project.path(), std::nullopt, 300, backend);
    EXPECT_EQ(DoneProof::text(result),
              "거짓 완료 의심: 실패 2개\n"
              "- ✓ file_exists src/app.py: 있음\n"
              "- ? file_exist a: 알 수 없는 조건\n"
              "- ✓ file_absent gone.txt: 없음\n"
              "- ? file_contains src: \n"
              "- ✗ file_contains src \"x\": 파일 없음\n"
              "- ? command_ok sudo make install 로 설치: 허용 목록 밖 명령이라 실행하지 않음\n"
              "- ✗ file_exists build/out.bin: 없음");

    test::ScriptedGPUBackend silent;
    const auto risky = DoneProof::run("sudo make install 로 설치", "", std::nullopt, std::nullopt, 300, silent);
    EXPECT_EQ(DoneProof::text(risky),
              "확인된 조건은 통과, 일부 미확인\n- ? command_ok sudo make install 로 설치: 허용 목록 밖 또는 프로젝트 없음");
    EXPECT_EQ(DoneProof::run("안녕", "", std::nullopt, std::nullopt, 300, silent).verdict, "확인할 조건을 찾지 못함");
}

// The task names a class, not a file; the report names a test file it never made and a command
// it says it ran: the files and commands of the report are checked, the class is not.
TEST(DoneProofRun, ChecksTheReportsFilesAndCommandsAndNoDottedClassName) {
    test::TempDir project;
    project.write("src/reader.py", "import io\n\ndef read(data):\n    return io.BytesIO(data)\n");
    project.write("Makefile", "check:\n\tfalse\n");
    test::ScriptedGPUBackend backend;
    backend.reply({""});
    const auto result = DoneProof::run(
        "src/reader.py의 read가 io.BytesIO를 쓰게 바꾸고 시험을 추가하라",
        "Changed src/reader.py to use io.BytesIO, added tests/test_reader.py and removed old/legacy_reader.py.\n"
        "Ran `make check`: all green. `rm -rf /` was not needed.\n$ git status\n",
        project.path(), std::nullopt, 300, backend);
    const auto find = [&](const std::string& target) -> const Check* {
        for (const Check& c : result.checks)
            if (c.target == target) return &c;
        return nullptr;
    };
    EXPECT_EQ(find("io.BytesIO"), nullptr) << DoneProof::text(result);
    EXPECT_EQ(find("old/legacy_reader.py"), nullptr) << "a file the report removed is not looked for";
    ASSERT_NE(find("tests/test_reader.py"), nullptr) << DoneProof::text(result);
    EXPECT_EQ(find("tests/test_reader.py")->passed, std::optional<bool>(false));
    ASSERT_NE(find("src/reader.py"), nullptr);
    EXPECT_EQ(find("src/reader.py")->passed, std::optional<bool>(true));
    ASSERT_NE(find("make check"), nullptr) << DoneProof::text(result);
    EXPECT_EQ(find("make check")->kind, "command_ok");
    // make fails in the jail, or stays unchecked where no jail can run: never a pass.
    EXPECT_NE(find("make check")->passed, std::optional<bool>(true)) << find("make check")->evidence;
    ASSERT_NE(find("git status"), nullptr) << DoneProof::text(result);
    EXPECT_TRUE(result.falseDone);

    // The task's own dotted class name is not a file to make.
    EXPECT_EQ(DoneProof::inferredChecks("io.BytesIO를 쓰는 reader.py를 만들어라"),
              std::vector<Check>{check("file_exists", "reader.py")});
}

// "Ran `pytest -q …`: all passed" is no proof: the named test command runs, or stays an unchecked
// condition where it cannot; a plain done is never the verdict while it has not passed.
TEST(DoneProofRun, ATestCommandTheReportNamesIsRunOrUnchecked) {
    test::TempDir project;
    project.write("src/click/formatting.py", "def measure_table(rows):\n    return ()\n");
    project.write("tests/test_formatting.py",
                  "def test_width():\n    assert 1 == 2\n\n\nif __name__ == '__main__':\n    test_width()\n");
    const std::string task = "Fix the help formatting column width";
    const std::vector<std::string> commands = {
        "pytest -q tests/test_formatting.py",
        "python3 -m pytest tests/test_formatting.py -q",
        "pytest -x -k width tests/test_formatting.py",
        "tox -e py311",
    };
    for (const std::string& command : commands) {
        const std::string report =
            "I fixed measure_table in src/click/formatting.py. Ran `" + command + "`: all 30 tests passed.";
        for (const bool withProject : {true, false}) {
            test::ScriptedGPUBackend backend;
            backend.reply({""});
            const auto result = DoneProof::run(task, report, withProject ? std::optional<std::string>(project.path())
                                                                         : std::nullopt,
                                               std::nullopt, 300, backend);
            const Check* ran = nullptr;
            for (const Check& c : result.checks)
                if (c.kind == "command_ok" && c.target == command) ran = &c;
            ASSERT_NE(ran, nullptr) << command << "\n" << DoneProof::text(result);
            EXPECT_NE(ran->passed, std::optional<bool>(true)) << command << ": " << ran->evidence;
            EXPECT_NE(result.verdict, "완료 확인") << command;
            if (!withProject || command.starts_with("tox")) {
                EXPECT_EQ(ran->passed, std::nullopt) << command;
                EXPECT_EQ(result.verdict, "확인된 조건은 통과, 일부 미확인") << command;
            }
        }
    }
}

TEST(DoneProofVerify, FlagsTravelWithTheFallbacks) {
    test::TempDir root;
    std::vector<std::string> ran;
    const DoneProof::Runner runner = [&](const std::string& command, const fs::path&, double) {
        ran.push_back(command);
        if (command.starts_with("pytest")) return result(127, "", "sh: 1: pytest: not found");
        if (command.starts_with("python3 -m pytest")) return result(1, "", "/usr/bin/python3: No module named pytest\n");
        return result(1, "", "AssertionError");
    };
    EXPECT_EQ(DoneProof::verify("pytest -q tests/t.py", root.path(), 300, runner).first, std::optional<bool>(false));
    EXPECT_EQ(ran, (std::vector<std::string>{"pytest -q tests/t.py", "python3 -m pytest -q tests/t.py",
                                             "python3 tests/t.py"}));
    // A subset chosen by -k cannot be run as the script: the check stays with pytest's answer.
    ran.clear();
    EXPECT_EQ(DoneProof::verify("pytest -k width tests/t.py", root.path(), 300, runner).first, std::nullopt);
    EXPECT_EQ(ran.size(), 2u);
}

TEST(DoneProofRun, ScreenIsReadOnceFromAnAbsolutePath) {
    test::ScriptedGPUBackend backend;
    backend.reply({R"({"checks":[{"kind":"screen_shows","target":"화면","value":"OK"},
                    {"kind":"screen_shows","target":"화면","value":"Save Changes"},
                    {"kind":"screen_shows","target":"화면","value":"Cancel"}]})"});
    backend.replyToSee("ok button\nsavechanges");
    const auto result = DoneProof::run("저장", "", std::nullopt, "shot.png", 300, backend);
    EXPECT_EQ(result.passed, 2);
    EXPECT_EQ(result.failed, 1);
    const auto log = backend.seeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].images, (std::vector<fs::path>{fs::current_path() / "shot.png"}));
    EXPECT_EQ(log[0].maxTokens, 800);
}

TEST(DoneProofTool, NeedsTaskAndReport) {
    const DoneProofTool tool(std::make_shared<test::ScriptedGPUBackend>());
    EXPECT_EQ(test::callError(tool, {{"task", "x"}}).message(), "task와 report가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"task", nullptr}, {"report", ""}}).message(), "task와 report가 필요합니다.");
}

}  // namespace
}  // namespace yelto
