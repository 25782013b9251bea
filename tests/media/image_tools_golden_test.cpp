#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <opencv2/imgproc.hpp>

#include "media/photo_to_3d_tool.h"
#include "media/sketch_image_tool.h"
#include "media/ui_diff_tool.h"
#include "platform/image_source.h"
#include "support/golden_calls.h"
#include "support/ocr_fixtures.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// Two labelled boxes, one above the other, joined by a line, as a whiteboard photo would show
// them. (Tesseract reads a row of text as one line from edge to edge, box borders included, so
// the boxes stand on rows of their own.)
void drawSketch(const std::string& file) {
    test::renderText(file, 600, 800, {{"Start", 230, 120, 40}, {"End", 250, 620, 40}});
    Picture picture = ImageSource::load(file);
    ASSERT_EQ(picture.channels, 3);
    cv::Mat mat(picture.height, picture.width, CV_8UC3, picture.pixels.data());
    cv::rectangle(mat, cv::Rect(150, 60, 300, 170), cv::Scalar(0, 0, 0), 4);
    cv::rectangle(mat, cv::Rect(150, 560, 300, 170), cv::Scalar(0, 0, 0), 4);
    cv::line(mat, {300, 250}, {302, 540}, cv::Scalar(0, 0, 0), 4);
    ImageSource::savePNG(picture, file);
}

// The image tools over generated pictures in {{dir}}, through the server's line handling.
TEST(ImageToolsGoldenCalls, File) {
    test::TempDir dir;
    drawSketch(dir.file("sketch.png"));
    ImageSource::savePNG(Picture::blank(400, 300), dir.file("blank.png"));
    test::renderText(dir.file("before.png"), 640, 360, {{"Settings", 40, 30, 32}, {"Save", 40, 200, 32}});
    test::renderText(dir.file("after.png"), 640, 360, {{"Settings", 40, 30, 32}, {"Submit", 40, 200, 32}});
    const ToolList tools = {std::make_shared<SketchImageTool>(), std::make_shared<UIDiffTool>(),
                            std::make_shared<PhotoTo3DTool>()};
    test::GoldenCalls::run(test::goldenCallsFile("media", "image_tools_calls"), tools,
                           {{"dir", std::filesystem::canonical(dir.path()).string()}});
}

}  // namespace
}  // namespace yelto
