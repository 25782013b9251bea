#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "code/commit_diff.h"
#include "core/error.h"
#include "core/process.h"
#include "core/scoped_env.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// A scratch repository with its own identity and no global configuration.
class Repo {
public:
    Repo() {
        env_.set("GIT_CONFIG_GLOBAL", "/dev/null");
        env_.set("GIT_CONFIG_NOSYSTEM", "1");
        git({"init", "-q"});
        git({"config", "user.name", "Test"});
        git({"config", "user.email", "test@example.com"});
    }
    const std::string& path() const { return dir_.path(); }
    void write(const std::string& name, const std::string& content) { dir_.write(name, content); }
    void git(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"git", "-C", dir_.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult out = Process::run(argv);
        ASSERT_TRUE(out.succeeded()) << out.err;
    }

private:
    test::ScopedEnv env_;
    test::TempDir dir_;
};

std::string failure(const std::string& repository) {
    try {
        CommitWriter::gitDiff(repository, true);
    } catch (const YeltoError& e) {
        return e.message();
    }
    return "no error";
}

TEST(GitDiff, StagedFirstThenTheWorkingTree) {
    Repo repo;
    repo.write("a.txt", "one\n");
    repo.write("한글.txt", "x\n");
    repo.git({"add", "."});
    repo.git({"commit", "-qm", "init"});
    // Nothing changed at all: empty, no failure.
    EXPECT_EQ(CommitWriter::gitDiff(repo.path(), true), "");
    EXPECT_EQ(CommitWriter::gitDiff(repo.path(), false), "");

    repo.write("a.txt", "one\ntwo\n");
    const std::string worktree = CommitWriter::gitDiff(repo.path(), true);
    EXPECT_NE(worktree.find("+two"), std::string::npos);
    EXPECT_EQ(CommitWriter::gitDiff(repo.path(), false), worktree);

    repo.write("한글.txt", "y\n");
    repo.git({"add", "한글.txt"});
    const std::string staged = CommitWriter::gitDiff(repo.path(), true);
    // Non-ASCII paths come as they are, not C-quoted.
    EXPECT_NE(staged.find("diff --git a/한글.txt b/한글.txt"), std::string::npos);
    EXPECT_EQ(staged.find("+two"), std::string::npos);
    EXPECT_EQ(CommitWriter::gitDiff(repo.path(), false), worktree);
    ASSERT_EQ(CommitWriter::parse(staged).size(), 1u);
    EXPECT_EQ(CommitWriter::parse(staged)[0].path, "한글.txt");
}

TEST(GitDiff, FailuresNameTheRepositoryAndNothingOfGitsErrors) {
    test::TempDir notRepo;
    test::ScopedEnv env;
    env.set("GIT_CEILING_DIRECTORIES", notRepo.path());
    EXPECT_EQ(failure(notRepo.path()), "git diff 실패: " + notRepo.path());
    EXPECT_EQ(failure("/no/such/repo"), "git diff 실패: /no/such/repo");

    test::TempDir bin;
    const std::string fake = bin.write("git", "#!/bin/sh\nhead -c 300000 /dev/zero | tr '\\000' E >&2\nexit 3\n");
    ::chmod(fake.c_str(), 0755);
    env.set("PATH", bin.path() + ":/usr/bin:/bin");
    EXPECT_EQ(failure("/r"), "git diff 실패: /r");

    env.set("PATH", bin.path() + "/none");
    EXPECT_NE(failure("/r"), "no error");
}

}  // namespace
}  // namespace yelto
