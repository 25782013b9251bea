#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/test_support.h"
#include "vision/best_cut_tool.h"
#include "vision/photo_search_tool.h"
#include "vision/capture_check_tool.h"
#include "vision/mocap_bvh_tool.h"
#include "vision/posture_review_tool.h"
#include "vision/pronounce_check_tool.h"

namespace yelto {
namespace {

TEST(VisionGoldenCalls, File) {
    test::TempDir dir;
    {
        std::ofstream(dir.file("photos.json")) << R"([{"id":"x","width":10,"height":10,"sharpness":0.1}])";
        std::ofstream(dir.file("bad.json")) << "{";
        std::ofstream(dir.file("frames.json"))
            << R"([{"time":0,"joints":{"root":{"x":0,"y":1,"z":0},"spine":{"x":0,"y":1.5,"z":0}}},)"
            << R"({"time":0.1,"joints":{"root":{"x":0.01,"y":1,"z":0},"spine":{"x":0.1,"y":1.5,"z":0}}}])";
        std::ofstream(dir.file("cube.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1 2 3\n";
        std::ofstream(dir.file("bad.obj")) << "v 0 0 0\n\xff\n";
    }
    const std::filesystem::path empty = std::filesystem::path(dir.path()) / "empty";
    ToolList tools = {std::make_shared<BestCutTool>(), std::make_shared<PhotoSearchTool>(empty),
                      std::make_shared<MocapBVHTool>(), std::make_shared<CaptureCheckTool>(),
                      std::make_shared<PostureReviewTool>(), std::make_shared<PronounceCheckTool>()};
    test::GoldenCalls::run(test::goldenCallsFile("vision"), std::move(tools),
                           {{"dir", std::filesystem::canonical(dir.path()).string()}});
    EXPECT_FALSE(std::filesystem::exists(empty));
    std::ifstream written(dir.file("a.bvh"));
    std::stringstream bvh;
    bvh << written.rdbuf();
    EXPECT_EQ(bvh.str().rfind("HIERARCHY\n", 0), 0u);
    EXPECT_EQ(bvh.str().back(), '\n');
}

}  // namespace
}  // namespace yelto
