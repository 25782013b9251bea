#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "model/gpu_tools.h"
#include "model/mymodel.h"
#include "model/summarize_tool.h"
#include "model_fixtures.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(ModelGoldenCalls, File) {
    const test::TempDir dir;
    const test::ScriptedModel summarizer;
    test::GoldenCalls::run(
        test::goldenCallsFile("model"),
        {std::make_shared<GPUModeTool>(dir.path()),
         std::make_shared<MyModelTool>(std::make_shared<test::ScriptedGPUBackend>(), dir.path()),
         std::make_shared<SummarizeTool>(summarizer.model)});
    // No refused "set" reached the settings.
    EXPECT_FALSE(std::filesystem::exists(dir.file("settings.json")));
}

}  // namespace
}  // namespace yelto
