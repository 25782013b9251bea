#include "media/shot_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <string>

#include "core/error.h"
#include "media/best_cut_folder_tool.h"
#include "platform/image_source.h"
#include "support/photo_fixtures.h"
#include "support/scoped_time_zone.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using test::TempDir;
using FaceDetector::Point;

Picture flat(int width, int height, std::uint8_t level) {
    Picture p = Picture::blank(width, height);
    std::fill(p.pixels.begin(), p.pixels.end(), level);
    return p;
}

JSONValue exifAt(const std::string& time) {
    return JSONValue::object({{"DateTimeOriginal", time}, {"OffsetTimeOriginal", "+09:00"}, {"Make", "Canon"}, {"Model", "R6"}});
}

TEST(ShotAnalyzerEyes, OpenAboveTwelveHundredths) {
    struct Case {
        std::vector<Point> points;
        std::optional<bool> open;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{{0, 0}, {10, 1}, {5, 0.5}}, std::nullopt},               // three points
        {{{3, 0}, {3, 1}, {3, 2}, {3, 3}}, std::nullopt},            // no width
        {{{0, 0}, {10, 0}, {5, 1}, {5, 0}}, false},                  // 0.1
        {{{0, 0}, {10, 0}, {5, 1.5}, {5, 0}}, true},                 // 0.15
        {{{0, 0.3}, {0.2, 0.25}, {0.5, 0.3}, {0.2, 0.36}}, true},    // normalised: 0.11 / 0.5
        {{{0.2, 0.4}, {0.3, 0.39}, {0.5, 0.4}, {0.3, 0.42}, {0.4, 0.41}}, false},  // 0.03 / 0.3
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ShotAnalyzer::eyeOpen(cases[i].points), cases[i].open) << i;
}

TEST(ShotAnalyzerDate, CaptureTimeWithItsOffsetOrTheLocalOne) {
    const test::ScopedTimeZone zone("Asia/Seoul");
    struct Case {
        std::optional<std::string> time;
        std::optional<std::string> offset;
        std::optional<std::string> date;
    };
    const std::vector<Case> cases = {
        {"2025:03:14 09:30:05", "+09:00", "2025-03-14T09:30:05+09:00"},
        {"2025:03:14 09:30:05", "-04:30", "2025-03-14T09:30:05-04:30"},
        {"2025:03:14 09:30:05", std::nullopt, "2025-03-14T09:30:05+09:00"},  // the local zone then
        {"2025:03:14 09:30:05", "local", "2025-03-14T09:30:05+09:00"},
        {"  2025:03:14   09:30:05 ", std::nullopt, "2025-03-14T09:30:05+09:00"},
        {"2025:03:14", std::nullopt, std::nullopt},
        {"2025:03:14 09:30:05 x", std::nullopt, std::nullopt},
        {"0000:00:00 00:00:00", std::nullopt, std::nullopt},  // cameras write this for no date
        {"2025:02:29 09:30:05", std::nullopt, std::nullopt},
        {"2025-03-14 09:30:05", std::nullopt, std::nullopt},
        {std::nullopt, "+09:00", std::nullopt},
    };
    for (const Case& c : cases) {
        Exif::Fields fields;
        fields.dateTimeOriginal = c.time;
        fields.offsetTimeOriginal = c.offset;
        EXPECT_EQ(ShotAnalyzer::date(fields), c.date) << c.time.value_or("-");
    }
    const test::ScopedTimeZone newYork("America/New_York");
    Exif::Fields summer;
    summer.dateTimeOriginal = "2025:07:01 12:00:00";
    EXPECT_EQ(ShotAnalyzer::date(summer), "2025-07-01T12:00:00-04:00");
}

TEST(ShotAnalyzerPixels, SharpnessExposureAndVector) {
    const Picture even = flat(640, 480, 128);
    EXPECT_EQ(ShotAnalyzer::sharpness(even), 0.0);
    EXPECT_NEAR(*ShotAnalyzer::exposure(even), 128.0 / 255.0, 1e-9);
    EXPECT_EQ(ShotAnalyzer::vector(even), std::vector<float>(64, 0.0f));
    // A copy 512 wide with fewer than 3 rows, and one of more than 100 million pixels, is not made.
    EXPECT_EQ(ShotAnalyzer::sharpness(flat(2000, 5, 128)), std::nullopt);
    EXPECT_EQ(ShotAnalyzer::sharpness(flat(1, 200000, 128)), std::nullopt);
    EXPECT_EQ(ShotAnalyzer::sharpness(Picture{}), std::nullopt);
    EXPECT_EQ(ShotAnalyzer::exposure(Picture{}), std::nullopt);

    Picture checker = flat(512, 512, 0);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) checker.pixels[y * 512 + x] = ((x / 2 + y / 2) % 2) ? 255 : 0;
    EXPECT_GT(*ShotAnalyzer::sharpness(checker), 0.99);
    EXPECT_NEAR(ShotAnalyzer::faceQuality(checker, {100, 100, 64, 64}), *ShotAnalyzer::sharpness(checker), 0.01);
    EXPECT_EQ(ShotAnalyzer::faceQuality(checker, {600, 600, 10, 10}), 0.5);
    const auto v = ShotAnalyzer::vector(checker);
    double norm = 0;
    for (float f : v) norm += double(f) * f;
    EXPECT_TRUE(norm == 0 || std::abs(norm - 1) < 1e-5);
}

// Edited copies of one photo score high and distinct photos low, by the engine's own dot product.
TEST(ShotAnalyzerPixels, VectorSeparatesEditedCopiesFromOtherPhotos) {
    const auto photos = test::annotatedFaces();
    if (photos.empty()) GTEST_SKIP() << "dlib's example faces are not installed";
    TempDir dir;
    std::vector<std::vector<float>> originals;
    double lowestCopy = 1, highestOther = -1;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const auto vector = ShotAnalyzer::vector(ImageSource::load(photos[i].file));
        for (const JSONValue& edit : {JSONValue::object({{"quality", 40}}), JSONValue::object({{"blur", 1.5}}),
                                      JSONValue::object({{"crop", 0.97}})}) {
            JSONValue spec = edit;
            (*spec.objectValue())["source"] = photos[i].file;
            const std::string out = dir.file("copy.jpg");
            test::writePhoto(out, spec);
            lowestCopy = std::min<double>(lowestCopy, BestCut::dot(vector, ShotAnalyzer::vector(ImageSource::load(out))));
        }
        for (const auto& other : originals) highestOther = std::max<double>(highestOther, BestCut::dot(vector, other));
        originals.push_back(vector);
    }
    RecordProperty("lowestCopy", std::to_string(lowestCopy));
    RecordProperty("highestOther", std::to_string(highestOther));
    EXPECT_GE(lowestCopy, 0.97);
    EXPECT_LE(highestOther, 0.7);
}

TEST(ShotAnalyzerPhoto, MeasuresAPhotoWithFacesAndEXIF) {
    const auto photos = test::annotatedFaces();
    if (photos.empty()) GTEST_SKIP() << "dlib's example faces are not installed";
    TempDir dir;
    const std::string file = dir.file("people.jpg");
    test::writePhoto(file, JSONValue::object({{"source", photos.front().file}, {"exif", exifAt("2025:03:14 09:30:05")}}));
    const ShotInfo shot = ShotAnalyzer::analyze(file);
    EXPECT_EQ(shot.id, "people.jpg");
    EXPECT_EQ(shot.path, file);
    EXPECT_EQ(shot.date, "2025-03-14T09:30:05+09:00");
    EXPECT_EQ(std::make_pair(shot.width, shot.height), ImageSource::size(photos.front().file));
    EXPECT_FALSE(shot.isUtility);
    EXPECT_FALSE(shot.aesthetics);
    ASSERT_TRUE(shot.sharpness && shot.exposure && shot.vector);
    EXPECT_EQ(shot.vector->size(), 64u);
    EXPECT_GE(shot.faces.size(), photos.front().boxes.size());
    for (const FaceInfo& face : shot.faces) {
        EXPECT_GT(face.quality, 0);
        EXPECT_LE(face.quality, 1);
        EXPECT_FALSE(face.smiling);
    }
}

TEST(ShotAnalyzerPhoto, UtilityIsADrawnPNGOrTIFFWithoutCamera) {
    TempDir dir;
    struct Case {
        std::string name;
        bool camera;
        bool utility;
        int noise = 0;  // camera noise: the pixels of a photo, whatever the extension
    };
    for (const Case& c : {Case{"shot.png", false, true}, Case{"scan.tiff", false, true}, Case{"cam.png", true, false},
                          Case{"photo.jpg", false, false},
                          // A photo saved as PNG or TIFF is still a photo.
                          Case{"phone.png", false, false, 12}, Case{"phone.tiff", false, false, 12}}) {
        JSONValue spec = JSONValue::object({{"width", 120}, {"height", 90}});
        if (c.camera) (*spec.objectValue())["exif"] = exifAt("2025:03:14 09:30:05");
        if (c.noise) (*spec.objectValue())["noise"] = c.noise;
        test::writePhoto(dir.file(c.name), spec);
        EXPECT_EQ(ShotAnalyzer::analyze(dir.file(c.name)).isUtility, c.utility) << c.name;
    }
}

TEST(ShotAnalyzerFolder, ExtensionsOrderLimitAndUnreadableFiles) {
    TempDir dir;
    test::writePhoto(dir.file("b.JPG"), JSONValue::object({{"width", 80}, {"height", 60}}));
    test::writePhoto(dir.file("c.jpg"), JSONValue::object({{"width", 80}, {"height", 60}}));
    test::writePhoto(dir.file("a.jpg"), JSONValue::object({{"width", 80}, {"height", 60}, {"seed", 2}}));
    test::writeHEIC(dir.file("a.jpg"), dir.file("a.heic"));
    if (testing::Test::IsSkipped()) return;
    std::filesystem::remove(dir.file("a.jpg"));
    dir.write("notes.txt", "x");
    dir.write("noext", "x");
    dir.write("0.png", "not a picture");
    std::filesystem::create_directory(dir.file("folder.jpg"));

    const auto ids = [](const std::vector<ShotInfo>& shots) {
        std::vector<std::string> out;
        for (const auto& s : shots) out.push_back(s.id);
        return out;
    };
    EXPECT_EQ(ids(ShotAnalyzer::folder(dir.path(), 500)), (std::vector<std::string>{"a.heic", "b.JPG", "c.jpg"}));
    EXPECT_EQ(ids(ShotAnalyzer::folder(dir.path(), 500, 1)), (std::vector<std::string>{"a.heic", "b.JPG", "c.jpg"}));
    // 0.png fails to load and still takes the one place.
    EXPECT_TRUE(ShotAnalyzer::folder(dir.path(), 1).empty());
    EXPECT_EQ(ids(ShotAnalyzer::folder(dir.path(), 2)), (std::vector<std::string>{"a.heic"}));
    EXPECT_TRUE(ShotAnalyzer::folder(dir.path(), -3).empty());

    for (const std::string& missing : {dir.file("nope"), dir.file("notes.txt")}) {
        try {
            ShotAnalyzer::folder(missing, 500);
            ADD_FAILURE() << missing;
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
            EXPECT_EQ(e.message(), "폴더가 없습니다: " + missing);
        }
    }
}

TEST(ShotAnalyzerPixels, ScreenLikeNeedsFewColoursWithContrast) {
    Picture page = flat(200, 100, 250);
    for (int y = 40; y < 48; ++y)
        for (int x = 20; x < 180; ++x) page.pixels[y * 200 + x] = 20;  // a line of text
    EXPECT_TRUE(ShotAnalyzer::screenLike(page));
    // One colour, or two close ones, has nothing drawn on it.
    EXPECT_FALSE(ShotAnalyzer::screenLike(flat(200, 100, 5)));
    Picture faint = flat(200, 100, 120);
    for (int x = 0; x < 100; ++x) faint.pixels[x] = 140;
    EXPECT_FALSE(ShotAnalyzer::screenLike(faint));
    // Grey noise over the same page spreads it over many levels.
    Picture noisy = page;
    for (std::size_t i = 0; i < noisy.pixels.size(); ++i)
        noisy.pixels[i] = static_cast<std::uint8_t>(std::clamp<int>(noisy.pixels[i] + static_cast<int>((i * 7919) % 23) - 11, 0, 255));
    EXPECT_FALSE(ShotAnalyzer::screenLike(noisy));
    EXPECT_FALSE(ShotAnalyzer::screenLike(Picture{}));
}

// A dark frame is rejected for its exposure, not as blurred, and a PNG photo is judged as a photo.
TEST(BestCutFolderTool, ReasonsFollowTheMeasurementThatFailed) {
    TempDir dir;
    const std::string folder = dir.file("photos");
    std::filesystem::create_directory(folder);
    test::writePhoto(folder + "/dark.jpg", JSONValue::object({{"width", 800}, {"height", 600}, {"grey", 10}, {"noise", 3}}));
    test::writePhoto(folder + "/phone.png", JSONValue::object({{"width", 800}, {"height", 600}, {"noise", 12}}));
    const BestCutFolderTool tool;
    const MCPToolResult text = tool.call(*JSONValue::object({{"folder", folder}}).objectValue());
    EXPECT_FALSE(text.isError);
    EXPECT_EQ(text.content, "총 2장 · 0묶음 · 보관 1장 · 제외 1장\n단독 제외 dark.jpg(어두움)");
    const MCPToolResult skipping =
        tool.call(*JSONValue::object({{"folder", folder}, {"skip_utility", true}}).objectValue());
    EXPECT_EQ(skipping.content, text.content);
}

// Two shots of one scene a second apart, the second blurred, beside a text file.
TEST(BestCutFolderTool, BurstKeepsTheSharpShotAndChangesNoFile) {
    TempDir dir;
    const std::string burst = dir.file("burst");
    std::filesystem::create_directory(burst);
    test::writePhoto(burst + "/b1.jpg", JSONValue::object({{"width", 1200}, {"height", 900}, {"exif", exifAt("2025:03:14 09:30:05")}}));
    test::writePhoto(burst + "/b2.jpg", JSONValue::object({{"width", 1200}, {"height", 900}, {"blur", 6},
                                                           {"exif", exifAt("2025:03:14 09:30:06")}}));
    const std::string notes = burst + "/notes.txt";
    std::ofstream(notes) << "memo";
    const auto before = std::make_tuple(test::readFile(burst + "/b1.jpg"), test::readFile(burst + "/b2.jpg"), test::readFile(notes));

    const BestCutFolderTool tool;
    const MCPToolResult text = tool.call(*JSONValue::object({{"folder", burst}}).objectValue());
    EXPECT_FALSE(text.isError);
    EXPECT_EQ(text.content, "총 2장 · 1묶음 · 보관 1장 · 제외 1장\n베스트컷 b1.jpg · 제외 b2.jpg(흔들림)");
    EXPECT_FALSE(text.structured);

    const MCPToolResult json = tool.call(*JSONValue::object({{"folder", burst}, {"format", "json"}}).objectValue());
    ASSERT_TRUE(json.structured);
    EXPECT_EQ(*json.structured->objectValue()->at("stats").objectValue()->at("total").numberValue(), 2);
    EXPECT_EQ(before, std::make_tuple(test::readFile(burst + "/b1.jpg"), test::readFile(burst + "/b2.jpg"), test::readFile(notes)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(burst), {}), 3);
}

TEST(BestCutFolderTool, ArgumentsAndEmptyFolders) {
    TempDir dir;
    dir.write("notes.txt", "x");
    const BestCutFolderTool tool;
    EXPECT_EQ(test::callError(tool, *JSONValue::object({}).objectValue()).message(), "folder가 필요합니다.");
    EXPECT_EQ(test::callError(tool, *JSONValue::object({{"folder", dir.path()}}).objectValue()).message(), "사진이 한 장 이상 필요합니다.");
    EXPECT_EQ(test::callError(tool, *JSONValue::object({{"folder", dir.path()}, {"limit", -1}}).objectValue()).message(), "사진이 한 장 이상 필요합니다.");
    EXPECT_EQ(test::callError(tool, *JSONValue::object({{"folder", "~/no such folder 53"}}).objectValue()).message(), "폴더가 없습니다: ~/no such folder 53");
}

}  // namespace
}  // namespace yelto
