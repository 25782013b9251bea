#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/error.h"
#include "media/redact_media_tool.h"
#include "platform/image_source.h"
#include "platform/video_frames.h"
#include "support/golden_calls.h"
#include "support/ocr_fixtures.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {
namespace fs = std::filesystem;

TEST(RedactMediaTool, RoadAndDefaultOutputByExtension) {
    struct Case {
        const char* input;
        bool video;
        const char* output;
    };
    for (const Case& c : {Case{"/a/clip.MOV", true, "/a/clip.redacted.mov"},
                          Case{"/a/clip.Mp4", true, "/a/clip.redacted.mov"},
                          Case{"/a/clip.m4v", true, "/a/clip.redacted.mov"},
                          Case{"/a/clip.avi", false, "/a/clip.redacted.png"},
                          Case{"/a/shot.jpg", false, "/a/shot.redacted.png"},
                          Case{"/a.b/clip", false, "/a.b/clip.redacted.png"}}) {
        EXPECT_EQ(RedactMediaTool::isVideo(c.input), c.video) << c.input;
        EXPECT_EQ(RedactMediaTool::defaultOutput(c.input, c.video).string(), c.output) << c.input;
    }
}

ImageRedactor::Engines noText() {
    ImageRedactor::Engines engines;
    engines.recognize = [](const Picture&, std::string_view) { return std::vector<OCRLine>{}; };
    engines.faces = [](const Picture&) { return std::vector<ImageRedactor::PixelBox>{}; };
    return engines;
}

TEST(RedactMediaTool, AnImageIgnoresSampleEveryAndAlwaysGetsPNG) {
    test::TempDir dir;
    ImageSource::savePNG(Picture::blank(40, 30), dir.file("blank.png"));
    const RedactMediaTool tool(std::make_shared<test::ScriptedGPUBackend>(), noText());
    const MCPToolResult result = tool.call(*JSONValue::object(
        {{"path", dir.file("blank.png")}, {"output", dir.file("out.png")}, {"sample_every", "often"}}).objectValue());
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(test::readFile(dir.file("out.png")).substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    // PNG bytes under another format's name are refused, and nothing is made.
    const YeltoError e = test::callError(
        tool, *JSONValue::object({{"path", dir.file("blank.png")}, {"output", dir.file("out.jpg")}}).objectValue());
    EXPECT_EQ(e.message(), "출력 파일의 확장자가 PNG 형식과 맞지 않습니다: " + dir.file("out.jpg") + " (.png)");
    EXPECT_FALSE(fs::exists(dir.file("out.jpg")));
}

TEST(RedactMediaTool, TheInputIsNeverTheOutput) {
    test::TempDir dir;
    ImageSource::savePNG(Picture::blank(40, 30), dir.file("blank.png"));
    const std::string before = test::readFile(dir.file("blank.png"));
    const RedactMediaTool tool(nullptr, noText());
    const YeltoError e = test::callError(tool, *JSONValue::object({{"path", dir.file("blank.png")},
                                                                  {"output", dir.path() + "/./blank.png"}}).objectValue());
    EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
    EXPECT_EQ(e.message(), "출력 경로가 원본과 같습니다.");
    EXPECT_EQ(test::readFile(dir.file("blank.png")), before);
}

// redact_media over generated pictures and clips in {{dir}}, through the server's line handling,
// with the real recogniser and face detector.
TEST(RedactMediaGoldenCalls, File) {
    if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    test::TempDir dir;
    test::renderText(dir.file("shot.png"), 800, 400, {{"010-1234-5678", 40, 60, 40}, {"Meeting notes", 40, 200, 32}});
    ImageSource::savePNG(Picture::blank(120, 80), dir.file("blank.png"));
    dir.write("notes.txt", "not a picture");
    const auto made = test::runProcess({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-loop", "1", "-i", dir.file("shot.png"),
                                        "-t", "1.2", "-r", "10", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                        "yuv420p", dir.file("clip.mp4")});
    ASSERT_EQ(made.status, 0) << made.err;

    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({"없음"});
    const ToolList tools = {std::make_shared<RedactMediaTool>(backend)};
    test::GoldenCalls::run(test::goldenCallsFile("media", "redact_media_calls"), tools,
                           {{"dir", fs::canonical(dir.path()).string()}});

    // The number is covered in the picture and in every frame of the movie.
    const Picture out = ImageSource::load(dir.file("shot.redacted.png"));
    const auto grey = [&](const Picture& p, int x, int y) {
        return p.pixels[p.rowBytes() * y + static_cast<std::size_t>(x) * p.channels];
    };
    for (int x = 60; x < 300; x += 20) EXPECT_EQ(grey(out, x, 80), 20) << x;
    EXPECT_EQ(grey(out, 20, 380), 255);
    VideoDecoder movie(dir.file("clip.redacted.mov"));
    int frames = 0;
    while (auto f = movie.next()) {
        ++frames;
        for (int x = 60; x < 300; x += 40) EXPECT_LT(f->pixels[(80 * f->width + x) * 4], 50) << f->time << " " << x;
    }
    EXPECT_EQ(frames, 12);
}

}  // namespace
}  // namespace yelto
