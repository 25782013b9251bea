#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "support/test_support.h"
#include "vision/best_cut_tool.h"
#include "vision/photo_search_tool.h"

namespace yelto {
namespace {

TEST(VisionGoldenCalls, File) {
    test::TempDir dir;
    {
        std::ofstream(dir.file("photos.json")) << R"([{"id":"x","width":10,"height":10,"sharpness":0.1}])";
        std::ofstream(dir.file("bad.json")) << "{";
    }
    const std::filesystem::path empty = std::filesystem::path(dir.path()) / "empty";
    ToolList tools = {std::make_shared<BestCutTool>(), std::make_shared<PhotoSearchTool>(empty)};
    test::GoldenCalls::run(test::goldenCallsFile("vision"), std::move(tools),
                           {{"dir", std::filesystem::canonical(dir.path()).string()}});
    EXPECT_FALSE(std::filesystem::exists(empty));
}

}  // namespace
}  // namespace yelto
