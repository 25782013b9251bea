#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/exif_reader.h"
#include "platform/heif_image.h"
#include "platform/image_source.h"
#include "support/photo_fixtures.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using test::TempDir;

JSONValue cameraExif() {
    return JSONValue::object({{"DateTimeOriginal", "2025:03:14 09:30:05"},
                              {"OffsetTimeOriginal", "+09:00"},
                              {"DateTime", "2025:03:15 10:00:00"},
                              {"Make", "Canon"},
                              {"Model", "EOS R6"}});
}

double meanDifference(const Picture& a, const Picture& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / static_cast<double>(a.pixels.size());
}

TEST(HEIFImage, LoadsThePrimaryImageWithItsSizeAndEXIF) {
    TempDir dir;
    const std::string jpeg = dir.file("scene.jpg"), heic = dir.file("scene.heic");
    test::writePhoto(jpeg, JSONValue::object({{"width", 320}, {"height", 240}, {"exif", cameraExif()}}));
    test::writeHEIC(jpeg, heic);
    if (testing::Test::IsSkipped()) return;

    const Picture fromJPEG = ImageSource::load(jpeg);
    const Picture picture = ImageSource::load(heic);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    ASSERT_EQ(picture.channels, 3);
    EXPECT_LT(meanDifference(picture, fromJPEG), 12.0);
    EXPECT_EQ(ImageSource::size(heic), std::make_pair(std::int64_t{320}, std::int64_t{240}));
    EXPECT_NO_THROW(ImageSource::check(heic));
    EXPECT_EQ(ImageSource::loadData(test::readFile(heic)).width, 320);

    const Exif::Fields fields = Exif::read(heic);
    EXPECT_EQ(fields.dateTimeOriginal, "2025:03:14 09:30:05");
    EXPECT_EQ(fields.offsetTimeOriginal, "+09:00");
    EXPECT_EQ(fields.make, "Canon");
    EXPECT_EQ(fields.model, "EOS R6");
}

TEST(HEIFImage, DamagedFileIsNotAnImage) {
    TempDir dir;
    const std::string jpeg = dir.file("scene.jpg"), heic = dir.file("scene.heic");
    test::writePhoto(jpeg, JSONValue::object({{"width", 64}, {"height", 48}}));
    test::writeHEIC(jpeg, heic);
    if (testing::Test::IsSkipped()) return;
    const std::string bytes = test::readFile(heic);
    const std::string cut = dir.write("cut.heic", bytes.substr(0, bytes.size() / 2));
    const std::string header = dir.write("header.heic", bytes.substr(0, 40));
    for (const std::string& path : {cut, header}) {
        try {
            ImageSource::load(path);
            ADD_FAILURE() << "loaded " << path;
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
            EXPECT_EQ(std::string(e.what()), "이미지로 읽을 수 없는 파일입니다: " + path);
        }
    }
}

// A HEIC by heif-enc whose parameter set is rewritten to declare another picture size, its
// 'ispe' sizes left as they were.
std::string lyingHEIC(TempDir& dir, const std::string& name, int width, int height) {
    const std::string jpeg = dir.file(name + ".jpg"), heic = dir.file(name + ".heic"), out = dir.file(name + "_sps.heic");
    test::writePhoto(jpeg, JSONValue::object({{"width", 64}, {"height", 48}}));
    test::writeHEIC(jpeg, heic);
    if (testing::Test::IsSkipped()) return {};
    const auto r = test::runProcess({"/usr/bin/python3", std::string(YELTO_SOURCE_DIR) + "/tests/support/heif_patch.py",
                                     heic, out, std::to_string(width), std::to_string(height)});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

TEST(HEIFImage, ParameterSetLargerThanItsItemIsRefusedBeforeDecoding) {
    TempDir dir;
    // Unchanged, the patch gives the same bytes and the picture loads.
    const std::string same = lyingHEIC(dir, "same", 64, 64);
    if (testing::Test::IsSkipped()) return;
    EXPECT_EQ(ImageSource::load(same).width, 64);
    // A size off the 8-sample grid is coded a few samples larger and still loads.
    const std::string jpeg = dir.file("odd.jpg"), odd = dir.file("odd.heic");
    test::writePhoto(jpeg, JSONValue::object({{"width", 1100}, {"height", 700}}));
    test::writeHEIC(jpeg, odd);
    EXPECT_EQ(ImageSource::load(odd).width, 1100);
    // The head of a file (what size reads first) passes without the item data it lacks; a
    // decode needs all of it.
    const std::string head = test::readFile(odd).substr(0, test::readFile(odd).size() - 16);
    EXPECT_TRUE(HEIF::codedSizesFit(head, ImageSource::maxPixels, true));
    EXPECT_FALSE(HEIF::codedSizesFit(head, ImageSource::maxPixels));
    EXPECT_TRUE(HEIF::codedSizesFit(test::readFile(odd), ImageSource::maxPixels));
    // 30000² would make the decoder reserve about 4 GB; 8192² is under the pixel cap but not
    // the 64² tile its 'ispe' declares.
    for (const int side : {30000, 8192, 80}) {
        const std::string path = lyingHEIC(dir, "side" + std::to_string(side), side, side);
        ASSERT_FALSE(path.empty());
        for (const auto& load : std::vector<std::function<void()>>{
                 [&] { ImageSource::load(path); }, [&] { ImageSource::size(path); }}) {
            try {
                load();
                ADD_FAILURE() << side << " accepted";
            } catch (const YeltoError& e) {
                EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
                EXPECT_EQ(std::string(e.what()), "이미지로 읽을 수 없는 파일입니다: " + path);
            }
        }
        EXPECT_THROW(ImageSource::loadData(test::readFile(path)), YeltoError);
    }
}

// An ISO box of the type around the payload.
std::string box(std::string_view type, const std::string& payload) {
    const std::uint32_t size = static_cast<std::uint32_t>(payload.size() + 8);
    std::string out{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                    static_cast<char>(size >> 8), static_cast<char>(size)};
    return out + std::string(type) + payload;
}

// An item location whose fields are all zero bytes wide takes no room per extent; a box that
// lists more extents than it has bytes is refused rather than walked.
TEST(HEIFImage, LocationsListingMoreExtentsThanTheirBoxHoldsAreRefused) {
    const auto locations = [](std::uint16_t extents) {
        // version 1, sizes all zero, 2,000 items each listing `extents` extents
        std::string payload{'\x01', '\0', '\0', '\0', '\0', '\0', '\x07', '\xD0'};
        for (int id = 1; id <= 2000; ++id)
            payload += std::string{static_cast<char>(id >> 8), static_cast<char>(id), '\0', '\0', '\0', '\0',
                                   static_cast<char>(extents >> 8), static_cast<char>(extents)};
        return box("meta", std::string(4, '\0') + box("iloc", payload));
    };
    EXPECT_TRUE(HEIF::codedSizesFit(locations(1), ImageSource::maxPixels));
    EXPECT_FALSE(HEIF::codedSizesFit(locations(0xFFFF), ImageSource::maxPixels));
}

// Properties of items the item list never named are not kept, but a short 'ispe' still fails
// the file.
TEST(HEIFImage, PropertiesOfUnlistedItemsAreCheckedNotKept) {
    const auto properties = [](const std::string& ispe) {
        // 2,000 entries, each with property 1
        std::string ipma{'\0', '\0', '\0', '\0', '\0', '\0', '\x07', '\xD0'};
        for (int id = 1; id <= 2000; ++id)
            ipma += std::string{static_cast<char>(id >> 8), static_cast<char>(id), '\x01', '\x01'};
        const std::string iprp = box("ipco", box("ispe", ispe)) + box("ipma", ipma);
        return box("meta", std::string(4, '\0') + box("iprp", iprp));
    };
    EXPECT_TRUE(HEIF::codedSizesFit(properties(std::string(4, '\0') + std::string{0, 0, 0, 64, 0, 0, 0, 48}),
                                    ImageSource::maxPixels));
    EXPECT_FALSE(HEIF::codedSizesFit(properties(std::string(8, '\0')), ImageSource::maxPixels));
}

TEST(EXIFReader, ReadsTheFieldsOfAJPEGAndNothingElsewhere) {
    TempDir dir;
    const std::string jpeg = dir.file("a.jpg"), png = dir.file("b.png"), bare = dir.file("c.jpg");
    test::writePhoto(jpeg, JSONValue::object({{"width", 64}, {"height", 48}, {"exif", cameraExif()}}));
    test::writePhoto(png, JSONValue::object({{"width", 64}, {"height", 48}}));
    test::writePhoto(bare, JSONValue::object({{"width", 64}, {"height", 48}}));

    const Exif::Fields fields = Exif::read(jpeg);
    EXPECT_EQ(fields.dateTimeOriginal, "2025:03:14 09:30:05");
    EXPECT_EQ(fields.offsetTimeOriginal, "+09:00");
    EXPECT_EQ(fields.dateTime, "2025:03:15 10:00:00");
    EXPECT_EQ(fields.make, "Canon");
    EXPECT_EQ(fields.model, "EOS R6");

    EXPECT_EQ(Exif::read(png), Exif::Fields{});
    EXPECT_EQ(Exif::read(bare), Exif::Fields{});
    EXPECT_EQ(Exif::read(dir.file("missing.jpg")), Exif::Fields{});
    EXPECT_EQ(Exif::read(dir.write("text.jpg", "not a picture")), Exif::Fields{});
    EXPECT_EQ(Exif::read(dir.path()), Exif::Fields{});
}

// Phones and scanners store a picture turned or mirrored and say so in its EXIF Orientation:
// every format that carries one loads upright, at the upright size, the reduced decode too.
TEST(ImageSource, AppliesTheEXIFOrientationOfEveryFormat) {
    TempDir dir;
    struct Quarter {
        double x, y;
        int r, g, b;
    };
    const Quarter quarters[] = {{0.25, 0.25, 230, 30, 30}, {0.75, 0.25, 30, 200, 30}, {0.25, 0.75, 30, 30, 220},
                                {0.75, 0.75, 230, 220, 30}};
    const auto expectUpright = [&](const Picture& p, int width, int height, const std::string& what) {
        ASSERT_EQ(p.width, width) << what;
        ASSERT_EQ(p.height, height) << what;
        ASSERT_GE(p.channels, 3) << what;
        for (const Quarter& q : quarters) {
            const std::uint8_t* px = p.pixels.data() + p.rowBytes() * static_cast<std::size_t>(q.y * height) +
                                     static_cast<std::size_t>(q.x * width) * static_cast<std::size_t>(p.channels);
            EXPECT_NEAR(px[0], q.r, 40) << what << " at " << q.x << "," << q.y;
            EXPECT_NEAR(px[1], q.g, 40) << what << " at " << q.x << "," << q.y;
            EXPECT_NEAR(px[2], q.b, 40) << what << " at " << q.x << "," << q.y;
        }
    };
    for (const std::string ext : {"jpg", "png", "webp", "tif"})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const std::string path = dir.file("o" + std::to_string(orientation) + "." + ext);
            test::writePhoto(path, JSONValue::object({{"scene", "quadrants"}, {"width", 80}, {"height", 48},
                                                      {"orientation", orientation}}));
            const std::string what = ext + " orientation " + std::to_string(orientation);
            EXPECT_EQ(Exif::orientation(test::readFile(path)), orientation) << what;
            expectUpright(ImageSource::load(path), 80, 48, what);
            expectUpright(ImageSource::loadData(test::readFile(path)), 80, 48, what);
            EXPECT_EQ(ImageSource::size(path), std::make_pair(std::int64_t{80}, std::int64_t{48})) << what;
        }
    // A large sideways JPEG decoded at a reduced scale is turned as well.
    const std::string big = dir.file("big.jpg");
    test::writePhoto(big, JSONValue::object({{"scene", "quadrants"}, {"width", 1600}, {"height", 1200}, {"orientation", 6}}));
    expectUpright(ImageSource::loadReduced(big, 400), 400, 300, "reduced");
    // Damaged or absent metadata leaves the picture as stored.
    for (const std::string_view bytes : {std::string_view("\xff\xd8\xff\xe1\x00\x08Exif\0\0", 12),
                                         std::string_view("II*\0\xff\xff\xff\x7f", 8), std::string_view("")})
        EXPECT_EQ(Exif::orientation(bytes), 1);
}

TEST(ImageSourceReduced, JPEGDecodesAtTheSmallestScaleKeepingTheSide) {
    TempDir dir;
    const std::string jpeg = dir.file("big.jpg"), png = dir.file("big.png");
    test::writePhoto(jpeg, JSONValue::object({{"width", 1600}, {"height", 1200}}));
    test::writePhoto(png, JSONValue::object({{"width", 1600}, {"height", 1200}}));
    struct Case {
        std::int64_t minSide;
        int width;
    };
    for (const Case c : {Case{0, 1600}, Case{1600, 1600}, Case{800, 800}, Case{700, 800}, Case{400, 400},
                         Case{1, 200}}) {
        const Picture picture = ImageSource::loadReduced(jpeg, c.minSide);
        EXPECT_EQ(picture.width, c.width) << c.minSide;
        EXPECT_EQ(picture.height, c.width * 3 / 4) << c.minSide;
    }
    EXPECT_EQ(ImageSource::loadReduced(png, 400).width, 1600);
}

}  // namespace
}  // namespace yelto
