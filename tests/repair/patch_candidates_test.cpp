#include "repair/patch_candidates.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using namespace PatchTournament;

TEST(PatchPaths, ValidTable) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},         {"/abs", false},          {"a//b", false},          {"a/", false},
        {"./a", false},      {"a/../b", false},        {"a..b", false},          {"c:x", false},
        {"a\\b", false},     {std::string("a\0b", 3), false}, {"node_modules/x", false}, {"x/.venv/y", false},
        {".git", false},     {"a/__pycache__/b.pyc", false},  {".gitignore", true},      {".github/ci.yml", true},
        {"src/a.py", true},  {"a.b/c", true},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(valid(path), expected) << path;
}

TEST(PatchPrompt, FilesInPathOrder) {
    const auto messages = prompt("bug", {{"b.py", "B"}, {"a.py", "A"}}, "out");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].role, "system");
    EXPECT_EQ(messages[1].content, "버그\nbug\n\n파일\n*** FILE: a.py\nA\n*** END\n*** FILE: b.py\nB\n*** END\n\n시험 출력\nout");
    EXPECT_EQ(prompt("", {}, "").at(1).content, "버그\n\n\n파일\n\n\n시험 출력\n");
}

TEST(PatchReply, WholeFileBlocks) {
    struct Case {
        std::string reply;
        std::optional<std::map<std::string, std::string>> files;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"just prose", std::nullopt},
        {"*** FILE: a.py\nx\n*** END\n", std::map<std::string, std::string>{{"a.py", "x\n"}}},
        {"*** FILE:  a.py \t\n```python\nx\ny\n```\n*** END", std::map<std::string, std::string>{{"a.py", "x\ny\n"}}},
        {"*** FILE: a.py\n```\n```\n*** END", std::map<std::string, std::string>{{"a.py", ""}}},
        {"*** FILE: a.py\n*** END", std::map<std::string, std::string>{{"a.py", ""}}},
        {"*** FILE: a.py\n--- x\n*** FILE: b\n*** END", std::map<std::string, std::string>{{"a.py", "--- x\n*** FILE: b\n"}}},
        {"*** FILE: a.py\nx\n*** END\n*** FILE: b.py\nno end", std::nullopt},
        {"*** FILE: a.py\nx\n*** END \n", std::nullopt},
        {" *** FILE: a.py\nx\n*** END\n", std::nullopt},
        {"*** FILE: a.py\nx\n*** END\n*** FILE: a.py\ny\n*** END", std::nullopt},
        {"*** FILE: ../a.py\nx\n*** END", std::nullopt},
        {"---\n*** FILE: a.py\nx\n*** END", std::map<std::string, std::string>{{"a.py", "x\n"}}},
        {"--- note\n*** FILE: a.py\nx\n*** END", std::nullopt},
        {"*** FILE: a.py\r\nx\r\n*** END\r\n", std::map<std::string, std::string>{{"a.py", "x\n"}}},
    };
    for (const Case& c : cases) {
        const auto got = parseCandidate(c.reply);
        ASSERT_EQ(got.has_value(), c.files.has_value()) << c.reply;
        if (got) {
            EXPECT_EQ(got->files, *c.files) << c.reply;
        }
    }
}

TEST(PatchReply, HunkHeadersAndBodies) {
    const std::pair<std::string, std::optional<std::int64_t>> starts[] = {
        {"@@ -0,0 +1 @@", 0}, {"@@ -5,0 +6 @@", 5}, {"@@ -5,2 +5,2 @@ def f", 4}, {"@@ -1 +1 @@", 0},
        {"@@ -1 +1", std::nullopt}, {"@@ -x +1 @@", std::nullopt}, {"@@ -99999999999999999999 +1 @@", std::nullopt},
    };
    for (const auto& [header, start] : starts) {
        const auto c = parseCandidate("--- a/f.py\n+++ b/f.py\n" + header + "\n+new\n");
        ASSERT_EQ(c.has_value(), start.has_value()) << header;
        if (c) {
            EXPECT_EQ(c->hunks.at("f.py").at(0).start, *start) << header;
        }
    }
    const auto c = parseCandidate("diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n\\ No newline at end of file\n"
                                  "@@ -9 +9 @@\n--- x\n+y\n--- a/g\n+++ b/g\n@@ -1 +1 @@\n-q\n+r\nprose");
    ASSERT_TRUE(c);
    const std::vector<Hunk> f = c->hunks.at("f");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].before, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f[0].after, (std::vector<std::string>{"a\n", "c"}));
    EXPECT_EQ(f[1].before, (std::vector<std::string>{"-- x"}));
    EXPECT_EQ(c->hunks.at("g").at(0).after, (std::vector<std::string>{"r\n"}));
    for (const char* bad : {"--- /dev/null\n+++ b/f\n@@ -0,0 +1 @@\n+x", "--- a/f\n+++ /dev/null\n@@ -1 +0,0 @@\n-x",
                            "--- a/f\n+++ b/g\n@@ -1 +1 @@\n+x", "--- a/f\n+++ b/f\n", "--- a/f\n+++ b/f\n@@ -1 +1 @@\n",
                            "*** FILE: f\nx\n*** END\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n+x"})
        EXPECT_FALSE(parseCandidate(bad)) << bad;
}

TEST(PatchHunks, ApplyNearestContext) {
    const std::string old = "x\nk\ny\ny\ny\ny\nk\nz\n";
    const auto c = parseCandidate("--- a/f\n+++ b/f\n@@ -6,1 +6,1 @@\n-k\n+K\n");
    EXPECT_EQ(c->replacements({{"f", old}}).at("f"), "x\nk\ny\ny\ny\ny\nK\nz\n");
    const auto tie = parseCandidate("--- a/f\n+++ b/f\n@@ -4,1 +4,1 @@\n-k\n+K\n");
    EXPECT_EQ(tie->replacements({{"f", "k\n.\n.\n.\n.\n.\nk\n"}}).at("f"), "K\n.\n.\n.\n.\n.\nk\n");
    // CR LF old texts still match; the lines the hunk keeps keep their own ends.
    EXPECT_EQ(c->replacements({{"f", "k\r\n"}}).at("f"), "K\n");
    const auto twice = parseCandidate("--- a/f\n+++ b/f\n@@ -2 +2 @@\n-b\n+B\n@@ -1 +1 @@\n-a\n+A\n");
    EXPECT_EQ(test::errorOf([&] { twice->replacements({{"f", "a\nb\n"}}); }).message(), "문맥 불일치: f");
    const auto insert = parseCandidate("--- a/f\n+++ b/f\n@@ -5,0 +6 @@\n+n\n");
    EXPECT_EQ(test::errorOf([&] { insert->replacements({{"f", "a\n"}}); }).message(), "문맥 불일치: f");
    const auto created = parseCandidate("--- a/new\n+++ b/new\n@@ -0,0 +1,2 @@\n+a\n+b\n");
    EXPECT_EQ(created->replacements({}).at("new"), "a\nb\n");
}

TEST(PatchDiff, OneHunkWithThreeLinesOfContext) {
    std::string old, changed;
    for (int i = 1; i <= 100; ++i) {
        old += "l" + std::to_string(i) + "\n";
        changed += (i == 50 ? std::string("X") : "l" + std::to_string(i)) + "\n";
    }
    const auto [count, text] = diff("f", old, changed);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(text, "--- a/f\n+++ b/f\n@@ -47,7 +47,7 @@\n l47\n l48\n l49\n-l50\n+X\n l51\n l52\n l53\n");
    const auto [newCount, newText] = diff("n", std::nullopt, "a\nb");
    EXPECT_EQ(newCount, 2);
    EXPECT_EQ(newText, "--- /dev/null\n+++ b/n\n@@ -0,0 +1,2 @@\n+a\n+b\n\\ No newline at end of file\n");
    EXPECT_EQ(diff("f", "def add(a, b):\n    return a - b\n", "def add(a, b):\n    return a + b\n").second,
              "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n def add(a, b):\n-    return a - b\n+    return a + b\n");
    EXPECT_EQ(diff("f", "a\r\nb\r\n", "a\r\nc\r\n").first, 2);
}

// The script is a shortest one: its size matches the LCS length of a plain table.
TEST(PatchDiff, MyersFindsAShortestScriptOnRandomInputs) {
    std::mt19937 random(7);
    const std::vector<std::string_view> alphabet = {"a\n", "b\n", "c\n", "d\n"};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string_view> a(random() % 30), b(random() % 30);
        for (auto& x : a) x = alphabet[random() % (round % 2 ? 2 : 4)];
        for (auto& x : b) x = alphabet[random() % (round % 3 ? 2 : 4)];
        std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1, 0));
        for (std::size_t i = a.size(); i-- > 0;)
            for (std::size_t j = b.size(); j-- > 0;)
                t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
        const EditScript s = editScript(a, b);
        const std::size_t lcs = static_cast<std::size_t>(t[0][0]);
        EXPECT_EQ(s.removed.size(), a.size() - lcs);
        EXPECT_EQ(s.inserted.size(), b.size() - lcs);
        // What stays on both sides is the same sequence.
        std::vector<std::string_view> keptA, keptB;
        for (std::size_t i = 0, r = 0; i < a.size(); ++i)
            if (r < s.removed.size() && s.removed[r] == i) {
                ++r;
            } else {
                keptA.push_back(a[i]);
            }
        for (std::size_t j = 0, r = 0; j < b.size(); ++j)
            if (r < s.inserted.size() && s.inserted[r] == j) {
                ++r;
            } else {
                keptB.push_back(b[j]);
            }
        EXPECT_EQ(keptA, keptB);
    }
}

TEST(PatchLines, EveryTerminator) {
    EXPECT_EQ(lines("a\r\nb\rc\u2028d\u0085e\x0b" "f"), (std::vector<std::string_view>{"a\r\n", "b\r", "c\u2028", "d\u0085", "e\x0b", "f"}));
    EXPECT_TRUE(lines("").empty());
}

}  // namespace
}  // namespace yelto
