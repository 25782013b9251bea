#include "repair/review_swarm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using namespace ReviewSwarm;

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(ReviewSwarmDiff, NumberedLinesAddedLinesAndSymbols) {
    const std::string text =
        "diff --git a/src/a.py b/src/a.py\n"
        "index 1..2 100644\n"
        "--- a/src/a.py\n"
        "+++ b/src/a.py\n"
        "@@ -10,3 +10,3 @@ def f():\n"
        " a\n"
        "+def helper(x): return compute (x)\n"
        "-    if (x): return(y)\n"
        " d\n"
        "\\ No newline at end of file\n";
    const std::vector<FileDiff> files = parseDiff(text);
    ASSERT_EQ(files.size(), 1u);
    const FileDiff& f = files[0];
    EXPECT_EQ(f.path, "src/a.py");
    EXPECT_EQ(f.diff, text + "\n");
    EXPECT_EQ(f.numbered,
              "index 1..2 100644\n--- a/src/a.py\n+++ b/src/a.py\n@@ -10,3 +10,3 @@ def f():\n10   |  a\n"
              "11   | +def helper(x): return compute (x)\n     | -    if (x): return(y)\n12   |  d\n"
              "\\ No newline at end of file\n\n");
    EXPECT_EQ(f.hunks, (std::vector<std::string>{"@@ -10,3 +10,3 @@ def f():\n a\n+def helper(x): return compute (x)\n"
                                                 "-    if (x): return(y)\n d"}));
    EXPECT_EQ(f.addedLines, (std::set<std::int64_t>{11}));
    EXPECT_EQ(f.symbols, (std::set<std::string>{"compute", "helper"}));
    EXPECT_FALSE(f.deleted);
}

TEST(ReviewSwarmDiff, FileKinds) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> paths;
        std::vector<bool> deleted;
        std::vector<std::set<std::int64_t>> added;
        std::vector<std::size_t> hunks;
    };
    const Case cases[] = {
        {"empty", "", {}, {}, {}, {}},
        {"prose", "hello\n--- x\nworld\n", {}, {}, {}, {}},
        {"new file",
         "diff --git a/n.txt b/n.txt\nnew file mode 100644\n--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1,2 @@\n+a\n+b\n",
         {"n.txt"}, {false}, {{1, 2}}, {1}},
        {"deleted",
         "diff --git a/d.txt b/d.txt\ndeleted file mode 100644\n--- a/d.txt\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-a\n-b\n",
         {"d.txt"}, {true}, {{}}, {1}},
        {"renamed", "diff --git a/old name.py b/new name.py\nsimilarity index 100%\nrename from old name.py\nrename to new name.py\n",
         {"new name.py"}, {false}, {{}}, {0}},
        {"binary", "diff --git a/i.png b/i.png\nindex 1..2\nBinary files a/i.png and b/i.png differ\n", {"i.png"},
         {false}, {{}}, {0}},
        {"plain diff -u",
         "--- x.c\t2024-01-01\n+++ y.c\t2024-01-02\n@@ -1 +1 @@\n-a\n+b\ntrailing\n--- p/q\n+++ p/r\n@@ -5,0 +6 @@\n+c\n",
         {"y.c", "p/r"}, {false, false}, {{1}, {6}}, {1, 1}},
        {"a --- body line",
         "diff --git a/s.sql b/s.sql\n--- a/s.sql\n+++ b/s.sql\n@@ -1,2 +1,1 @@\n--- comment\n+++ x\n ok\n",
         {"s.sql"}, {false}, {{1}}, {1}},
        {"pure removal", "--- a/r\n+++ b/r\n@@ -3,2 +2,0 @@\n-x\n-y\n", {"r"}, {false}, {{}}, {1}},
        {"short header", "--- a/r\n+++ b/r\n@@ -1 +1\n+x\n", {"r"}, {false}, {{}}, {0}},
        {"hunk before header", "@@ -1 +1 @@\n-w\n+x\n--- a/r\n+++ b/r\n@@ -1 +1 @@\n+y\n", {"", "r"}, {false, false},
         {{1}, {1}}, {1, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<FileDiff> files = parseDiff(c.text);
        ASSERT_EQ(files.size(), c.paths.size()) << c.name;
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].path, c.paths[i]) << c.name;
            EXPECT_EQ(files[i].deleted, c.deleted[i]) << c.name;
            EXPECT_EQ(files[i].addedLines, c.added[i]) << c.name;
            EXPECT_EQ(files[i].hunks.size(), c.hunks[i]) << c.name;
        }
    }
    // Text between one file's last hunk and the next header pair stays with the earlier file.
    const std::vector<FileDiff> plain = parseDiff(cases[6].text);
    EXPECT_NE(plain[0].numbered.find("trailing\n"), std::string::npos);
    EXPECT_EQ(headerPath("+++ b/x y.c\t2024"), "x y.c");
    EXPECT_EQ(headerPath("--- \"a/q\""), "\"a/q\"");
}

TEST(ReviewSwarmFinding, Lines) {
    struct Case {
        std::string line;
        std::string file;
        std::optional<Finding> expected;
    };
    const auto f = [](std::string sev, std::string file, std::int64_t line, std::string problem, std::string fix) {
        return std::optional<Finding>(Finding{sev, file, line, problem, fix});
    };
    const Case cases[] = {
        {"1. 높음 | a.js:12 | 문제 | 방법", "a.js", f("높음", "a.js", 12, "문제", "방법")},
        {"1. **높음** | `a.js:12` | 문제 | 방법", "a.js", f("높음", "a.js", 12, "문제", "방법")},
        {"- * 중간 | a.js:L12-14 | p | q | r", "a.js", f("중간", "a.js", 12, "p", "q | r")},
        {"낮음 | a.js:12:5 | p", "a.js", f("낮음", "a.js", 12, "p", "")},
        {"낮음 | 12 | p | ", "a.js", f("낮음", "a.js", 12, "p", "")},
        {"높음 | src/a.js 12 | p | q", "a.js", std::nullopt},
        {"높음 | other.js:12 | p | q", "a.js", std::nullopt},
        {"높음 | x/y/a.js:12 | p | q", "y/a.js", f("높음", "y/a.js", 12, "p", "q")},
        {"높음 | lib/a.js:12 | p | q", "src/a.js", f("높음", "src/a.js", 12, "p", "q")},
        {"높음 | a.js:12 |  | q", "a.js", std::nullopt},
        {"High | a.js:12 | p | q", "a.js", std::nullopt},
        {"높음 | a.js:0 | p | q", "a.js", std::nullopt},
        {"높음 | a.js:١٢ | p | q", "a.js", std::nullopt},
        {"높음 | a.js:99999999999999999999 | p | q", "a.js", std::nullopt},
        {"높음 | a.js", "a.js", std::nullopt},
        {"• 12. 높음 | a.js:3 | p | q", "a.js", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseFinding(c.line, c.file), c.expected) << c.line;
}

constexpr std::string_view kDemoDiff =
    "diff --git a/a.py b/a.py\n--- a/a.py\n+++ b/a.py\n@@ -1,2 +1,4 @@\n def f(a, b):\n     x = 1\n"
    "+    y = a / b\n+    return y\n";

TEST(ReviewSwarmReview, TheDemoKeepsOnlyFindingsNearAddedLines) {
    test::ScriptedGPUBackend backend;
    backend.reply({"1. **높음** | `a.py:3` | 0으로 나눌 수 있음 | 0 검사 추가\n중간 | a.py:40 | x | y\n없음\n"});
    Request request;
    request.diff = std::string(kDemoDiff);
    request.verify = false;
    const Result result = review(backend, request);
    EXPECT_EQ(result.text(), "높음 | a.py:3 | 0으로 나눌 수 있음 | 0 검사 추가");
    EXPECT_EQ(result.dropped, 1);
    EXPECT_EQ(result.filesReviewed, 1);
    const auto log = backend.generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].content("user"),
              "검토 파일: a.py\n--- a/a.py\n+++ b/a.py\n@@ -1,2 +1,4 @@\n1    |  def f(a, b):\n2    |      x = 1\n"
              "3    | +    y = a / b\n4    | +    return y\n\n");
    EXPECT_EQ(log[0].options.maxTokens, 800);
    EXPECT_EQ(log[0].options.temperature, 0);
    EXPECT_EQ(log[0].options.model, "big");
}

TEST(ReviewSwarmReview, MergeSortAndJudge) {
    test::ScriptedGPUBackend backend;
    backend.replyWhenUserSays("지적: 4번 줄", {"아니오"});
    backend.replyWhenUserSays("지적: 3번 줄", {"예"});
    backend.replyWhenUserSays("검토 파일", {"낮음 | a.py:1 | 이름이 짧음 | 고치기\n"
                                            "중간 | a.py:4 | 반환 값 검사 없음 | a\n"
                                            "높음 | a.py:3 | 0으로 나눌 수 있음 | b\n"
                                            "높음 | a.py:3 | 0으로 나눌 수 있음 위험 | c\n"
                                            "높음 | a.py:7 | 0으로 나눌 수 있음 | d\n"
                                            "높음 | a.py:8 | 멀리 | e\n"});
    Request request;
    request.diff = std::string(kDemoDiff);
    const Result result = review(backend, request);
    // Line 3 twice (three of four words shared) keeps one; line 8 is too far; the judge drops line 4.
    EXPECT_EQ(result.text(),
              "높음 | a.py:3 | 0으로 나눌 수 있음 | b\n높음 | a.py:7 | 0으로 나눌 수 있음 | d\n낮음 | a.py:1 | 이름이 짧음 | 고치기");
    EXPECT_EQ(result.dropped, 3);
    const auto log = backend.generateLog();
    // One reviewer and three judges: the low finding costs no call.
    ASSERT_EQ(log.size(), 4u);
    bool sawJudge = false;
    for (const auto& r : log)
        if (r.content("user").starts_with("파일: a.py\n--- a/a.py")) {
            sawJudge = true;
            EXPECT_EQ(r.options.maxTokens, 4);
            EXPECT_TRUE(r.content("user").ends_with("\n실제 결함인가?"));
        }
    EXPECT_TRUE(sawJudge);
}

TEST(ReviewSwarmReview, ArgumentsAndEmptyDiffs) {
    test::ScriptedGPUBackend backend;
    Request request;
    EXPECT_EQ(test::errorOf([&] { review(backend, request); }).message(), "diff 또는 project와 base를 지정하세요.");
    request.project = "/tmp";
    EXPECT_EQ(test::errorOf([&] { review(backend, request); }).message(), "diff 또는 project와 base를 지정하세요.");
    request.diff = "";
    const Result empty = review(backend, request);
    EXPECT_EQ(empty.text(), "없음");
    EXPECT_EQ(empty.filesReviewed, 0);
    request.parallel = 0;
    EXPECT_EQ(test::errorOf([&] { review(backend, request); }).message(), "parallel은 1 이상이어야 합니다.");
    EXPECT_TRUE(backend.generateLog().empty());
    for (std::string base : {std::string(), std::string("-x"), std::string("a\0b", 3)})
        EXPECT_EQ(test::errorOf([&] { gitDiff("/tmp", base); }).message(), "기준 커밋을 확인하세요.");
}

TEST(ReviewSwarmReview, GitDiffOfAProject) {
    const test::TempDir dir;
    const fs::path root(dir.path());
    put(root / "a.py", "def f(a, b):\n    x = 1\n");
    const auto git = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/git", "-C", root.native(), "-c", "user.name=t", "-c", "user.email=t@t"});
        return test::runProcess(args).status;
    };
    ASSERT_EQ(git({"init", "-q"}), 0);
    ASSERT_EQ(git({"add", "."}), 0);
    ASSERT_EQ(git({"commit", "-qm", "x"}), 0);
    put(root / "a.py", "def f(a, b):\n    x = 1\n    y = a / b\n    return y\n");
    EXPECT_EQ(gitDiff(root, "HEAD").substr(0, 24), "diff --git a/a.py b/a.py");
    EXPECT_EQ(test::errorOf([&] { gitDiff(root, "nosuchcommit"); }).message(),
              "git diff 실패. 폴더와 기준 커밋을 확인하세요.");
    EXPECT_EQ(test::errorOf([&] { gitDiff(root / "missing", "HEAD"); }).message(),
              "git diff 실패. 폴더와 기준 커밋을 확인하세요.");

    test::ScriptedGPUBackend backend;
    backend.reply({"1. **높음** | `a.py:3` | 0으로 나눌 수 있음 | 0 검사 추가\n중간 | a.py:40 | x | y"});
    const ReviewSwarmTool tool(std::shared_ptr<const GPUBackend>(&backend, [](const GPUBackend*) {}));
    const MCPToolResult r =
        tool.call({{"project", root.native()}, {"base", "HEAD"}, {"verify", false}, {"format", "json"}});
    ASSERT_TRUE(r.structured);
    EXPECT_EQ(*r.structured->get("dropped"), JSONValue(1));
    EXPECT_EQ(*r.structured->get("files_reviewed"), JSONValue(1));
    EXPECT_TRUE(r.content.starts_with("{\n  \"dropped\": 1,\n  \"files_reviewed\": 1,\n"));
    // The project supplies the new content as context.
    EXPECT_NE(backend.generateLog()[0].content("user").find("\n새 파일 내용:\ndef f(a, b):\n"), std::string::npos);
}

TEST(ReviewSwarmContext, SnippetsFromTheFirstFiveReferringFiles) {
    const test::TempDir dir;
    const fs::path root(dir.path());
    put(root / "lib.py", "def compute(x):\n    return x\n");
    for (int i = 0; i < 8; ++i)
        put(root / ("use" + std::to_string(i) + ".py"), std::string(300, 'p') + " compute(1) " + std::string(300, 'q'));
    put(root / "node_modules/m.py", "compute(2)");
    put(root / "bin.dat", std::string("compute(\0)", 10));
    const std::vector<FileDiff> files =
        parseDiff("--- a/lib.py\n+++ b/lib.py\n@@ -1 +1 @@\n-def compute(y):\n+def compute(x):\n--- a/gone.py\n+++ /dev/null\n"
                  "@@ -1 +0,0 @@\n-x\n");
    ASSERT_EQ(files.size(), 2u);
    const std::vector<std::string> context = contexts(files, root);
    const std::string window = std::string(179, 'p') + " compute(1) " + std::string(176, 'q');
    std::string expected = "\n새 파일 내용:\ndef compute(x):\n    return x\n";
    for (int i = 0; i < 5; ++i) expected += "\n참고 전용 [use" + std::to_string(i) + ".py]\n" + window;
    EXPECT_EQ(context[0], expected);
    EXPECT_EQ(context[1], "");
    EXPECT_EQ(test::errorOf([&] { contexts(files, root / "none"); }).message().rfind("폴더를 열 수 없습니다. ", 0), 0u);
}

}  // namespace
}  // namespace yelto
