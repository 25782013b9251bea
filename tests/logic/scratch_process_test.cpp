#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tool_kit/jail.h"
#include "support/mcp_client.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().native());
    return names;
}

// Servers whose scratch folders go to a private temporary folder, so the test sees what is left.
class ScratchAcrossProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Jail::usable()) GTEST_SKIP() << "bwrap cannot make namespaces here";
    }
    test::TempDir tmp;
    test::TempDir data;
    const std::map<std::string, std::string> env = {{"TMPDIR", tmp.path()},
                                                    {"YELTO_DATA_DIR", data.path()},
                                                    {"YELTO_GPU", "1"},
                                                    {"YELTO_GPU_URL", "http://127.0.0.1:9"}};
};

// A server killed in the middle of a jailed call cannot remove the call's copy of the files; the
// next server that makes a scratch folder removes it.
TEST_F(ScratchAcrossProcesses, AKilledServersCopyGoesWithTheNextServer) {
    const std::string slow =
        R"({"command":"sleep 60","files":[{"path":"src/a.txt","content":"the user's file"}],"dryRun":false})";
    pid_t killed = -1;
    {
        test::ChildProcess mcp({test::yeltoBinary(), "mcp", "--no-warmup"}, env);
        killed = mcp.pid();
        mcp.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"sandbox_run","arguments":)" + slow +
                  "}}\n");
        const std::string prefix = "yelto-" + std::to_string(killed) + "-";
        bool started = false;
        for (int i = 0; i < 200 && !started; ++i) {
            for (const std::string& name : entries(tmp.path()))
                started = started || (name.starts_with(prefix) && fs::exists(fs::path(tmp.path()) / name / "work" / "src" / "a.txt"));
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(started) << mcp.errors();
        ::kill(mcp.pid(), SIGKILL);
        ASSERT_TRUE(mcp.waitForExit(std::chrono::seconds(10)));
    }
    ASSERT_EQ(entries(tmp.path()).size(), 1u) << "the killed call left its copy behind";

    test::MCPClient next(env);
    const std::string quick = R"({"command":"true","files":[{"path":"a","content":""}],"dryRun":false})";
    test::callText(next.process(), 1, "sandbox_run", quick);
    EXPECT_TRUE(entries(tmp.path()).empty()) << entries(tmp.path()).front();
    next.closeInput();
    next.waitForExit(std::chrono::seconds(10));
}

// The end of the input while a jailed call still runs leaves no copy behind either.
TEST_F(ScratchAcrossProcesses, TheEndOfInputLeavesNoCopy) {
    test::ChildProcess mcp({test::yeltoBinary(), "mcp", "--no-warmup"}, env);
    mcp.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"sandbox_run","arguments":)"
              R"({"command":"sleep 3","files":[{"path":"a","content":"x"}],"dryRun":false}}})"
              "\n");
    for (int i = 0; i < 200 && entries(tmp.path()).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(entries(tmp.path()).empty()) << mcp.errors();
    mcp.closeInput();
    ASSERT_TRUE(mcp.waitForExit(std::chrono::seconds(30)));
    EXPECT_TRUE(entries(tmp.path()).empty()) << entries(tmp.path()).front();
}

}  // namespace
}  // namespace yelto
