#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/json.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

using namespace yelto;
using namespace std::chrono_literals;
using yelto::test::ChildProcess;
using yelto::test::runProcess;
using yelto::test::StandInModelServer;
using yelto::test::StandInReply;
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

namespace {

// `yelto mcp` in GPU ON mode against a model server that takes ten minutes to answer.
struct StalledModelServer {
    StalledModelServer() { model.reply("generate", StandInReply::texts({"요약"}).after(10min)); }

    ChildProcess start() const {
        return ChildProcess({yeltoBinary(), "mcp", "--no-warmup"},
                            {{"YELTO_DATA_DIR", data.path()}, {"YELTO_GPU", "1"}, {"YELTO_GPU_URL", model.url()}});
    }

    TempDir data;
    StandInModelServer model;
};

const std::string kSummarizeCall =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"summarize","arguments":{"text":"긴 로그"}}})"
    "\n";

}  // namespace

TEST(MCPProcess, ClosingTheInputEndsACallWaitingOnTheModelServerAndTheProcess) {
    StalledModelServer stalled;
    ChildProcess mcp = stalled.start();
    mcp.write(kSummarizeCall);
    ASSERT_TRUE(stalled.model.http().waitForRequests(1, 30s)) << mcp.errors();
    mcp.closeInput();
    // Far below the model call's own 900-second limit.
    const auto status = mcp.waitForExit(30s);
    ASSERT_TRUE(status) << "still running after its input ended";
    EXPECT_EQ(*status, 0) << mcp.errors();
    EXPECT_TRUE(stalled.model.http().waitForHangUps(1, 30s)) << "the model request was not aborted";
}

TEST(MCPProcess, ACancelledModelCallIsAbortedAndNotAnswered) {
    StalledModelServer stalled;
    ChildProcess mcp = stalled.start();
    mcp.write(kSummarizeCall);
    ASSERT_TRUE(stalled.model.http().waitForRequests(1, 30s)) << mcp.errors();
    mcp.write(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"user"}})"
        "\n");
    EXPECT_TRUE(stalled.model.http().waitForHangUps(1, 30s)) << "the model request was not aborted";
    mcp.write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
              "\n");
    EXPECT_EQ(mcp.readLine(30s), R"({"jsonrpc":"2.0","id":2,"result":{}})");
    mcp.closeInput();
    const auto status = mcp.waitForExit(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << mcp.errors();
    EXPECT_EQ(mcp.readLine(0ms), std::nullopt) << "the cancelled call got a reply";
}
