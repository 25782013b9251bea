#include <gtest/gtest.h>

#include <string>

#include "code/completion_tool.h"

namespace yelto {
namespace {

using CodeComplete::clean;

TEST(CompletionCleanup, Pipeline) {
    const struct {
        const char* name;
        std::string raw, prefix, suffix;
        CompletionMode mode;
        std::string cleaned;
    } cases[] = {
        {"fence with a language name", "```python\nreturn 1\n```\ntrailing", "def f():\n    ", "",
         CompletionMode::block, "return 1"},
        {"echoed cursor line dropped once", "    x = x = 1", "    x = ", "", CompletionMode::line, "x = 1"},
        {"blank cursor line never dropped", "    y", "a\n    ", "", CompletionMode::line, "    y"},
        {"control token cut", "a + b<|endoftext|>more", "", "", CompletionMode::block, "a + b"},
        {"EOT cut", "a<EOT>b", "", "", CompletionMode::block, "a"},
        {"earliest token wins", "x<|im_end|>y<|fim_middle|>z", "", "", CompletionMode::block, "x"},
        {"line mode keeps the first line", "one\ntwo\nthree", "", "", CompletionMode::line, "one"},
        {"CR LF read as LF", "one\r\ntwo", "", "", CompletionMode::line, "one"},
        {"suffix overlap of closers", "foo(a);", "", ");\n", CompletionMode::line, "foo(a"},
        {"two letters are no overlap", "value ab", "", "ab cd", CompletionMode::line, "value ab"},
        {"three characters of anything", "x = total", "", "tal + 1", CompletionMode::line, "x = to"},
        {"three identical lines leave two", "a\na\na\nb", "", "", CompletionMode::block, "a\na"},
        {"only blanks and line feeds", " \n\t\n ", "x", "", CompletionMode::block, ""},
        {"only blanks, line mode", "   ", "x", "", CompletionMode::line, ""},
        {"trailing blanks before the last break", "a  \n", "", "", CompletionMode::line, "a"},
        {"closing bracket the suffix has", "f(x))", "", "\n)", CompletionMode::line, "f(x)"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean(c.raw, c.prefix, c.suffix, c.mode), c.cleaned) << c.name;
}

TEST(CompletionCleanup, StopAtDedent) {
    const struct {
        const char* name;
        std::string completion, prefix, kept;
    } cases[] = {
        {"closing line of an opened block stays", "a\n        b\n    }\n    c", "    if x {",
         "a\n        b\n    }"},
        {"dedent without an opener goes, closer too", "a\n  }\nz", "    y = 1", "a"},
        {"two blank lines end the block", "a\n        b\n\n\n        c", "    f(", "a\n        b"},
        {"an opener raises the base by one", "a\n    b", "    f(", "a"},
        {"one blank line before an indented line stays", "a\n\n     b", "    f(", "a\n\n     b"},
        {"a blank line before a dedent goes with it", "a\n\nz", "    f(", "a"},
        {"a closer after a blank line stays with it", "a\n\n}", "{", "a\n\n}"},
        {"trailing blank lines dropped", "a\n     b\n   ", "    g(", "a\n     b"},
        {"tabs count four", "a\n\tb\n   c", "    x", "a\n\tb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeComplete::stopAtDedent(c.completion, c.prefix), c.kept) << c.name;
    EXPECT_EQ(CodeComplete::indent("\t  x"), 6u);
    EXPECT_EQ(CodeComplete::indent("x  "), 0u);
}

TEST(CompletionCleanup, Helpers) {
    EXPECT_EQ(CodeComplete::trimSuffixOverlap("call(a)  \n", "  )"), "call(a");
    EXPECT_EQ(CodeComplete::trimSuffixOverlap("text  ", "   "), "text  ");
    EXPECT_EQ(CodeComplete::trimSuffixOverlap("xy", "yz"), "xy");
    EXPECT_EQ(CodeComplete::dropRepeatedTail("a\n\n\nb\nb\nb\nc"), "a\n\n\nb\nb");
    // Both closers go when the suffix starts with one; neither before a letter.
    EXPECT_EQ(CodeComplete::trimUnmatchedClosers("x))", "", " \t\n)"), "x");
    EXPECT_EQ(CodeComplete::trimUnmatchedClosers("x))", "", "a)"), "x))");
    EXPECT_EQ(CodeComplete::trimUnmatchedClosers("(x)", "", ")"), "(x)");
}

}  // namespace
}  // namespace yelto
