#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "support/test_support.h"

using namespace yelto;
using yelto::test::runProcess;
using yelto::test::TempDir;
using yelto::test::yeltoBinary;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

}  // namespace

TEST(MCPProcess, AnswersPingAndInitializeWithTheIdDigitForDigit) {
    TempDir data;
    const std::string input =
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":12345678901234567890,\"method\":\"initialize\",\"params\":{"
        "\"protocolVersion\":"
        "\"2025-03-26\"}}\n";
    auto run = runProcess({yeltoBinary(), "mcp", "--no-warmup"}, input, {{"YELTO_DATA_DIR", data.path()}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    auto replies = lines(run.out);
    ASSERT_EQ(replies.size(), 2u) << run.out;
    EXPECT_EQ(replies[0], R"({"jsonrpc":"2.0","id":7,"result":{}})");
    EXPECT_EQ(rawTopLevelMember(replies[1], "id"), "12345678901234567890");
    auto init = parseJSON(replies[1]);
    ASSERT_TRUE(init);
    EXPECT_EQ((*init)["result"]["protocolVersion"], JSONValue("2025-03-26"));
    EXPECT_EQ((*init)["result"]["serverInfo"], JSONValue::object({{"name", "yelto"}, {"version", "0.1.0"}}));
}

TEST(MCPProcess, SettingsSwitchTurnsTheToolsOff) {
    TempDir data;
    data.write("settings.json", R"({"enabled": false})");
    const std::string input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"nope\"}}\n";
    auto off = runProcess({yeltoBinary(), "mcp"}, input, {{"YELTO_DATA_DIR", data.path()}});
    EXPECT_EQ(off.status, 0);
    auto replies = lines(off.out);
    ASSERT_EQ(replies.size(), 2u) << off.out;
    EXPECT_EQ(replies[0], R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})");
    auto result = parseJSON(replies[1]);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["result"]["isError"], JSONValue(true));
    EXPECT_NE(replies[1].find("Yelto가 꺼져 있습니다."), std::string::npos) << replies[1];

    // Turned on again, the same call reaches the tool lookup.
    data.write("settings.json", R"({"enabled": true})");
    auto on = runProcess({yeltoBinary(), "mcp"}, input, {{"YELTO_DATA_DIR", data.path()}});
    EXPECT_NE(on.out.find(R"("message":"Unknown tool: nope")"), std::string::npos) << on.out;
}

TEST(MCPProcess, EmptyInputEndsWithZero) {
    TempDir data;
    auto run = runProcess({yeltoBinary(), "mcp", "--no-warmup"}, "", {{"YELTO_DATA_DIR", data.path()}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(MCPProcess, OtherCommandLinesAreUsageErrors) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"mcp", "--bogus"}, std::vector<std::string>{"mcp", "--no-warmup", "x"},
          std::vector<std::string>{"frobnicate"}}) {
        std::vector<std::string> argv = {yeltoBinary()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto run = runProcess(argv);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("yelto: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
    }
}
