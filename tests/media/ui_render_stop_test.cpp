#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/process.h"
#include "support/test_support.h"
#include "tool_kit/jail.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool emptyFolder(const fs::path& folder) { return fs::is_empty(folder); }

// Whether a render child's browser profile has appeared anywhere below the temporary folder:
// the browser is then running.
bool browserStarted(const fs::path& tmp) {
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(tmp, error); entry != fs::recursive_directory_iterator();
         entry.increment(error)) {
        if (error) return false;
        if (entry.depth() < 3 && entry->path().filename() == "profile") return true;
    }
    return false;
}

// ui_render_check over `yelto mcp` with a temporary folder of its own, stopped once a browser runs.
class UIRenderStop : public ::testing::TestWithParam<const char*> {};

TEST_P(UIRenderStop, LeavesNoScratchBehind) {
    if (!Process::available("chromium")) GTEST_SKIP() << "chromium is not installed";
    if (!Jail::usable()) GTEST_SKIP() << "bubblewrap cannot make a jail here";
    const std::string way = GetParam();
    test::TempDir dir;
    const fs::path tmp = dir.file("tmp");
    fs::create_directories(tmp);
    test::ChildProcess mcp({test::yeltoBinary(), "mcp", "--no-warmup"},
                           {{"YELTO_DATA_DIR", dir.file("data")},
                            {"TMPDIR", tmp.string()},
                            {"YELTO_GPU", "1"},
                            {"YELTO_GPU_URL", "http://127.0.0.1:9"}});
    mcp.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ui_render_check","arguments":{"html":"<p>안녕</p>"}}})"
              "\n");
    const auto started = std::chrono::steady_clock::now();
    while (!browserStarted(tmp) && std::chrono::steady_clock::now() - started < 60s) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(browserStarted(tmp)) << "no render began";
    if (way == std::string("cancel")) {
        mcp.write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})"
                  "\n");
        const auto cancelled = std::chrono::steady_clock::now();
        while (!emptyFolder(tmp) && std::chrono::steady_clock::now() - cancelled < 10s)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(emptyFolder(tmp)) << "a cancelled call left its scratch";
        mcp.closeInput();
    } else {
        ::kill(mcp.pid(), SIGTERM);
    }
    EXPECT_TRUE(mcp.waitForExit(10s).has_value());
    EXPECT_TRUE(emptyFolder(tmp)) << "scratch left behind after " << way;
}

INSTANTIATE_TEST_SUITE_P(Ways, UIRenderStop, ::testing::Values("cancel", "sigterm"));

}  // namespace
}  // namespace yelto
