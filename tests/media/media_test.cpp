#include "media/media.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "platform/image_source.h"
#include "support/test_support.h"

namespace yelto {
namespace {

Picture grey(int width, int height, auto&& value) {
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = 1;
    p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.pixels[static_cast<std::size_t>(y * width + x)] = value(x, y);
    return p;
}

TEST(MediaHash, HalfBlackHalfWhite) {
    const auto split = [](int x, int) -> std::uint8_t { return x < 8 ? 0 : 255; };
    std::string expected;
    for (int i = 0; i < 16; ++i) expected += "00ff";
    EXPECT_EQ(Media::averageHash(grey(16, 16, split)), expected);
    // Scaled by area averaging, a larger picture of the same halves hashes the same.
    const auto wide = [](int x, int) -> std::uint8_t { return x < 80 ? 0 : 255; };
    EXPECT_EQ(Media::averageHash(grey(160, 90, wide)), expected);
}

TEST(MediaHash, EvenAndEmptyPicturesHashToZeros) {
    const std::string zeros(64, '0');
    EXPECT_EQ(Media::averageHash(grey(20, 20, [](int, int) -> std::uint8_t { return 0; })), zeros);
    EXPECT_EQ(Media::averageHash(grey(20, 20, [](int, int) -> std::uint8_t { return 255; })), zeros);
    EXPECT_EQ(Media::averageHash(Picture{}), zeros);
    // Smaller than the thumbnail: each pixel spreads over several cells.
    const auto h = Media::averageHash(grey(3, 2, [](int x, int) -> std::uint8_t { return x == 2 ? 255 : 0; }));
    EXPECT_EQ(h.size(), 64u);
    EXPECT_NE(h, zeros);
}

TEST(MediaHash, RGBUsesLuma) {
    Picture p;
    p.width = 16;
    p.height = 16;
    p.channels = 3;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t v = x < 8 ? 0 : 255;
            p.pixels.insert(p.pixels.end(), {v, v, v});
        }
    std::string expected;
    for (int i = 0; i < 16; ++i) expected += "00ff";
    EXPECT_EQ(Media::averageHash(p), expected);
}

TEST(MediaHash, Distance) {
    struct Case {
        std::string a, b;
        int expected;
    };
    const Case cases[] = {
        {"f", "0", 4},   {"g", "0", 0},    {"", "abc", 12}, {"F", "f", 0},
        {"00ff", "00ff", 0}, {"0001", "0003", 1}, {std::string(64, 'f'), std::string(64, '0'), 256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Media::distance(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(Media::distance(c.b, c.a), c.expected) << c.b << " vs " << c.a;
    }
}

TEST(MediaPNG, WritesAndNamesTheFileOnFailure) {
    test::TempDir dir;
    const auto picture = grey(4, 3, [](int x, int y) -> std::uint8_t { return static_cast<std::uint8_t>(x * 40 + y); });
    const std::filesystem::path file = dir.file("a.png");
    Media::writePNG(picture, file);
    const Picture back = ImageSource::load(file.string());
    EXPECT_EQ(back.width, 4);
    EXPECT_EQ(back.height, 3);
    const std::filesystem::path missing = dir.file("no/such/b.png");
    try {
        Media::writePNG(picture, missing);
        FAIL() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(std::string(e.what()), "PNG를 쓸 수 없습니다: " + missing.string());
    }
}

}  // namespace
}  // namespace yelto
