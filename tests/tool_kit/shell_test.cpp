#include "tool_kit/shell.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "support/test_support.h"

namespace yelto {
namespace {

struct ShellCase {
    const char* name;
    std::string command;
    std::int64_t limit;
    double timeout;
    std::optional<Shell::Environment> environment;
    std::int32_t exitCode;
    std::string out;
    std::string err;
    bool timedOut;
};

class ShellTable : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ShellTable, Runs) {
    const ShellCase& c = GetParam();
    const ShellResult r = Shell::run(c.command, std::nullopt, c.timeout, c.environment, c.limit);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.stdout, c.out);
    EXPECT_EQ(r.stderr, c.err);
    EXPECT_EQ(r.timedOut, c.timedOut);
    if (c.exitCode == 127 && c.err.rfind("실행 실패: ", 0) == 0) {
        EXPECT_EQ(r.milliseconds, 0);
    }
}

const std::string kBad = "실행 실패: 잘못된 명령";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellTable,
    ::testing::Values(
        ShellCase{"statusAndStreams", "echo out; echo err >&2; exit 3", 100, 30, {}, 3, "out\n", "err\n", false},
        ShellCase{"limitZero", "echo out; echo err >&2; exit 2", 0, 30, {}, 2, "", "", false},
        ShellCase{"farPastTheCap", "yes | head -c 3000000; echo e >&2", 6, 30, {}, 0, "y\ny\ny\n", "e\n", false},
        ShellCase{"charactersNotBytes", "printf '한글abc'", 2, 30, {}, 0, "한글", "", false},
        ShellCase{"invalidUTF8", "printf 'a\\377b'", 10, 30, {}, 0, "a\xEF\xBF\xBD" "b", "", false},
        ShellCase{"timeoutZero", "sleep 30", 10, 0, {}, -1, "", "", true},
        ShellCase{"timeoutNaN", "sleep 30", 10, kNaN, {}, -1, "", "", true},
        ShellCase{"timeoutInfinite", "echo ok", 10, std::numeric_limits<double>::infinity(), {}, 0, "ok\n", "", false},
        ShellCase{"sigterm", "kill -TERM $$", 10, 30, {}, 143, "", "", false},
        ShellCase{"emptyInput", "cat; echo end", 10, 30, {}, 0, "end\n", "", false},
        ShellCase{"nulInCommand", std::string("echo a\0b", 8), 10, 30, {}, 127, "", kBad, false},
        ShellCase{"environmentLaidOver", "printf '%s|%s' \"$YELTO_SHELL_T\" \"${HOME:+home}\"", 100, 30,
                  Shell::Environment{{"YELTO_SHELL_T", "v w"}}, 0, "v w|home", "", false},
        ShellCase{"emptyName", "true", 10, 30, Shell::Environment{{"", "x"}}, 127, "", kBad, false},
        ShellCase{"nameWithEquals", "true", 10, 30, Shell::Environment{{"A=B", "x"}}, 127, "", kBad, false},
        ShellCase{"nameWithNUL", "true", 10, 30, Shell::Environment{{std::string("A\0B", 3), "x"}}, 127, "", kBad,
                  false},
        ShellCase{"valueWithNUL", "true", 10, 30, Shell::Environment{{"A", std::string("x\0y", 3)}}, 127, "", kBad,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Shell, ABackgroundChildDoesNotHoldTheRun) {
    const ShellResult r = Shell::run("sleep 100 & echo $!", std::nullopt, 120, std::nullopt, 100);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_FALSE(r.stdout.empty());
    // Left running, neither awaited nor killed.
    EXPECT_EQ(::kill(static_cast<pid_t>(std::stol(r.stdout)), SIGKILL), 0);
}

TEST(Shell, WorkingFolderIsQuotedAndAMissingOneStopsTheCommand) {
    const test::TempDir dir;
    const std::filesystem::path odd = std::filesystem::path(dir.path()) / "it's a $dir";
    std::filesystem::create_directory(odd);
    const ShellResult in = Shell::run("pwd", odd, 30, std::nullopt, 1000);
    EXPECT_EQ(in.exitCode, 0);
    EXPECT_EQ(in.stdout, odd.native() + "\n");

    const std::filesystem::path marker = std::filesystem::path(dir.path()) / "ran";
    const ShellResult missing =
        Shell::run("touch " + Shell::quote(marker.native()), odd / "missing", 30, std::nullopt, 1000);
    EXPECT_EQ(missing.exitCode, 127);
    EXPECT_FALSE(missing.stderr.empty());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Shell, ExecPassesArgumentsWithoutAShell) {
    const ShellResult r =
        Shell::exec({"printf", "%s|", "a b", "$HOME", "'; rm x"}, std::nullopt, 30, std::nullopt, 100);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdout, "a b|$HOME|'; rm x|");

    const ShellResult missing = Shell::exec({"yelto-no-such-program"}, std::nullopt, 30, std::nullopt, 100);
    EXPECT_EQ(missing.exitCode, 127);
    EXPECT_EQ(missing.stderr, "실행 실패: 프로세스 설정 실패 (2)");
    EXPECT_EQ(Shell::exec({}, std::nullopt, 30, std::nullopt, 100).stderr, kBad);
}

TEST(Shell, QuoteAndCombined) {
    EXPECT_EQ(Shell::quote("it's"), "'it'\\''s'");
    EXPECT_EQ(Shell::quote(""), "''");
    struct Row {
        std::string out, err, combined;
    };
    for (const Row& row : {Row{"a", "", "a"}, Row{"", "b", "b"}, Row{"a", "b", "a\nb"}, Row{"", "", ""}}) {
        ShellResult r;
        r.stdout = row.out;
        r.stderr = row.err;
        EXPECT_EQ(r.combined(), row.combined);
    }
    ShellResult timedOut;
    timedOut.timedOut = true;
    EXPECT_FALSE(timedOut.ok());
}

}  // namespace
}  // namespace yelto
