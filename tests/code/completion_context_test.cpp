#include "code/completion_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yelto {
namespace {

using CodeComplete::context;
using CodeComplete::relevant;

std::string numberedLines(int from, int to, std::string_view word = "line") {
    std::string out;
    for (int i = from; i <= to; ++i) {
        if (i > from) out += '\n';
        out += std::string(word) + std::to_string(i);
    }
    return out;
}

TEST(CompletionContext, Language) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "swift"}, {"a/b.TSX", "ts"},   {"m.py", "python"}, {"x.md", "md"},
        {"Makefile", ""},        {"dir.v1/file", ""}, {"a.b.hpp", "cpp"}, {"s.zsh", "shell"},
    };
    for (const auto& [path, language] : cases)
        EXPECT_EQ(CodeComplete::language(path), language) << path.value_or("-");
}

TEST(CompletionContext, Identifiers) {
    EXPECT_EQ(CodeComplete::identifiers("let abc = foo_bar(x1y, 9zz, _ab) self.value 한글name"),
              (std::vector<std::string>{"abc", "foo_bar", "x1y", "_ab", "value", "name"}));
    EXPECT_TRUE(CodeComplete::identifiers("for return await ab").empty());
}

TEST(CompletionContext, CutsPrefixAndSuffixToWholeLines) {
    const struct {
        const char* name;
        std::string prefix, suffix, wantPrefix, wantSuffix;
    } cases[] = {
        {"exactly the limit", std::string(5, 'a') + "\n" + std::string(4, 'b'), "",
         std::string(5, 'a') + "\n" + std::string(4, 'b'), ""},
        {"one more drops the partial first line", "x" + std::string(5, 'a') + "\n" + std::string(4, 'b'), "",
         std::string(4, 'b'), ""},
        {"a tail without a line feed stays", std::string(20, 'a'), "", std::string(10, 'a'), ""},
        {"suffix to its last whole line", "", "ab\ncd\nefghijk", "", "ab\ncd"},
        {"suffix without a line feed cut exactly", "", std::string(15, 's'), "", std::string(10, 's')},
        {"characters, not bytes", "", "가나다라마바사아자차카", "", "가나다라마바사아자차"},
        {"CR LF is one character and no line feed", "", "a\r\nb\r\nc\r\nd\r\ne\r\nf", "",
         "a\r\nb\r\nc\r\nd\r\ne\r\n"},
    };
    for (const auto& c : cases) {
        const FIMContext fim = context(c.prefix, c.suffix, std::nullopt, {}, 10, 10, 2000);
        EXPECT_EQ(fim.prefix, c.wantPrefix) << c.name;
        EXPECT_EQ(fim.suffix, c.wantSuffix) << c.name;
        EXPECT_EQ(fim.language, "swift") << c.name;
    }
}

TEST(CompletionContext, DefinitionOfTheCursorsLastIdentifierComesFirst) {
    const std::vector<RelatedFile> related = {
        {"util.py", "import os\n\ndef parse_row(text):\n    return text.split(',')\n"},
        {"other.py", "rows = parse_row(data)\ntotal = parse_row(data)\n"},
    };
    const auto snippets = relevant(related, "rows = parse_row", "rows = parse_row", 2000);
    ASSERT_FALSE(snippets.empty());
    EXPECT_EQ(snippets[0], (RelatedFile{"util.py", "def parse_row(text):\n    return text.split(',')\n"}));
    // The window of util.py holds the definition snippet, so only other.py's window follows.
    ASSERT_EQ(snippets.size(), 2u);
    EXPECT_EQ(snippets[1].path, "other.py");
}

TEST(CompletionContext, BudgetAndOverlapRules) {
    // Three files whose one window each shares identifiers with the tail; lengths 1500, 600, 300.
    const std::string shared = "alpha beta gamma";
    const std::vector<RelatedFile> related = {
        {"big.txt", shared + " " + std::string(1500 - shared.size() - 1, 'x')},
        {"mid.txt", "alpha beta " + std::string(600 - 11, 'y')},
        {"small.txt", "alpha " + std::string(300 - 6, 'z')},
    };
    const auto snippets = relevant(related, shared, "", 2000);
    ASSERT_EQ(snippets.size(), 2u);
    EXPECT_EQ(snippets[0].path, "big.txt");
    EXPECT_EQ(snippets[1].path, "small.txt");

    // Equal texts of two files are both chosen; nothing without identifiers in the tail.
    const std::vector<RelatedFile> twins = {{"a.py", "alpha one"}, {"b.py", "alpha one"}};
    EXPECT_EQ(relevant(twins, "alpha", "", 2000).size(), 2u);
    EXPECT_TRUE(relevant(twins, "ab = 12; for", "", 2000).empty());
}

TEST(CompletionContext, WindowsEveryFifteenLinesOfTwenty) {
    const std::vector<RelatedFile> related = {{"f.txt", numberedLines(1, 40, "name")}};
    // Only "name31" is in the tail: the windows of lines 16-35 and 31-40 hold it, in that order,
    // and neither holds the other.
    const auto snippets = relevant(related, "name31", "", 2000);
    ASSERT_EQ(snippets.size(), 2u);
    EXPECT_EQ(snippets[0].text, numberedLines(16, 35, "name"));
    EXPECT_EQ(snippets[1].text, numberedLines(31, 40, "name"));
}

TEST(CompletionContext, SnippetHeaderInTheFilesCommentSyntax) {
    const std::vector<RelatedFile> related = {{"~/lib/u.py", "def helper():\n\n    pass"}};
    const FIMContext fim = context("x = helper", "", std::string("m.py"), related, 6000, 2000, 2000);
    EXPECT_EQ(fim.prefix, "# ~/lib/u.py\n# def helper():\n# \n#     pass\n# m.py\nx = helper");
    EXPECT_EQ(fim.language, "python");
    // No marker for the language: no header at all.
    EXPECT_EQ(context("x = helper", "", std::string("notes.md"), related, 6000, 2000, 2000).prefix,
              "x = helper");
    // No path: no path line.
    EXPECT_EQ(context("x = helper", "", std::nullopt, related, 6000, 2000, 2000).prefix,
              "// ~/lib/u.py\n// def helper():\n// \n//     pass\nx = helper");
}

TEST(CompletionContext, CRLFFileIsOneLine) {
    const std::vector<RelatedFile> related = {{"w.c", "int compute(int a) {\r\n  return a;\r\n}\r\n"}};
    const auto snippets = relevant(related, "compute", "x = compute", 2000);
    ASSERT_EQ(snippets.size(), 1u);
    EXPECT_EQ(snippets[0].text, related[0].text);
}

}  // namespace
}  // namespace yelto
