#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "media/redact_image_tool.h"
#include "platform/image_source.h"
#include "support/golden_calls.h"
#include "support/ocr_fixtures.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// A screenshot with a phone number line and, apart from it, a QR code made by qrencode.
void drawShot(const test::TempDir& dir) {
    test::renderText(dir.file("shot.png"), 800, 400, {{"010-1234-5678", 40, 60, 40}, {"Meeting notes", 40, 200, 32}});
    const auto made = test::runProcess({"/usr/bin/qrencode", "-s", "5", "-m", "2", "-o", dir.file("qr.png"), "https://example.com/invite"});
    ASSERT_EQ(made.status, 0) << made.err;
    Picture shot = ImageSource::load(dir.file("shot.png"));
    const Picture qr = ImageSource::load(dir.file("qr.png"));
    ASSERT_EQ(shot.channels, 3);
    for (int y = 0; y < qr.height; ++y)
        for (int x = 0; x < qr.width; ++x)
            for (int c = 0; c < 3; ++c)
                shot.pixels[shot.rowBytes() * (y + 180) + static_cast<std::size_t>(x + 560) * 3 + c] =
                    qr.pixels[qr.rowBytes() * y + static_cast<std::size_t>(x) * qr.channels + (qr.channels >= 3 ? c : 0)];
    ImageSource::savePNG(shot, dir.file("shot.png"));
}

// redact_image over generated pictures in {{dir}}, through the server's line handling.
TEST(RedactImageGoldenCalls, File) {
    if (!std::filesystem::exists("/usr/bin/qrencode")) GTEST_SKIP() << "qrencode is not installed";
    test::TempDir dir;
    drawShot(dir);
    ImageSource::savePNG(Picture::blank(120, 80), dir.file("blank.png"));
    dir.write("notes.txt", "not a picture");
    const ToolList tools = {std::make_shared<RedactImageTool>()};
    test::GoldenCalls::run(test::goldenCallsFile("media", "redact_image_calls"), tools,
                           {{"dir", std::filesystem::canonical(dir.path()).string()}});

    // Both areas of the first call are filled: the phone line and the code's middle.
    const Picture out = ImageSource::load(dir.file("shot-가림.png"));
    const Picture qr = ImageSource::load(dir.file("qr.png"));
    const auto grey = [&](int x, int y) { return out.pixels[out.rowBytes() * y + static_cast<std::size_t>(x) * out.channels]; };
    EXPECT_EQ(grey(560 + qr.width / 2, 180 + qr.height / 2), 26);
    for (int x = 40; x < 300; x += 20) EXPECT_EQ(grey(x, 80), 26) << x;
    EXPECT_EQ(grey(20, 380), 255);
}

}  // namespace
}  // namespace yelto
