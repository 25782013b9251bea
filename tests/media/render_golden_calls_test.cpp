#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/process.h"
#include "tool_kit/jail.h"
#include "media/ui_render_check_tool.h"
#include "support/golden_calls.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(RenderGoldenCalls, File) {
    if (!Process::available("chromium")) GTEST_SKIP() << "chromium is not installed";
    if (!Jail::usable()) GTEST_SKIP() << "bubblewrap cannot make a jail here";
    test::TempDir dir;
    std::ofstream(dir.file("clean.html")) << "<!doctype html><p>안녕하세요</p>";
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyToSee("없음");
    ToolList tools = {std::make_shared<UIRenderCheckTool>(backend, YELTO_BINARY)};
    test::GoldenCalls::run(test::goldenCallsFile("media", "ui_render_check"), std::move(tools),
                           {{"dir", std::filesystem::canonical(dir.path()).string()}});
}

}  // namespace
}  // namespace yelto
