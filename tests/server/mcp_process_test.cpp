#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>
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

TEST(MCPProcess, ClosingTheInputLetsASlowModelCallFinishAndWritesItsReply) {
    TempDir data;
    StandInModelServer model;
    // Longer than any grace a server might give calls once its input has ended.
    model.reply("generate", StandInReply::texts({"요약한 글"}).after(4s));
    ChildProcess mcp({yeltoBinary(), "mcp", "--no-warmup"},
                     {{"YELTO_DATA_DIR", data.path()}, {"YELTO_GPU", "1"}, {"YELTO_GPU_URL", model.url()}});
    mcp.write(kSummarizeCall);
    ASSERT_TRUE(model.http().waitForRequests(1, 30s)) << mcp.errors();
    mcp.closeInput();
    const auto reply = mcp.readLine(60s);
    ASSERT_TRUE(reply) << "the call was not answered after the input ended: " << mcp.errors();
    auto value = parseJSON(*reply);
    ASSERT_TRUE(value) << *reply;
    EXPECT_EQ((*value)["id"], JSONValue(1.0)) << *reply;
    EXPECT_EQ((*value)["result"]["isError"], JSONValue(false)) << *reply;
    const auto status = mcp.waitForExit(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << mcp.errors();
}

TEST(MCPProcess, AStopSignalEndsAStalledModelCallAndTheProcessWithinTwoSeconds) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        StalledModelServer stalled;
        ChildProcess mcp = stalled.start();
        mcp.write(kSummarizeCall);
        ASSERT_TRUE(stalled.model.http().waitForRequests(1, 30s)) << mcp.errors();
        ASSERT_EQ(::kill(mcp.pid(), signal), 0);
        const auto status = mcp.waitForExit(2s);
        ASSERT_TRUE(status) << "still running 2 s after the signal";
        EXPECT_EQ(*status, 128 + signal) << mcp.errors();
        EXPECT_TRUE(stalled.model.http().waitForHangUps(1, 30s)) << "the model request was not aborted";
        // A reply, when one made it out, says the call was cancelled, not that the server is away.
        if (const auto reply = mcp.readLine(0ms)) {
            EXPECT_NE(reply->find("취소되었습니다."), std::string::npos) << *reply;
            EXPECT_EQ(reply->find("닿지 못했습니다"), std::string::npos) << *reply;
        }
    }
}

namespace {

// Every process below pid, found through /proc.
std::vector<pid_t> descendantsOf(pid_t pid) {
    std::vector<pid_t> out = yelto::test::childrenOf(pid);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (const pid_t child : yelto::test::childrenOf(out[i])) out.push_back(child);
    return out;
}

// A call whose commands leave children running for half a minute: a timer, a shell, a sleep.
std::string sleepingCall(const std::string& folder) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"perf_compare","arguments":{"cwd":")" +
           folder +
           R"(","runs":1,"commands":[{"name":"a","command":"sleep 30"},{"name":"b","command":"sleep 31"}]}}})"
           "\n";
}

// The processes below the server once a sleep is among them; empty after a minute without.
std::vector<pid_t> awaitSleepingChildren(pid_t server) {
    for (int i = 0; i < 6000; ++i) {
        const std::vector<pid_t> all = descendantsOf(server);
        for (const pid_t pid : all) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "sleep") return all;
        }
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

// A server running sleepingCall as request 1.
struct SleepingServer {
    SleepingServer() {
        mcp.write(sleepingCall(data.path()));
        children = awaitSleepingChildren(mcp.pid());
    }
    TempDir data;
    ChildProcess mcp{{yeltoBinary(), "mcp", "--no-warmup"}, {{"YELTO_DATA_DIR", data.path()}, {"YELTO_GPU", "1"}}};
    std::vector<pid_t> children;
};

}  // namespace

TEST(MCPProcess, AStopSignalKillsTheChildrenOfEveryCallWithTheProcess) {
    SleepingServer server;
    ChildProcess& mcp = server.mcp;
    const std::vector<pid_t>& children = server.children;
    ASSERT_FALSE(children.empty()) << mcp.errors();
    ASSERT_EQ(::kill(mcp.pid(), SIGTERM), 0);
    const auto status = mcp.waitForExit(2s);
    ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
    EXPECT_EQ(*status, 128 + SIGTERM);
    for (const pid_t child : children)
        EXPECT_TRUE(yelto::test::processGone(child, 0ms)) << "process " << child << " outlived the server";
}

TEST(MCPProcess, ACancelledCallsChildrenDieWithIt) {
    SleepingServer server;
    ChildProcess& mcp = server.mcp;
    const std::vector<pid_t>& children = server.children;
    ASSERT_FALSE(children.empty()) << mcp.errors();
    mcp.write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})"
              "\n");
    for (const pid_t child : children)
        EXPECT_TRUE(yelto::test::processGone(child, 10s)) << "process " << child << " outlived its call";
    mcp.closeInput();
    const auto status = mcp.waitForExit(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(mcp.readLine(0ms), std::nullopt) << "the cancelled call got a reply";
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
