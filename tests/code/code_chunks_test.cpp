#include <gtest/gtest.h>

#include "code/code_map.h"

namespace yelto {
namespace {

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
using Words = std::vector<std::string>;

TEST(CodeChunks, RangesOverlapByEightAndEndAtTheLastLine) {
    const std::vector<std::pair<std::int64_t, Ranges>> cases = {
        {0, {}},
        {-3, {}},
        {1, {{1, 1}}},
        {2, {{1, 2}}},
        {40, {{1, 40}}},
        {41, {{1, 40}, {33, 41}}},
        {72, {{1, 40}, {33, 72}}},
        {73, {{1, 40}, {33, 72}, {65, 73}}},
        {100, {{1, 40}, {33, 72}, {65, 100}}},
        {105, {{1, 40}, {33, 72}, {65, 104}, {97, 105}}},
    };
    for (const auto& [lines, want] : cases) EXPECT_EQ(CodeMap::chunkRanges(lines), want) << lines;
}

TEST(CodeChunks, SplitIdentifierAtCaseChangesAndUnderscores) {
    const std::vector<std::pair<std::string, Words>> cases = {
        {"parseHTTPResponse_v2", {"parse", "HTTP", "Response", "v2"}},
        {"XMLHttpRequest", {"XML", "Http", "Request"}},
        {"getURLForID", {"get", "URL", "For", "ID"}},
        {"v2Name", {"v2Name"}},
        {"__init__", {"init"}},
        {"snake_case_name", {"snake", "case", "name"}},
        {"HTTP", {"HTTP"}},
        {"ÉcoleNormale", {"École", "Normale"}},
        {"", {}},
    };
    for (const auto& [word, want] : cases) EXPECT_EQ(CodeMap::splitIdentifier(word), want) << word;
}

TEST(CodeChunks, TermsKeepOrderAndDuplicatesAndDropStopTerms) {
    const std::vector<std::pair<std::string, Words>> cases = {
        {"where is parseHTTPResponse_v2 코드를",
         {"parsehttpresponse_v2", "parse", "http", "response", "v2", "코드를"}},
        {"x = fooBar(foo) // TODO", {"foobar", "foo", "bar", "foo", "todo"}},
        {"", {}},
        {"a b c ; ( ) x", {}},
        {"foo foo", {"foo", "foo"}},
        {"snake_case_name", {"snake_case_name", "snake", "case", "name"}},
        {"utf8 v2 a1 a", {"utf8", "v2", "a1"}},
        {"코드지도 찾기", {"코드지도", "찾기"}},
        {"결제를 재시도", {"결제를", "재시도", "결제", "재시"}},
        {"the code file is in", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(CodeMap::terms(text), want) << text;
}

TEST(CodeChunks, StemStripsTheFirstSuffixThatLeavesThreeCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"running", "runn"},  {"queries", "query"},
        {"copied", "copy"},   {"tries", "tri"},
        {"classes", "class"}, {"class", "clas"},
        {"string", "str"},    {"bus", "bus"},
        {"users", "user"},    {"files", "fil"},
        {"parser", "pars"},   {"tests", "test"},
        {"test", "test"},     {"결제하기들", "결제하기들"},
        {"naïves", "naïves"}, {"", ""},
    };
    for (const auto& [word, want] : cases) EXPECT_EQ(CodeMap::stem(word), want) << word;
}

}  // namespace
}  // namespace yelto
