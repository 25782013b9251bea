#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "code/commit_diff.h"
#include "code/commit_draft_tool.h"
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

// One change to a repository the test makes: the files of the first commit, the files then
// written over them (not staged), and the subjects the draft gives in Korean and English.
struct RepoChange {
    std::string name;
    std::vector<std::pair<std::string, std::string>> before;
    std::vector<std::pair<std::string, std::string>> after;
    std::string korean;
    std::string english;
};

std::string pythonFunction(const std::string& last) {
    return "import os\n\n\ndef handler(request):\n    a = 1\n    b = 2\n    c = 3\n    d = 4\n    e = 5\n    return " +
           last + "\n";
}

TEST(CommitDraftOnRepositories, SubjectsNameWhatChanged) {
    const std::vector<RepoChange> cases = {
        {"a dependency bump",
         {{"requirements.txt", "requests==2.31.0\nurllib3==2.0.7\n"}},
         {{"requirements.txt", "requests==2.32.0\nurllib3==2.0.7\n"}},
         "build: requests 2.31.0 → 2.32.0 올림",
         "build: bump requests from 2.31.0 to 2.32.0"},
        {"a package.json bump with its lock file",
         {{"package.json", "{\n  \"dependencies\": {\n    \"lodash\": \"^4.17.20\"\n  }\n}\n"},
          {"package-lock.json", "{\n  \"lodash\": {\n    \"version\": \"4.17.20\"\n  }\n}\n"}},
         {{"package.json", "{\n  \"dependencies\": {\n    \"lodash\": \"^4.17.21\"\n  }\n}\n"},
          {"package-lock.json", "{\n  \"lodash\": {\n    \"version\": \"4.17.21\"\n  }\n}\n"}},
         "build: lodash 4.17.20 → 4.17.21 올림",
         "build: bump lodash from 4.17.20 to 4.17.21"},
        // Cargo as sharkdp/fd's dependency updates write it: a table per dependency, and a lock
        // file whose versions follow their package's name.
        {"a dependency table's version",
         {{"Cargo.toml", "[dependencies]\njiff = \"0.2.24\"\n\n[dependencies.clap]\nversion = \"4.6.0\"\nfeatures = [\"derive\"]\n"}},
         {{"Cargo.toml", "[dependencies]\njiff = \"0.2.24\"\n\n[dependencies.clap]\nversion = \"4.6.1\"\nfeatures = [\"derive\"]\n"}},
         "build: clap 4.6.0 → 4.6.1 올림",
         "build: bump clap from 4.6.0 to 4.6.1"},
        {"a lock file alone",
         {{"Cargo.lock", "[[package]]\nname = \"libc\"\nversion = \"0.2.183\"\nsource = \"registry\"\n\n"
                         "[[package]]\nname = \"log\"\nversion = \"0.4.22\"\n"}},
         {{"Cargo.lock", "[[package]]\nname = \"libc\"\nversion = \"0.2.186\"\nsource = \"registry\"\n\n"
                         "[[package]]\nname = \"log\"\nversion = \"0.4.22\"\n"}},
         "build: libc 0.2.183 → 0.2.186 올림",
         "build: bump libc from 0.2.183 to 0.2.186"},
        // The project's own version is a release, with its changelog or without.
        {"a package's own version",
         {{"Cargo.toml", "[package]\nversion = \"1.0.0\"\n\n[dependencies]\nlog = \"0.4\"\n"}},
         {{"Cargo.toml", "[package]\nversion = \"1.1.0\"\n\n[dependencies]\nlog = \"0.4\"\n"}},
         "chore: 1.0.0 → 1.1.0 릴리스",
         "chore: release 1.0.0 → 1.1.0"},
        {"a release with its changelog",
         {{"Cargo.toml", "[package]\nname = \"bytes\"\nversion = \"1.12.0\"\nedition = \"2021\"\n"},
          {"CHANGELOG.md", "# 1.12.0\n"}},
         {{"Cargo.toml", "[package]\nname = \"bytes\"\nversion = \"1.12.1\"\nedition = \"2021\"\n"},
          {"CHANGELOG.md", "# 1.12.1\n\n- fix a panic\n\n# 1.12.0\n"}},
         "chore: 1.12.0 → 1.12.1 릴리스",
         "chore: release 1.12.0 → 1.12.1"},
        {"a package.json release",
         {{"package.json", "{\n  \"name\": \"sdk\",\n  \"version\": \"4.2.0\",\n  \"dependencies\": {\n    \"ws\": \"^8.0.0\"\n  }\n}\n"}},
         {{"package.json", "{\n  \"name\": \"sdk\",\n  \"version\": \"4.3.0\",\n  \"dependencies\": {\n    \"ws\": \"^8.0.0\"\n  }\n}\n"}},
         "chore: 4.2.0 → 4.3.0 릴리스",
         "chore: release 4.2.0 → 4.3.0"},
        {"a pom.xml release",
         {{"pom.xml", "<project>\n  <artifactId>gson</artifactId>\n  <version>2.10.1</version>\n</project>\n"}},
         {{"pom.xml", "<project>\n  <artifactId>gson</artifactId>\n  <version>2.11.0</version>\n</project>\n"}},
         "chore: 2.10.1 → 2.11.0 릴리스",
         "chore: release 2.10.1 → 2.11.0"},
        // A requirement's bound moves while its first version stays.
        {"a requirement's upper bound",
         {{"requirements.txt", "chardet>=3.0.2,<6\nidna>=2.5,<4\n"}},
         {{"requirements.txt", "chardet>=3.0.2,<7\nidna>=2.5,<4\n"}},
         "build: chardet >=3.0.2,<6 → >=3.0.2,<7 올림",
         "build: bump chardet from >=3.0.2,<6 to >=3.0.2,<7"},
        // CMake's version test names no dependency.
        {"a CMake compiler check",
         {{"CMakeLists.txt", "project(fmt CXX)\n"}},
         {{"CMakeLists.txt", "project(fmt CXX)\nif (CMAKE_CXX_COMPILER_VERSION\n    VERSION_LESS 3.8)\n  message(FATAL_ERROR \"old\")\nendif ()\n"}},
         "build: CMakeLists 빌드 설정 변경",
         "build: update build for CMakeLists"},
        // Lines only added: the subject names what they add.
        // A test that comes with the added list says nothing of what the code gained.
        {"types added with their test",
         {{"middleware/compress.go", "package middleware\n\nvar types = []string{\n\t\"text/html\",\n}\n"},
          {"middleware/compress_test.go", "package middleware\n\nconst typesCount = 10\n"}},
         {{"middleware/compress.go", "package middleware\n\nvar types = []string{\n\t\"text/html\",\n\t\"text/xml\",\n}\n"},
          {"middleware/compress_test.go", "package middleware\n\nconst typesCount = len(types)\n\nvar sample = \"text/xml\"\n"}},
         "feat(middleware): text/xml 추가",
         "feat(middleware): add text/xml"},
        // A Go method edited in place is named, receiver and all.
        {"a Go method's body",
         {{"tree.go", "package chi\n\nfunc (n *node) findRoute(path string) *node {\n\ta := 1\n\tb := 2\n\tc := 3\n\td := 4\n\treturn n\n}\n"}},
         {{"tree.go", "package chi\n\nfunc (n *node) findRoute(path string) *node {\n\ta := 1\n\tb := 2\n\tc := 3\n\td := 5\n\treturn n\n}\n"}},
         "refactor: findRoute 정리",
         "refactor: restructure findRoute"},
        {"MIME types added to a list",
         {{"middleware/compress.go", "package middleware\n\nvar defaultCompressibleContentTypes = []string{\n\t\"text/html\",\n}\n"}},
         {{"middleware/compress.go", "package middleware\n\nvar defaultCompressibleContentTypes = []string{\n\t\"text/html\",\n"
                                      "\t\"application/wasm\",\n\t\"image/svg+xml\",\n\t\"text/csv\",\n}\n"}},
         "feat(middleware): application/wasm, image/svg+xml, text/csv 추가",
         "feat(middleware): add application/wasm, image/svg+xml, text/csv"},
        {"a new Go module",
         {{"go.mod", "module example.com/x\n\ngo 1.22\n"}},
         {{"go.mod", "module example.com/x\n\ngo 1.22\n\nrequire golang.org/x/net v0.25.0\n"}},
         "build: 의존성 golang.org/x/net 0.25.0 추가",
         "build: add dependency golang.org/x/net 0.25.0"},
        {"a workflow outside workflows/",
         {{".github/dependabot.yml", "version: 2\n"}},
         {{".github/dependabot.yml", "version: 2\nupdates: []\n"}},
         "ci(.github): dependabot CI 변경",
         "ci(.github): update CI for dependabot"},
        {"a CI file at the root",
         {{".travis.yml", "language: python\n"}},
         {{".travis.yml", "language: python\npython: 3.12\n"}},
         "ci: .travis CI 변경",
         "ci: update CI for .travis"},
        {"a constant's value",
         {{"src/pool.py", "DEFAULT_POOLSIZE = 10\nDEFAULT_RETRIES = 0\n"}},
         {{"src/pool.py", "DEFAULT_POOLSIZE = 20\nDEFAULT_RETRIES = 0\n"}},
         "refactor: DEFAULT_POOLSIZE 값을 20으로 변경",
         "refactor: set DEFAULT_POOLSIZE to 20"},
        {"a signature edited in place",
         {{"src/client.py", "def send(self, request, timeout=None):\n    return request\n"}},
         {{"src/client.py", "def send(self, request, timeout=30):\n    return request\n"}},
         "refactor: send 정리",
         "refactor: restructure send"},
        {"a spelling fix in a comment and a message",
         {{"src/net.py", "# recieve the reply\ndef get(url):\n    raise ValueError('adress missing')\n"}},
         {{"src/net.py", "# receive the reply\ndef get(url):\n    raise ValueError('address missing')\n"}},
         "fix: 철자 수정: recieve → receive, adress → address",
         "fix: fix spelling: recieve → receive, adress → address"},
        {"a spelling fix in a document",
         {{"README.md", "Teh client retries.\n"}},
         {{"README.md", "The client retries.\n"}},
         "docs: 철자 수정: Teh → The",
         "docs: fix spelling: Teh → The"},
        {"a change in the function after the one the hunk starts in",
         {{"src/app.py", pythonFunction("a + b") + "\n\ndef helper():\n    x = 1\n    return x\n"}},
         {{"src/app.py", pythonFunction("a + b") + "\n\ndef helper():\n    x = 2\n    return x\n"}},
         "refactor: helper 정리",
         "refactor: restructure helper"},
        {"a line inside a function body",
         {{"src/app.py", pythonFunction("a + b")}},
         {{"src/app.py", pythonFunction("a * b")}},
         "refactor: handler 정리",
         "refactor: restructure handler"},
    };
    for (const RepoChange& c : cases) {
        SCOPED_TRACE(c.name);
        Repo repo;
        for (const auto& [name, content] : c.before) repo.write(name, content);
        repo.git({"add", "."});
        repo.git({"commit", "-qm", "init"});
        for (const auto& [name, content] : c.after) repo.write(name, content);
        const std::string diff = CommitWriter::gitDiff(repo.path(), true);
        EXPECT_EQ(CommitWriter::draft(diff, "ko", std::nullopt).subject, c.korean);
        EXPECT_EQ(CommitWriter::draft(diff, "en", std::nullopt).subject, c.english);
    }
}

TEST(CommitDraftOnRepositories, TheSecretWarningFollowsTheLanguage) {
    Repo repo;
    repo.write("src/keys.py", "NAME = 'x'\n");
    repo.git({"add", "."});
    repo.git({"commit", "-qm", "init"});
    repo.write("src/keys.py", "NAME = 'x'\nKEY = \"AKIAABCDEFGHIJKLMNOP\"\n");
    const CommitDraftTool tool;
    const std::string english = tool.call({{"repo", repo.path()}, {"language", "en"}, {"pr", true}}).content;
    EXPECT_TRUE(english.starts_with("⚠ Possible secret: AWS key (src/keys.py)\n\n")) << english;
    EXPECT_NE(english.find("- possible secret: AWS key (src/keys.py)"), std::string::npos) << english;
    EXPECT_EQ(english.find("비밀"), std::string::npos) << english;
    const std::string korean = tool.call({{"repo", repo.path()}}).content;
    EXPECT_TRUE(korean.starts_with("⚠ 비밀값 의심: AWS 키 (src/keys.py)\n\n")) << korean;
    EXPECT_EQ(english.find("AKIAABCD"), std::string::npos);
}

}  // namespace
}  // namespace yelto

