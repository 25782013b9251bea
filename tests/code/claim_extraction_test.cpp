#include "code/claim_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yelto {
namespace {

using namespace Extraction;

struct Shown {
    std::string kind;
    std::string text;
    friend bool operator==(const Shown&, const Shown&) = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) { return out << s.kind << " «" << s.text << "»"; }

std::vector<Shown> shown(const std::string& answer) {
    std::vector<Shown> out;
    for (const Candidate& c : parse(answer)) out.push_back({kindOf(c), c.text});
    return out;
}

TEST(ClaimExtraction, KindsTextsAndOrder) {
    struct Case {
        std::string answer;
        std::vector<Shown> expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"nothing to check here", {}},
        // URLs are blanked before the path pass.
        {"see https://github.com/a/b/blob/main/src/app.py#L10 now", {}},
        {"inline `let retries = 3` here", {{"quote", "let retries = 3"}}},
        {"open `src/app/main.py` first", {{"path", "src/app/main.py"}}},
        {"call `Foo.bar()` now", {{"symbol", "Foo.bar()"}}},
        {"`id` and `self` are short", {}},
        {"Main.kt:40 (`handle`) runs", {{"line", "Main.kt:40"}, {"symbol", "handle"}}},
        {"Main.kt line 40", {{"path", "Main.kt"}}},
        {"line 12 of util.py", {{"line", "util.py:12"}}},
        {"util.py#L10-L20", {{"line", "util.py:10-20"}}},
        {"util.py의 7번째 줄", {{"line", "util.py:7"}}},
        {"a \"short one\" and \"this quote is long enough\"", {{"quote", "this quote is long enough"}}},
        {"the quoted \"src/deep/path/file.py\" file", {{"path", "src/deep/path/file.py"}}},
        {"Cache.flush() clears", {{"symbol", "Cache.flush()"}}},
        {"timeout is 30 seconds", {{"number", "timeout 30 seconds"}}},
        {"wait 30 seconds", {{"number", "wait 30 seconds"}}},
        {"port: 8080", {{"number", "port 8080"}}},
        {"retry 5 times later", {{"number", "retry 5 times"}}},
        {"a 7 b", {}},
        {"기본값은 5", {}},
        {"파일 3개 수정", {{"number", "파일 3개 수정"}}},
        {"`maxRetries` = 3.", {{"symbol", "maxRetries"}, {"number", "`maxRetries` = 3"}}},
        {"version 3.5 ships", {}},
        // Found by different passes, reported by position.
        {"\"a quotation of some length\" then `Store.save` at x.py:3",
         {{"quote", "a quotation of some length"}, {"symbol", "Store.save"}, {"line", "x.py:3"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.answer), c.expected) << c.answer;
}

TEST(ClaimExtraction, Evidence) {
    {
        const auto found = parse("call `Foo.bar()` now");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(std::get<SymbolEvidence>(found[0].evidence), (SymbolEvidence{"bar", "Foo"}));
    }
    {
        const auto found = parse("`store.save` is lower-case");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(std::get<SymbolEvidence>(found[0].evidence), (SymbolEvidence{"save", std::nullopt}));
    }
    {
        const auto found = parse("inline `let   retries = 3` here");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(std::get<QuoteEvidence>(found[0].evidence), (QuoteEvidence{"let retries = 3", true}));
    }
    {
        const auto found = parse("util.py#L10-L20");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(std::get<FileEvidence>(found[0].evidence), (FileEvidence{"util.py", "10", "20", std::nullopt}));
    }
    struct NumberCase {
        std::string answer;
        NumberEvidence evidence;
    };
    const std::vector<NumberCase> numbers = {
        {"timeout is 30 seconds", {{"timeout"}, "30", std::nullopt}},
        {"30 seconds", {{"second"}, "30", std::nullopt}},
        {"took 40 ms", {{"took"}, "40", std::nullopt}},
        {"200 ms", {{"ms"}, "200", std::nullopt}},
        {"port: 8080", {{"port"}, "8080", std::nullopt}},
        {"캐시 크기는 512", {{"캐시", "크기"}, "512", std::nullopt}},
        {"파일 3개 수정", {{"파일", "수정"}, "3", std::nullopt}},
        {"`maxRetries` = 3", {{}, "3", "maxRetries"}},
        {"MAX_SIZE is 64 bytes", {{"max_size"}, "64", "MAX_SIZE"}},
    };
    for (const NumberCase& c : numbers) {
        const auto found = parse(c.answer);
        ASSERT_FALSE(found.empty()) << c.answer;
        const auto* number = std::get_if<NumberEvidence>(&found.back().evidence);
        ASSERT_TRUE(number) << c.answer;
        EXPECT_EQ(*number, c.evidence) << c.answer;
    }
}

TEST(ClaimExtraction, LineReferenceTakesTheNearestNameOfItsSentence) {
    struct Case {
        std::string answer;
        std::optional<std::string> identifier;
    };
    const std::vector<Case> cases = {
        {"Main.kt:40 (`handle`) runs", "handle"},
        {"`far` then `near` Main.kt:40", "near"},
        {"Main.kt:40 runs. Then `handle` is called", std::nullopt},
        // Names too short to be claims still count.
        {"`id` sits at a.py:3", "id"},
        // Only references with a line take one.
        {"`load` is in a.py", std::nullopt},
        // Inline code that declares a name names it, as answers about sharkdp/fd write them.
        {"The entry point is `fn main()` in src/main.rs:62, and the regex is built by `build_regex` later", "main"},
        {"`pub async fn run(cfg)` at src/lib.rs:7", "run"},
        {"`def load(self):` at a.py:3", "load"},
        {"`class Cache` at a.py:3", "Cache"},
        {"`if main() {` at a.py:3", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::string> got;
        for (const Candidate& candidate : parse(c.answer))
            if (const auto* file = std::get_if<FileEvidence>(&candidate.evidence)) got = file->identifier;
        EXPECT_EQ(got, c.identifier) << c.answer;
    }
}

TEST(ClaimExtraction, OffsetsAreUTF16UnitsOfTheAnswer) {
    // "😀" is two UTF-16 units; "한" one.
    const auto found = parse("😀한 `Foo.bar()`");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, 4u);
}

TEST(ClaimExtraction, WordsLabelsAndNormalized) {
    EXPECT_EQ(words("Hello, wORLD_1 — 캐시는!"), (std::vector<std::string>{"hello", "world_1", "캐시는"}));
    EXPECT_EQ(labels("the cache is 캐시는 크기가 of"), (std::vector<std::string>{"cache", "캐시", "크기"}));
    EXPECT_EQ(labels("값이 가 a"), (std::vector<std::string>{}));
    EXPECT_EQ(normalized("  a \t b\n\nc  "), "a b c");
}

}  // namespace
}  // namespace yelto
