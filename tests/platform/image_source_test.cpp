#include "platform/image_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "support/ocr_fixtures.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using test::TempDir;

YeltoError loadError(const std::string& path) {
    try {
        ImageSource::load(path);
    } catch (const YeltoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error for " << path;
    return YeltoError::failed("");
}

YeltoError checkError(const std::string& path) {
    try {
        ImageSource::check(path);
    } catch (const YeltoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error for " << path;
    return YeltoError::failed("");
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 8) & 0xff),
            static_cast<char>(v & 0xff)};
}

// A PNG signature and IHDR chunk declaring the size, with no pixel data after it.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(0);
}

// A GIF whose logical screen is small but whose first image declares the size.
std::string gifWithImage(std::uint16_t width, std::uint16_t height) {
    std::string g = "GIF89a";
    g += std::string("\x0a\x00\x0a\x00\x00\x00\x00", 7);
    g += std::string("\x21\xf9\x04\x00\x00\x00\x00\x00", 8);  // graphic control extension
    g += '\x2c';
    g += std::string("\x00\x00\x00\x00", 4);
    g += static_cast<char>(width & 0xff);
    g += static_cast<char>(width >> 8);
    g += static_cast<char>(height & 0xff);
    g += static_cast<char>(height >> 8);
    g += std::string("\x00\x02\x02\x44\x01\x00\x3b", 7);
    return g;
}

TEST(ImageSource, LoadsEveryFormatAsTheSamePicture) {
    TempDir dir;
    for (const std::string ext : {"png", "jpg", "tif", "gif", "webp", "bmp", "ppm"}) {
        const std::string path = dir.file("text." + ext);
        test::renderText(path, 120, 40, {{"Hi", 10, 5, 20}});
        const Picture p = ImageSource::load(path);
        EXPECT_EQ(p.width, 120) << ext;
        EXPECT_EQ(p.height, 40) << ext;
        EXPECT_TRUE(p.channels == 1 || p.channels == 3) << ext;
        EXPECT_EQ(p.pixels.size(), p.rowBytes() * 40u) << ext;
        EXPECT_NO_THROW(ImageSource::check(path)) << ext;
    }
}

TEST(ImageSource, RefusesWhatIsNotAnImageWithTheCallersPath) {
    TempDir dir;
    const std::string text = dir.write("notes.txt", "just text, not an image");
    const std::string damaged = dir.write("cut.png", pngHeader(100, 100));
    const std::string huge = dir.write("huge.png", pngHeader(20000, 20000));
    const std::string hugeGif = dir.write("huge.gif", gifWithImage(20000, 10000));
    const std::string fifo = dir.file("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.path();

    struct Case {
        std::string path;
        bool checkFails;  // the header alone already gives it away
    };
    for (const Case& c : std::vector<Case>{{text, true}, {damaged, false}, {huge, true}, {hugeGif, true},
                                           {fifo, true}, {folder, true}, {"/dev/zero", true}}) {
        const YeltoError e = loadError(c.path);
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed) << c.path;
        EXPECT_EQ(e.message(), "이미지로 읽을 수 없는 파일입니다: " + c.path);
        if (c.checkFails) {
            EXPECT_EQ(checkError(c.path), e) << c.path;
        }
    }
}

TEST(ImageSource, MissingFileNamesThePathAsGiven) {
    for (const std::string path : {"/no/such/dir/a.png", "~/yelto-no-such-image.png"}) {
        const YeltoError e = loadError(path);
        EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
        EXPECT_EQ(e.message(), "파일이 없습니다: " + path);
        EXPECT_EQ(checkError(path), e);
    }
}

TEST(ImageSource, BytesThatAreNotAnImageFail) {
    for (const std::string& bytes : {std::string(), std::string("hello"), pngHeader(10, 10), pngHeader(50000, 50000)}) {
        try {
            ImageSource::loadData(bytes);
            ADD_FAILURE() << "no error";
        } catch (const YeltoError& e) {
            EXPECT_EQ(e, YeltoError::failed("이미지로 읽을 수 없는 데이터입니다."));
        }
    }
}

TEST(ImageSource, SavesPNGThatLoadsBackAndRefusesOtherTargets) {
    TempDir dir;
    Picture p = Picture::blank(30, 20);
    p.pixels[5] = 0;
    const std::string out = dir.file("out.png");
    ImageSource::savePNG(p, out);
    const Picture back = ImageSource::load(out);
    EXPECT_EQ(back.width, 30);
    EXPECT_EQ(back.height, 20);
    ASSERT_EQ(back.channels, 1);
    EXPECT_EQ(back.pixels, p.pixels);

    // An existing longer file is replaced whole.
    ImageSource::savePNG(Picture::blank(4, 4), out);
    EXPECT_EQ(ImageSource::load(out).width, 4);

    const std::string fifo = dir.file("fifo.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& target : {dir.file("missing/dir/x.png"), dir.path(), fifo}) {
        try {
            ImageSource::savePNG(p, target);
            ADD_FAILURE() << "no error for " << target;
        } catch (const YeltoError& e) {
            EXPECT_EQ(e, YeltoError::failed("저장할 수 없는 경로입니다: " + target));
        }
    }
    try {
        ImageSource::savePNG(Picture{}, dir.file("empty.png"));
        ADD_FAILURE() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e, YeltoError::failed("PNG 저장 실패: " + dir.file("empty.png")));
    }
}

TEST(ImageSource, FirstFilePathOfAURIList) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"file:///home/u/a%20b.png\r\nfile:///second.png\r\n", "/home/u/a b.png"},
        {"# comment\nhttps://example.invalid/x.png\nfile://localhost/tmp/%ED%95%9C.png\n", "/tmp/한.png"},
        {"file://otherhost/tmp/x.png\n", std::nullopt},
        {"file:///tmp/%00evil\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [list, path] : cases) EXPECT_EQ(ImageSource::firstFilePath(list), path) << list;
}

}  // namespace
}  // namespace yelto
