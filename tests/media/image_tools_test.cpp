#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "media/media_raster.h"
#include "media/photo_to_3d_tool.h"
#include "media/ui_diff_tool.h"
#include "platform/image_source.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

JSONValue::Object args(std::string_view json) { return *parseJSON(json)->objectValue(); }

Picture rgba(int width, int height, std::vector<std::uint8_t> pixel) {
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = 4;
    for (int i = 0; i < width * height; ++i) p.pixels.insert(p.pixels.end(), pixel.begin(), pixel.end());
    return p;
}

TEST(MediaRaster, PremultipliesAndSpreadsGrey) {
    EXPECT_EQ(Media::premultipliedRGBA(rgba(1, 1, {200, 100, 50, 128})).pixels,
              (std::vector<std::uint8_t>{100, 50, 25, 128}));
    EXPECT_EQ(Media::premultipliedRGBA(rgba(1, 1, {255, 0, 0, 0})).pixels, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    Picture grey = Picture::blank(2, 1);
    grey.pixels[1] = 7;
    EXPECT_EQ(Media::premultipliedRGBA(grey).pixels, (std::vector<std::uint8_t>{255, 255, 255, 255, 7, 7, 7, 255}));
    EXPECT_EQ(Media::premultipliedRGBA(Picture{}).width, 0);
}

TEST(UIDiffTool, IgnoreIsReadLeniently) {
    const auto regions = [](std::string_view json) {
        const std::optional<JSONValue> value = parseJSON(json);
        return UIDiffTool::ignoreRegions(&*value);
    };
    EXPECT_TRUE(UIDiffTool::ignoreRegions(nullptr).empty());
    for (const char* notArray : {R"({"x":0,"y":0,"width":1,"height":1})", R"("all")", "3", "null"})
        EXPECT_TRUE(regions(notArray).empty()) << notArray;
    const std::vector<ScreenText> read = regions(
        R"([{"x":0.1,"y":0.2,"width":0.3,"height":0.4},{"x":0,"y":0,"width":1},{"x":"0","y":0,"width":1,"height":1},)"
        R"(7,[1,2,3,4],{"x":0.5,"y":0.5,"width":0.25,"height":0.125,"text":"kept out"}])");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], (ScreenText{"", 0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(read[1], (ScreenText{"", 0.5, 0.5, 0.25, 0.125}));
}

TEST(UIDiffTool, JSONKeepsDeclarationOrderAndCamelCase) {
    VisualDiffReport report;
    report.verdict = "changed";
    report.changedRatio = 0.25;
    report.changedPixels = 12;
    report.sizeBefore = {4, 12};
    report.sizeAfter = {4, 12};
    report.regions.push_back({1, 2, 3, 4, 5, {"a/b"}, {}});
    report.textChanges.push_back({"added", std::nullopt, "New"});
    report.textChanges.push_back({"changed", "1/2", "2/2"});
    EXPECT_EQ(UIDiffTool::json(report),
              R"({"verdict":"changed","changedRatio":0.25,"changedPixels":12,"sizeBefore":[4,12],"sizeAfter":[4,12],)"
              R"("regions":[{"x":1,"y":2,"width":3,"height":4,"changedPixels":5,"textBefore":["a\/b"],"textAfter":[]}],)"
              R"("textChanges":[{"kind":"added","after":"New"},{"kind":"changed","before":"1\/2","after":"2\/2"}]})");
    report.changedRatio = 0;
    EXPECT_NE(UIDiffTool::json(report).find(R"("changedRatio":0,)"), std::string::npos);
}

class UIDiffCall : public ::testing::Test {
protected:
    void SetUp() override {
        Picture white = rgba(40, 30, {255, 255, 255, 255});
        ImageSource::savePNG(white, dir.file("white.png"));
        Picture grey = white;
        for (std::size_t i = 0; i < grey.pixels.size(); ++i)
            if (i % 4 != 3) grey.pixels[i] = 200;
        ImageSource::savePNG(grey, dir.file("grey.png"));
        // Transparent pixels of different colours are the same once premultiplied.
        ImageSource::savePNG(rgba(40, 30, {255, 0, 0, 0}), dir.file("clear-red.png"));
        ImageSource::savePNG(rgba(40, 30, {0, 0, 255, 0}), dir.file("clear-blue.png"));
        dir.write("notes.txt", "not an image");
    }
    JSONValue::Object call(const std::string& before, const std::string& after, const std::string& extra = "") {
        return args(R"({"before":")" + dir.file(before) + R"(","after":")" + dir.file(after) + R"(","ocr":false)" +
                    extra + "}");
    }
    std::string verdict(const JSONValue::Object& arguments) {
        const MCPToolResult result = tool.call(arguments);
        return *result.structured->get("verdict")->stringValue();
    }
    test::TempDir dir;
    UIDiffTool tool;
};

TEST_F(UIDiffCall, ThresholdIsClamped) {
    // White against 200 grey: a colour difference of about 0.21 on the threshold scale.
    EXPECT_EQ(verdict(call("white.png", "grey.png", R"(,"format":"json")")), "changed");
    EXPECT_EQ(verdict(call("white.png", "grey.png", R"(,"format":"json","threshold":5)")), "same");
    EXPECT_EQ(verdict(call("white.png", "grey.png", R"(,"format":"json","threshold":1)")), "same");
    EXPECT_EQ(verdict(call("white.png", "white.png", R"(,"format":"json","threshold":-0.3)")), "same");
    EXPECT_EQ(verdict(call("clear-red.png", "clear-blue.png", R"(,"format":"json","threshold":-0.3)")), "same");
    // The whole picture ignored: nothing left to differ.
    EXPECT_EQ(verdict(call("white.png", "grey.png", R"(,"format":"json","ignore":[{"x":0,"y":0,"width":1,"height":1}])")),
              "same");
}

TEST_F(UIDiffCall, TextAnswerHasNoStructuredContent) {
    const MCPToolResult text = tool.call(call("white.png", "grey.png", R"(,"format":"xml","ignore":"everything")"));
    EXPECT_FALSE(text.structured);
    EXPECT_EQ(text.content.rfind("바뀜: 픽셀", 0), 0u) << text.content;
    const MCPToolResult json = tool.call(call("white.png", "grey.png", R"(,"format":"json")"));
    ASSERT_TRUE(json.structured);
    EXPECT_EQ(*parseJSON(json.content), *json.structured);
    EXPECT_TRUE(json.structured->get("changedRatio"));
    EXPECT_TRUE(json.structured->get("textChanges")->arrayValue()->empty());
}

TEST_F(UIDiffCall, ErrorsComeInTheOrderOfTheSteps) {
    const std::string white = dir.file("white.png");
    const std::string missing = dir.file("missing.png");
    const std::string text = dir.file("notes.txt");
    struct Case {
        std::string arguments;
        YeltoError error;
    };
    const Case cases[] = {
        {R"({"before":")" + white + R"("})", YeltoError::usage("before와 after가 필요합니다.")},
        {R"({"after":")" + white + R"(","before":null})", YeltoError::usage("before와 after가 필요합니다.")},
        {R"({"before":3,"after":")" + white + R"("})", YeltoError::usage("before는 문자열이어야 합니다.")},
        {R"({"before":")" + missing + R"(","after":")" + white + R"(","threshold":"high"})",
         YeltoError::notFound("파일이 없습니다: " + missing)},
        // Both decoded at once, the before file's failure still comes first.
        {R"({"before":")" + text + R"(","after":")" + missing + R"("})",
         YeltoError::failed("이미지로 읽을 수 없는 파일입니다: " + text)},
        {R"({"before":")" + white + R"(","after":")" + text + R"(","ocr":"no"})",
         YeltoError::failed("이미지로 읽을 수 없는 파일입니다: " + text)},
        {R"({"before":")" + white + R"(","after":")" + white + R"(","threshold":"high","ocr":"no"})",
         YeltoError::usage("threshold는 숫자여야 합니다.")},
        {R"({"before":")" + white + R"(","after":")" + white + R"(","ocr":"no"})",
         YeltoError::usage("ocr는 true/false여야 합니다.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(test::servedCallError(tool, args(c.arguments)), c.error);
    }
}

TEST(PhotoTo3DTool, OutputDefaultsBesideTheFolder) {
    EXPECT_EQ(PhotoTo3DTool::outputPath("~/Photos/mug/", std::nullopt), "~/Photos/mug.usdz");
    EXPECT_EQ(PhotoTo3DTool::outputPath("~/Photos/mug", std::nullopt), "~/Photos/mug.usdz");
    EXPECT_EQ(PhotoTo3DTool::outputPath("mug//", std::nullopt), "mug/.usdz");
    EXPECT_EQ(PhotoTo3DTool::outputPath("mug", std::string("out/cup.usdz")), "out/cup.usdz");
}

TEST(PhotoTo3DTool, ReadsItsArgumentsThenSaysItIsNotSupported) {
    const PhotoTo3DTool tool;
    const YeltoError unsupported = YeltoError::failed("이 컴퓨터는 사진으로 3D 모델 만들기를 지원하지 않습니다.");
    EXPECT_EQ(test::servedCallError(tool, args(R"({"folder":"~/mug"})")), unsupported);
    EXPECT_EQ(test::servedCallError(tool, args(R"({"folder":"~/mug/","detail":"ultra","output":"/tmp/m.usdz"})")),
              unsupported);
    EXPECT_EQ(test::servedCallError(tool, args(R"({})")), YeltoError::usage("folder가 필요합니다."));
    EXPECT_EQ(test::servedCallError(tool, args(R"({"folder":"~/mug","output":1})")),
              YeltoError::usage("output은 문자열이어야 합니다."));
    EXPECT_EQ(test::servedCallError(tool, args(R"({"folder":"~/mug","detail":2})")),
              YeltoError::usage("detail은 문자열이어야 합니다."));
}

}  // namespace
}  // namespace yelto
