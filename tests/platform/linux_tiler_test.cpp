#include "platform/linux_tiler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <system_error>

#include "core/error.h"
#include "ocr/picture.h"
#include "platform/image_source.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

// A grey picture whose pixel at (x, y) is (x + 3y) mod 256.
Picture gradient(int width, int height) {
    Picture p = Picture::blank(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>((x + 3 * y) % 256);
    return p;
}

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(LinuxTiler, SizeFromTheHeader) {
    test::TempDir dir;
    const std::string png = dir.file("g.png");
    ImageSource::savePNG(gradient(37, 21), png);
    const LinuxTiler tiler;
    EXPECT_EQ(tiler.size(png), (ImageSize{37, 21}));
    try {
        tiler.size(dir.file("none.png"));
        ADD_FAILURE();
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
    }
    try {
        tiler.size(dir.write("t.png", "not an image"));
        ADD_FAILURE();
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.message(), "이미지로 읽을 수 없는 파일입니다: " + dir.file("t.png"));
    }
}

TEST(LinuxTiler, CropsClippedTilesIntoAPrivateFolder) {
    test::TempDir dir;
    const std::string png = dir.file("g.png");
    const Picture source = gradient(40, 30);
    ImageSource::savePNG(source, png);
    const LinuxTiler tiler;
    const auto tiles = tiler.crop(png, {{0, 0, 10, 10}, {35, 25, 10, 10}, {-5, 5, 10, 2}});
    ASSERT_EQ(tiles.size(), 3u);
    const fs::path folder = tiles[0].parent_path();
    EXPECT_EQ(folder.filename().string().rfind("yelto-tiles-", 0), 0u);
    EXPECT_EQ(folder.filename().string().size(), 18u);
    EXPECT_EQ(modeOf(folder), 0700u);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i], folder / ("t" + std::to_string(i) + ".png"));
        EXPECT_EQ(modeOf(tiles[i]), 0600u);
    }
    const Picture corner = ImageSource::load(tiles[1].string());
    EXPECT_EQ(corner.width, 5);
    EXPECT_EQ(corner.height, 5);
    EXPECT_EQ(corner.pixels[0], source.pixels[25 * 40 + 35]);
    const Picture left = ImageSource::load(tiles[2].string());
    EXPECT_EQ(left.width, 5);
    EXPECT_EQ(left.height, 2);
    EXPECT_EQ(left.pixels[1], source.pixels[5 * 40 + 1]);
    std::error_code error;
    fs::remove_all(folder, error);

    // An empty list makes no folder; a rectangle wholly outside fails and leaves nothing.
    EXPECT_TRUE(tiler.crop(png, {}).empty());
    try {
        tiler.crop(png, {{0, 0, 5, 5}, {40, 0, 5, 5}});
        ADD_FAILURE();
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.message(), "그림을 자를 수 없습니다.");
    }
    try {
        tiler.crop(png, {{INT64_MAX - 1, 0, 5, 5}});
        ADD_FAILURE();
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.message(), "그림을 자를 수 없습니다.");
    }
}

// TMPDIR for the scope, so a test sees what a call leaves in the temporary folder.
class TemporaryFolderScope {
public:
    explicit TemporaryFolderScope(const std::string& path) {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryFolderScope() {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> saved_;
};

TEST(LinuxTiler, StreamedAndDecodedCropsAgree) {
    test::TempDir dir, tmp;
    const TemporaryFolderScope scope(tmp.path());
    const LinuxTiler tiler;
    const Picture grey = gradient(50, 40);
    ImageSource::savePNG(grey, dir.file("g.png"));
    dir.write("g.pgm", "P5\n50 40\n255\n" + std::string(grey.pixels.begin(), grey.pixels.end()));
    const std::vector<PixelRect> rects{{0, 0, 30, 30}, {20, 10, 30, 30}, {45, 35, 30, 30}};
    const auto a = tiler.crop(dir.file("g.png"), rects);
    const auto b = tiler.crop(dir.file("g.pgm"), rects);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Picture pa = ImageSource::load(a[i].string()), pb = ImageSource::load(b[i].string());
        EXPECT_EQ(pa.width, pb.width);
        EXPECT_EQ(pa.height, pb.height);
        EXPECT_EQ(pa.pixels, pb.pixels) << i;
        EXPECT_EQ(modeOf(a[i]), 0600u);
    }
    // Colour keeps its channels as the loader reads them.
    Picture rgba;
    rgba.width = 8;
    rgba.height = 6;
    rgba.channels = 4;
    for (int i = 0; i < 8 * 6; ++i)
        for (std::uint8_t v : {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(7), std::uint8_t(i * 5)}) rgba.pixels.push_back(v);
    ImageSource::savePNG(rgba, dir.file("c.png"));
    const auto c = tiler.crop(dir.file("c.png"), {{2, 1, 3, 2}});
    const Picture pc = ImageSource::load(c[0].string());
    const Picture source = ImageSource::load(dir.file("c.png"));
    ASSERT_EQ(pc.channels, source.channels);
    const std::size_t ch = static_cast<std::size_t>(source.channels);
    EXPECT_EQ(std::vector<std::uint8_t>(pc.pixels.begin(), pc.pixels.begin() + static_cast<long>(ch)),
              std::vector<std::uint8_t>(source.pixels.begin() + static_cast<long>((8 + 2) * ch),
                                        source.pixels.begin() + static_cast<long>((8 + 2) * ch + ch)));
    for (const auto& set : {a, b, c}) fs::remove_all(set[0].parent_path());

    // A PNG cut short fails with the loader's message and leaves no folder.
    const std::string whole = test::readFile(dir.file("g.png"));
    const std::string cutShort = dir.write("short.png", whole.substr(0, whole.size() / 2));
    try {
        tiler.crop(cutShort, rects);
        ADD_FAILURE();
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.message(), "이미지로 읽을 수 없는 파일입니다: " + cutShort);
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));

    // A header declaring more pixels than the loader takes is refused before any row is read.
    const auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string ihdr = "IHDR" + be32(20000) + be32(20000) + std::string{8, 0, 0, 0, 0};
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char ch : ihdr) {
        crc ^= ch;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    const std::string huge = dir.write("huge.png", std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(~crc));
    try {
        tiler.crop(huge, {{0, 0, 10, 10}});
        ADD_FAILURE();
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.message(), "이미지로 읽을 수 없는 파일입니다: " + huge);
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(LinuxTiler, FingerprintOfTheDecodedPixels) {
    test::TempDir dir;
    const LinuxTiler tiler;
    Picture a = gradient(32, 32);
    ImageSource::savePNG(a, dir.file("a.png"));
    // The same pixels in other bytes: a PGM file.
    dir.write("a2.pgm", "P5\n32 32\n255\n" + std::string(a.pixels.begin(), a.pixels.end()));
    a.pixels[5 * 32 + 7] ^= 1;  // one pixel apart: a different amount on one layout
    ImageSource::savePNG(a, dir.file("b.png"));
    const std::string fa = tiler.fingerprint(dir.file("a.png"));
    EXPECT_EQ(fa.size(), 64u);
    EXPECT_EQ(tiler.fingerprint(dir.file("a2.pgm")), fa);
    EXPECT_NE(tiler.fingerprint(dir.file("b.png")), fa);
    EXPECT_NE(tiler.fingerprint(dir.file("a.png")), tiler.fingerprint(dir.file("b.png")));
    // Same pixel bytes, other shape.
    Picture c = gradient(32, 32);
    c.width = 16;
    c.height = 64;
    ImageSource::savePNG(c, dir.file("c.png"));
    EXPECT_NE(tiler.fingerprint(dir.file("c.png")), fa);
}

}  // namespace
}  // namespace yelto
