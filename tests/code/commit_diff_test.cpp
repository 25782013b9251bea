#include "code/commit_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yelto {
namespace {

using CommitWriter::parse;

DiffFile file(std::string path, std::string status = "modified") {
    DiffFile f;
    f.path = std::move(path);
    f.status = std::move(status);
    return f;
}

TEST(DiffParse, Table) {
    struct Case {
        std::string name;
        std::string diff;
        std::vector<DiffFile> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", "", {}});
    cases.push_back({"no git headers", "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n", {}});
    {
        DiffFile f = file("src/app.go");
        f.added = 2;
        f.removed = 1;
        f.contexts = {"func load() {"};
        cases.push_back({"modified, headers not counted, +++x counted",
                         "diff --git a/src/app.go b/src/app.go\nindex 1..2 100644\n--- a/src/app.go\n+++ b/src/app.go\n"
                         "@@ -10,6 +10,8 @@ func load() {\n context\n-old\n+new\n+++x\n",
                         {f}});
    }
    {
        DiffFile f = file("new.txt", "renamed");
        f.oldPath = "old.txt";
        cases.push_back({"renamed by header", "diff --git a/old.txt b/new.txt\nsimilarity index 100%\n", {f}});
    }
    {
        DiffFile f = file("b.txt", "renamed");
        f.oldPath = "a.txt";
        cases.push_back({"rename from", "diff --git a/a.txt b/b.txt\nrename from a.txt\nrename to b.txt\n", {f}});
    }
    cases.push_back({"header without b/", "diff --git a/weird\n", {file("weird")}});
    cases.push_back({"added", "diff --git a/n.py b/n.py\nnew file mode 100644\n", {file("n.py", "added")}});
    cases.push_back({"deleted", "diff --git a/n.py b/n.py\ndeleted file mode 100644\n", {file("n.py", "deleted")}});
    {
        DiffFile f = file("x.png", "added");
        f.binary = true;
        cases.push_back({"binary", "diff --git a/x.png b/x.png\nnew file mode 100644\nBinary files /dev/null and b/x.png differ\n",
                         {f}});
    }
    {
        DiffFile f = file("a.swift");
        f.added = 3;
        f.newSymbols = {"make", "build", "run"};
        cases.push_back({"declarations",
                         "diff --git a/a.swift b/a.swift\n+    public static func make(x: Int) {\n+  pub(crate) fn build() {\n"
                         "+def run(self):\n",
                         {f}});
    }
    {
        DiffFile f = file("a.swift");
        f.added = 2;
        f.removed = 2;
        f.newSymbols = {"fresh"};
        f.removedSymbols = {"gone"};
        cases.push_back({"edited in place in neither list",
                         "diff --git a/a.swift b/a.swift\n-func load()\n+func load(force: Bool)\n-func gone()\n+func fresh()\n",
                         {f}});
    }
    {
        DiffFile f = file("k.txt");
        const std::string longContext(100, 'c');
        f.contexts = {"one", "two", "three", longContext.substr(0, 80), longContext.substr(0, 80)};
        f.added = 8;
        cases.push_back({"contexts: five, cut at 80, duplicates compared uncut",
                         "diff --git a/k.txt b/k.txt\n@@ -1 +1 @@\n+x\n@@ -1 +1 @@ one\n+x\n@@ -2 +2 @@ two \t\n+x\n"
                         "@@ -3 @@ one\n+x\n@@ -4 @@ three\n+x\n@@ -5 @@ " + longContext + "\n+x\n@@ -6 @@ " +
                             longContext.substr(0, 80) + "\n+x\n@@ -7 @@ six\n+x\n",
                         {f}});
    }
    {
        // As in sharkdp/fd: the hunk starts in one test and changes the next, declared above the
        // change; a declaration after the first change is not around it.
        DiffFile f = file("tests/tests.rs");
        f.added = 2;
        f.removed = 2;
        f.contexts = {"fn test_allowed_with_full_path() {", "fn one() {"};
        cases.push_back({"contexts: a declaration above the first change",
                         "diff --git a/tests/tests.rs b/tests/tests.rs\n"
                         "@@ -403,7 +403,11 @@ fn test_rejected() {\n fn test_allowed_with_full_path() {\n     let te = 1;\n \n"
                         "-    old();\n+    new();\n"
                         "@@ -500,3 +504,3 @@ fn one() {\n-    a();\n+    b();\n fn two() {\n",
                         {f}});
    }
    {
        DiffFile f = file("한.txt");
        f.added = 1;
        cases.push_back({"quoted paths",
                         "diff --git \"a/\\355\\225\\234.txt\" \"b/\\355\\225\\234.txt\"\n+++ \"b/\\355\\225\\234.txt\"\n+x\n",
                         {f}});
        DiffFile g = file("새 \"이름\".txt", "renamed");
        g.oldPath = "old name.txt";
        cases.push_back({"quoted rename",
                         "diff --git a/old name.txt \"b/\\354\\203\\210 \\\"\\354\\235\\264\\353\\246\\204\\\".txt\"\n"
                         "rename from old name.txt\nrename to \"\\354\\203\\210 \\\"\\354\\235\\264\\353\\246\\204\\\".txt\"\n",
                         {g}});
    }
    {
        DiffFile a = file("a.c");
        a.added = 1;
        DiffFile b = file("b.c");
        b.removed = 1;
        cases.push_back({"two files", "diff --git a/a.c b/a.c\n+x\ndiff --git a/b.c b/b.c\n-y\n", {a, b}});
    }
    for (const Case& c : cases) EXPECT_EQ(parse(c.diff), c.expected) << c.name;
}

TEST(DiffParse, CRLFLinesParseLikeLF) {
    const std::string lf =
        "diff --git a/a.py b/a.py\n--- a/a.py\n+++ b/a.py\n@@ -1,2 +1,3 @@ def top():\n-def old():\n+def new():\n+x\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(parse(crlf), parse(lf));
    ASSERT_EQ(parse(lf).size(), 1u);
    EXPECT_EQ(parse(lf)[0].contexts, std::vector<std::string>{"def top():"});
}

TEST(DiffParse, DeclaredNamesAgreeWithThePattern) {
    const std::vector<std::string> lines = {
        "func load()",
        "  public static func make(x: Int) {",
        "  pub(crate) fn build() {",
        "pub(crate)fn x()",
        "pub fn y()",
        "def run(self):",
        "export default function App() {",
        "export const handler = async (req) => {",
        "const handler = (a, b) => a",
        "const x = 5",
        "constant = 5",
        "classify(x)",
        "default: return",
        "type Alias = string",
        "class Foo(Base):",
        "struct  Point {",
        "enum\tColor",
        "interface Shape {",
        "abstract class Node",
        "override func viewDidLoad() {",
        "func (s *Server) Start()",
        "fn",
        "public",
        "   ",
        "",
        "\tasync def fetch(url):",
        "publicfunc x",
        "extension String {",
        "actor Bank {",
        "protocol Drawable {",
        "trait Show {",
        "fileprivate final class Z",
        "internal open func q()",
        "static\ffunc w()",
        "func\vbad()",
        "func\x1c" "bad()",
    };
    for (const std::string& line : lines) {
        const RegexSubject subject(line);
        const RegexFirst first = CommitWriter::symbolPattern().findFirst(subject);
        std::optional<std::string> viaPattern;
        if (first.match && first.match->groups[0]) viaPattern = subject.slice(*first.match->groups[0]);
        EXPECT_EQ(CommitWriter::declaredName(line), viaPattern) << "«" << line << "»";
    }
    EXPECT_EQ(CommitWriter::declaredName("export default function App() {"), "App");
    EXPECT_EQ(CommitWriter::declaredName("func (n *node) findRoute(rctx *Context, method methodTyp) *node {"),
              "findRoute");
    EXPECT_EQ(CommitWriter::declaredName("classify(x)"), std::nullopt);
    EXPECT_EQ(CommitWriter::declaredName("const handler = async (req) => {"), "req");
    EXPECT_EQ(CommitWriter::declaredName("  def 한글(x):"), std::nullopt);
    EXPECT_EQ(CommitWriter::declaredName("  def load(경로):"), "load");
}

TEST(DiffParse, PathClasses) {
    struct Case {
        std::string path;
        bool test, docs, ci, build;
    };
    const std::vector<Case> cases = {
        {"Tests/CoreTests/ParserTests.kt", true, false, false, false},
        {"src/__tests__/a.js", true, false, false, false},
        {"web/app.spec.ts", true, false, false, false},
        {"pkg/util_test.go", true, false, false, false},
        {"scripts/test_tools.py", true, false, false, false},
        {"Sources/App/Latest.swift", true, false, false, false},
        {"src/main.go", false, false, false, false},
        {"README.md", false, true, false, false},
        {"docs/guide/intro.html", false, true, false, false},
        {"requirements.txt", false, true, false, true},
        {".github/workflows/ci.yml", false, false, true, false},
        {"Jenkinsfile", false, false, true, false},
        {"sub/Jenkinsfile", false, false, false, false},
        {"web/package.json", false, false, false, true},
        {"makefile", false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommitWriter::isTest(c.path), c.test) << c.path;
        EXPECT_EQ(CommitWriter::isDocumentation(c.path), c.docs) << c.path;
        EXPECT_EQ(CommitWriter::isCI(c.path), c.ci) << c.path;
        EXPECT_EQ(CommitWriter::isBuildFile(c.path), c.build) << c.path;
    }
}

}  // namespace
}  // namespace yelto
