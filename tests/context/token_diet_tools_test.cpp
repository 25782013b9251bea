#include "context/token_diet_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/files.h"
#include "support/golden_calls.h"
#include "support/stated_defaults.h"
#include "text/text_features.h"

namespace yelto {
namespace {

TEST(TokenDietGoldenCalls, File) {
    test::GoldenCalls::run(test::goldenCallsFile("context", "diet_calls"),
                           tokenDietTools(std::make_shared<HashEmbedder>()));
}

TEST(SlimPromptTool, ReadsAFileAndPrefersText) {
    const ScratchDir scratch = makeScratchDir();
    const std::filesystem::path file = scratch.path() / "prompt.txt";
    std::ofstream(file) << "from file\t\n";
    const SlimPromptTool tool;
    const auto text = [&](JSONValue::Object arguments) { return tool.call(arguments).content; };
    EXPECT_EQ(text({{"path", file.string()}}), "약 3 → 3 토큰 (−0.0%)\n공백 정리\nfrom file\n");
    EXPECT_EQ(text({{"path", file.string()}, {"text", "given"}}), "약 2 → 2 토큰 (−0.0%)\ngiven");
}

TEST(SlimPromptTool, ReplyIsBounded) {
    // Distinct lines of 100 bytes, 12 MB in all: nothing for the slimmer to remove.
    std::string text;
    for (int i = 0; text.size() < (std::size_t{12} << 20); ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(99, 'x');
        text += line + "\n";
    }
    const std::string reply = SlimPromptTool().call({{"text", text}}).content;
    EXPECT_LE(reply.size(), (std::size_t{8} << 20) + 200);
    EXPECT_NE(reply.find("\n… 응답이 길어 나머지 "), std::string::npos);
}

// Left out, the array and code limits are the ones the description states.
TEST(SlimPromptTool, AbsentLimitsAreTheStatedDefaults) {
    std::string code;
    for (int i = 0; i < 12; ++i) code += "line" + std::to_string(i) + "();\n";
    const std::string text = "Look at this:\n[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]\n```\n" + code + "```\n";
    const SlimPromptTool tool;
    test::expectAbsentIsStatedDefault(tool, {{"text", text}}, "max_array_items", JSONValue(20));
    test::expectAbsentIsStatedDefault(tool, {{"text", text}}, "code_block_max_lines", JSONValue(3));
}

}  // namespace
}  // namespace yelto
