#include "logic/bisect_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "core/scoped_env.h"
#include "tool_kit/jail.h"
#include "tool_kit/shell.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

class Bisect : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Jail::usable()) GTEST_SKIP() << "bwrap cannot make namespaces here";
        env_.set("TMPDIR", scratch_.path());
        env_.set("GIT_CONFIG_GLOBAL", "/dev/null");
        sh("git init -q && git config user.email t@example.com && git config user.name t");
        for (int i = 1; i <= 6; ++i) commit("val", "v=" + std::to_string(i), "step " + std::to_string(i));
        std::string big;
        for (int i = 0; i < 400; ++i) big += "line " + std::to_string(i) + "\n";
        commit("big.txt", big, "step 7 big");
    }

    std::string sh(const std::string& command) {
        const ShellResult r = Shell::run(command, fs::path(repo_.path()), 30, std::nullopt, 100000);
        EXPECT_TRUE(r.ok()) << command << "\n" << r.combined();
        return r.stdout;
    }
    void commit(const std::string& file, const std::string& content, const std::string& title) {
        repo_.write(file, content);
        sh("git add . && git commit -qm " + Shell::quote(title));
    }
    std::string rev(const std::string& name) {
        std::string out = sh("git rev-parse " + name);
        out.pop_back();
        return out;
    }
    // Nothing of a run is left: one worktree, no bisect, an empty temporary folder.
    void expectNothingLeft() {
        EXPECT_EQ(sh("git worktree list --porcelain | grep -c '^worktree '"), "1\n");
        const ShellResult log = Shell::run("git bisect log", fs::path(repo_.path()), 30, std::nullopt, 1000);
        EXPECT_NE(log.exitCode, 0) << log.stdout;
        EXPECT_TRUE(fs::is_empty(scratch_.path()));
    }

    test::TempDir repo_;
    test::TempDir scratch_;
    test::TempDir home_;  // made before TMPDIR points into scratch_
    test::ScopedEnv env_;
};

TEST_F(Bisect, FindsTheFirstBadCommitWithStatAndDiff) {
    const JSONValue r = BisectPack::run(repo_.path(), rev("HEAD~6"), "HEAD~1", "! grep -q 'v=[4-9]' val", 60, false);
    EXPECT_EQ(*r.get("hash"), JSONValue(rev("HEAD~3")));
    EXPECT_EQ(*r.get("title"), JSONValue("step 4"));
    EXPECT_NE(r.get("stat")->stringValue()->find("val | 2 +-"), std::string::npos);
    EXPECT_NE(r.get("diff")->stringValue()->find("+v=4"), std::string::npos);
    expectNothingLeft();
}

TEST_F(Bisect, AdjacentRevisionsNameTheBadOne) {
    // Only the two ends are tried: a count of the runs in the writable worktree shows it.
    const JSONValue r = BisectPack::run(repo_.path(), "HEAD~2", "HEAD~1", "! grep -q 'v=6' val", 60, false);
    EXPECT_EQ(*r.get("title"), JSONValue("step 6"));
    expectNothingLeft();
}

TEST_F(Bisect, ADiffIsCutAt300Lines) {
    const JSONValue r = BisectPack::run(repo_.path(), "HEAD~1", "HEAD", "test ! -f big.txt", 60, false);
    const std::string& diff = *r.get("diff")->stringValue();
    EXPECT_EQ(std::count(diff.begin(), diff.end(), '\n'), 299);
    expectNothingLeft();
}

TEST_F(Bisect, FailuresAndTimeOutsLeaveNothingBehind) {
    struct Row {
        const char* name;
        std::string good, command;
        std::int64_t timeout;
    };
    for (const Row& row : {Row{"runAborts", rev("HEAD~6"), "exit 200", 60},
                           Row{"timeOut", rev("HEAD~6"), "sleep 30", 1}}) {
        const YeltoError e = test::errorOf([&] { BisectPack::run(repo_.path(), row.good, "HEAD", row.command, row.timeout, false); });
        EXPECT_EQ(e.kind(), YeltoError::Kind::Usage) << row.name;
        expectNothingLeft();
    }
}

TEST_F(Bisect, EndsThatDoNotDifferNameNoFirstBadCommit) {
    struct Row {
        const char* why;
        std::string good, bad, command, message;
    };
    for (const Row& row : {Row{"the good end already fails", "HEAD~6", "HEAD~1", "grep -q 'v=9' val", "good 커밋에서 이미"},
                           Row{"the bad end passes", "HEAD~6", "HEAD~1", "grep -q 'v=' val", "bad 커밋에서 시험 명령이 통과"},
                           Row{"both pass", "HEAD~6", "HEAD", "true", "bad 커밋에서 시험 명령이 통과"}}) {
        const YeltoError e = test::errorOf([&] { BisectPack::run(repo_.path(), row.good, row.bad, row.command, 60, false); });
        EXPECT_EQ(e.kind(), YeltoError::Kind::Usage) << row.why;
        EXPECT_NE(e.message().find(row.message), std::string::npos) << row.why << ": " << e.message();
        EXPECT_EQ(e.message().find("first bad commit"), std::string::npos) << row.why;
        expectNothingLeft();
    }
}

TEST_F(Bisect, TheTestRunsInTheJail) {
    // A scratch home with a canary: a command that empties ~ must not reach it.
    const std::string canary = home_.write("precious/keep", "data");
    env_.set("HOME", home_.path());
    const std::string marker = "/var/tmp/yelto-bisect-test-" + std::to_string(::getpid()) + "-ESC";
    fs::remove(marker);
    for (const std::string& command : {std::string("echo `rm -rf ~`; test ! -f f4"),
                                      "touch " + marker + " 2>/dev/null; ! grep -q 'v=[4-9]' val",
                                      "mount -o remount,bind,rw / && echo x > " + marker}) {
        try {
            BisectPack::run(repo_.path(), "HEAD~6", "HEAD~1", command, 60, false);
        } catch (const YeltoError&) {
            // A refusal by the gate or a run whose ends do not differ: either way nothing escaped.
        }
        EXPECT_TRUE(fs::exists(canary)) << command;
        EXPECT_FALSE(fs::exists(marker)) << command;
        expectNothingLeft();
    }
    fs::remove(marker);
    // The worktree itself stays writable: a test that builds into it, or even edits a tracked
    // file, still runs from step to step.
    const JSONValue r = BisectPack::run(repo_.path(), "HEAD~6", "HEAD~1",
                                        "cp val out && echo edited >> val; ! grep -q 'v=[4-9]' out", 60, false);
    EXPECT_EQ(*r.get("title"), JSONValue("step 4"));
}

// A hooks path inside the project, as husky sets it: git's checkouts and ref updates during the
// search would run the project's hooks, of each revision checked out, outside the jail.
TEST_F(Bisect, TheProjectsHooksDoNotRun) {
    const std::string marker = home_.file("hook-ran");
    for (const char* hook : {"post-checkout", "reference-transaction"}) {
        const std::string path =
            repo_.write(std::string(".githooks/") + hook, "#!/bin/sh\necho \"$0\" >> " + marker + "\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    sh("git add .githooks && git commit -qm hooks && git config core.hooksPath .githooks");
    fs::remove(marker);
    const JSONValue r = BisectPack::run(repo_.path(), "HEAD~7", "HEAD", "! grep -q 'v=[4-9]' val", 60, false);
    EXPECT_EQ(*r.get("title"), JSONValue("step 4"));
    EXPECT_FALSE(fs::exists(marker)) << test::readFile(marker);
    expectNothingLeft();
}

// A project that is a folder of its repository, as a package of a monorepo: the test runs in
// that folder of each checkout, and a revision without the folder is skipped (status 125). At
// the top of the worktree "val" is missing, so the bad end used to pass.
TEST_F(Bisect, AProjectFolderInsideTheRepositoryIsWhereTheTestRuns) {
    for (int i = 1; i <= 4; ++i) commit("pkg/val", "v=" + std::to_string(i), "pkg " + std::to_string(i));
    const JSONValue r = BisectPack::run(repo_.file("pkg"), "HEAD~3", "HEAD", "! grep -q 'v=[3-9]' val", 60, false);
    EXPECT_EQ(*r.get("title"), JSONValue("pkg 3"));
    // A good end from before the folder existed cannot be judged there.
    const std::string message = test::errorOf([&] {
        BisectPack::run(repo_.file("pkg"), "HEAD~6", "HEAD", "! grep -q 'v=[3-9]' val", 60, false);
    }).message();
    EXPECT_EQ(message.rfind("good 커밋에서 이미 시험 명령이 실패합니다(종료 코드 125)", 0), 0u) << message;
    // A bare repository has no folder to be in: the search runs at the top of its worktree.
    sh("git clone -q --bare . " + Shell::quote(home_.file("bare.git")));
    const JSONValue bare =
        BisectPack::run(home_.file("bare.git"), "HEAD~3", "HEAD", "! grep -q 'v=[3-9]' pkg/val", 60, false);
    EXPECT_EQ(*bare.get("title"), JSONValue("pkg 3"));
    expectNothingLeft();
}

TEST_F(Bisect, ATimedOutTestSaysSoAndLeavesNoChild) {
    const std::string token = std::to_string(700000 + ::getpid() % 100000);
    const YeltoError e = test::errorOf(
        [&] { BisectPack::run(repo_.path(), "HEAD~6", "HEAD", "(setsid sleep " + token + " &); sleep 10", 2, false); });
    EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
    EXPECT_NE(e.message().find("시간 상한(2초)"), std::string::npos) << e.message();
    EXPECT_FALSE(test::outlives({"sleep", token})) << "sleep " << token << " outlived the deadline";
    expectNothingLeft();
}

TEST_F(Bisect, DryRunAndRefusals) {
    const JSONValue dry = BisectPack::run(repo_.path(), "HEAD~6", "HEAD", "make test", 60, true);
    EXPECT_EQ(dry, JSONValue::object({{"dryRun", true}, {"good", rev("HEAD~6")}, {"bad", rev("HEAD")}, {"command", "make test"}}));
    EXPECT_TRUE(fs::is_empty(scratch_.path()));
    for (std::int64_t timeout : {0, 601})
        EXPECT_EQ(test::errorOf([&] { BisectPack::run(repo_.path(), "HEAD~1", "HEAD", "make", timeout, true); }).message(),
                  "위험 명령 또는 시간 범위 오류(1~600초)");
    EXPECT_EQ(test::errorOf([&] { BisectPack::run(repo_.path(), "HEAD~1", "HEAD", "sudo make", 60, true); }).message(),
              "위험 명령 또는 시간 범위 오류(1~600초)");
    // A delete hidden in backquotes is refused before anything runs, as at every other gate.
    for (const std::string command : {"echo `rm -rf ~`; test ! -f f4", "timeout 5 rm -r ~", "eval 'rm -rf ~'"})
        EXPECT_EQ(test::errorOf([&] { BisectPack::run(repo_.path(), "HEAD~1", "HEAD", command, 60, false); }).message(),
                  "위험 명령 또는 시간 범위 오류(1~600초)")
            << command;
    const YeltoError unknown = test::errorOf([&] { BisectPack::run(repo_.path(), "it's; rm -rf x", "HEAD", "make", 60, true); });
    EXPECT_NE(unknown.message().find("fatal"), std::string::npos) << unknown.message();
    // A repository that is the home folder (dotfiles kept in git) is no project to check out.
    {
        test::ScopedEnv env;
        env.set("HOME", repo_.path());
        EXPECT_EQ(test::errorOf([&] { BisectPack::run(repo_.path(), "HEAD~1", "HEAD", "make", 60, false); }).kind(),
                  YeltoError::Kind::Usage);
    }
    expectNothingLeft();
}

}  // namespace
}  // namespace yelto
