#include "tool_kit/failure_cause.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace yelto {
namespace {

using Diagnostic = FailureCause::Diagnostic;

std::string fixture(const std::string& name) {
    return test::readFile(std::string(YELTO_SOURCE_DIR) + "/tests/tool_kit/fixtures/" + name);
}

struct LogCase {
    const char* log;
    std::int64_t limit;
    std::vector<Diagnostic> expected;
};

class FailureCauseLogs : public ::testing::TestWithParam<LogCase> {};

TEST_P(FailureCauseLogs, Extract) {
    const test::TempDir project;
    const auto found = FailureCause::extract(fixture(GetParam().log), 1, project.path(), GetParam().limit);
    EXPECT_EQ(found, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FailureCauseLogs,
    ::testing::Values(
        LogCase{"traceback.log", 8, {{"runtime", "app/main.py", 12, "ValueError: bad input", "run"}}},
        LogCase{"chained.log",
                8,
                {{"runtime", std::nullopt, std::nullopt, "StopIteration", std::nullopt},
                 {"env", std::nullopt, std::nullopt, "ModuleNotFoundError: No module named 'x'", std::nullopt}}},
        LogCase{"gcc.log", 8, {{"compile", "src/a.c", 10, "src/a.c:10:5: error: expected ';' before 'return'", {}}}},
        LogCase{"tsc.log",
                8,
                {{"compile", "src/app.ts", 3,
                  "src/app.ts(3,7): error TS2322: Type string is not assignable to type number.", {}}}},
        LogCase{"shell.log",
                2,
                {{"env", std::nullopt, std::nullopt, "sh: foo: command not found", {}},
                 {"test", std::nullopt, std::nullopt, "FAILED test_one", {}}}}),
    [](const auto& info) {
        std::string name = info.param.log;
        return name.substr(0, name.find('.'));
    });

// Each rule in another letter case, one line at a time: the plain word search in front of the
// patterns lets every one of them through, and plain lines give nothing.
TEST(FailureCause, EveryRuleInAnyLetterCase) {
    const test::TempDir project;
    const struct {
        std::string line;
        std::string kind;  // "" for none
    } cases[] = {
        {"ModuleNotFoundERROR: x", "env"},     {"indentationerror: bad", "compile"},
        {"assertionError", "test"},            {"pkg.KeyboardINTERRUPT", "runtime"},
        {"app.SystemEXIT:", "runtime"},        {"thread PANICKED at x", "runtime"},
        {"SEGMENTATION FAULT (core dumped)", "runtime"}, {"sh: x: Command Not Found", "env"},
        {"x: NOT FOUND", "env"},               {"No Such File Or Directory", "env"},
        {"PERMISSION DENIED", "env"},          {"XCTAssertEqual failed", "test"},
        {"EXPECT (a).toBe(b)", "test"},        {"Error TS2304: x", "compile"},
        {"GCC said ERROR", "compile"},         {"FAILED", "test"},
        {"FATAL ERROR: x", "runtime"},         {"all good", ""},
        {"Exited fine", ""},                   {"  building step 3", ""},
        {"오류: 파일 없음", ""},               {"ſegmentation fault", "runtime"},
    };
    for (const auto& c : cases) {
        const auto found = FailureCause::extract(c.line, 1, project.path(), 8);
        if (c.kind.empty()) {
            EXPECT_TRUE(found.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.line;
        EXPECT_EQ(found[0].kind, c.kind) << c.line;
    }
}

// Lines end at every break form wherever it falls in the log; bytes that only resemble a break
// (a tab, NBSP, a curly quote) stay inside their line.
TEST(FailureCause, LinesEndAtEveryBreakFormAtAnyOffset) {
    const test::TempDir project;
    const char* breaks[] = {"\n", "\r", "\r\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    const std::string lookAlikes = " \xC2\xA0\xE2\x80\x99\xE2\x80\xAA\xC2";
    for (const char* brk : breaks) {
        for (std::size_t k = 0; k <= 33; ++k) {
            const std::string first = std::string(k, 'x') + " error: one" + lookAlikes;
            const std::string log = first + brk + "error: two\t" + brk + brk + "error: three";
            const std::vector<Diagnostic> expected = {
                {"runtime", std::nullopt, std::nullopt, first.substr(first.find_first_not_of(' ')), std::nullopt},
                {"runtime", std::nullopt, std::nullopt, "error: two", std::nullopt},
                {"runtime", std::nullopt, std::nullopt, "error: three", std::nullopt}};
            ASSERT_EQ(FailureCause::extract(log, 1, project.path(), 8), expected) << k << " " << testing::PrintToString(log);
        }
    }
}

TEST(FailureCause, NothingForSuccessOrNoLimit) {
    const std::string log = fixture("gcc.log");
    EXPECT_TRUE(FailureCause::extract(log, 0, "/tmp", 8).empty());
    EXPECT_TRUE(FailureCause::extract(log, 2, "/tmp", 0).empty());
}

TEST(FailureCause, TracebackKindsAndFramesOutsideTheProject) {
    namespace fs = std::filesystem;
    const test::TempDir dir;
    const fs::path real = fs::canonical(dir.path()) / "real";
    fs::create_directory(real);
    fs::create_directory_symlink(real, fs::path(dir.path()) / "link");
    struct Row {
        std::string frame, error, kind;
        std::optional<std::string> file;
    };
    for (const Row& row : {
             Row{real.native() + "/a.py", "AssertionError", "test", real.native() + "/a.py"},
             Row{dir.path() + "/link/a.py", "SyntaxError: invalid syntax", "compile", std::nullopt},
             Row{"lib/python3.11/x.py", "KeyError: 'k'", "runtime", std::nullopt},
             Row{"../elsewhere.py", "ImportError: no", "env", std::nullopt},
         }) {
        const std::string log = "Traceback (most recent call last):\n  File \"" + row.frame +
                                "\", line 4, in f\n    x()\n" + row.error + "\n";
        const auto found = FailureCause::extract(log, 1, real, 8);
        ASSERT_EQ(found.size(), 1u) << row.frame;
        EXPECT_EQ(found[0].kind, row.kind);
        EXPECT_EQ(found[0].file, row.file) << row.frame;
    }
}

TEST(FailureCause, CauseRecord) {
    const Diagnostic d{"runtime", "app/main.py", 12, "ValueError: bad input", "run"};
    const FailureCause c = d.cause();
    EXPECT_EQ(c.line, "ValueError: bad input (in run)");
    EXPECT_EQ(c.location, "app/main.py:12");
    EXPECT_EQ(c.kind, "runtime");
    EXPECT_EQ(c.hint, "");
    EXPECT_EQ((Diagnostic{"env", "a.sh", std::nullopt, "x", std::nullopt}.cause().location), "a.sh");
    EXPECT_FALSE((Diagnostic{"env", std::nullopt, 3, "x", std::nullopt}.cause().location));
}

}  // namespace
}  // namespace yelto
