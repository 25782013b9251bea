#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <utility>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "media/photo_index_tool.h"
#include "media/photo_indexer.h"
#include "platform/face_detector.h"
#include "platform/image_source.h"
#include "support/ocr_fixtures.h"
#include "support/photo_fixtures.h"
#include "support/scoped_time_zone.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "vision/photo_index.h"
#include "vision/photo_search.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> paths(const std::vector<PhotoEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.path.value_or("-"));
    return out;
}

const PhotoEntry* entryOf(const std::vector<PhotoEntry>& entries, const std::string& path) {
    for (const auto& e : entries)
        if (e.path == path) return &e;
    return nullptr;
}

TEST(PhotoIndexer, ExifDateRule) {
    struct Case {
        std::string raw;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"2024:03:01 09:15:30", "2024-03-01T09:15:30"},
        {"  2024:03:01   09:15:30 ", "2024-03-01T09:15:30"},
        {"2024:03:01 09:15:30 extra", std::nullopt},
        {"2024:03:01", std::nullopt},
        {"", std::nullopt},
        {"a:b c:d", "a-bTc:d"},
    };
    for (const Case& c : cases) EXPECT_EQ(PhotoIndexer::exifDateText(c.raw), c.expected) << c.raw;
    Exif::Fields fields;
    fields.dateTime = "2023:12:24 18:00:00";
    EXPECT_EQ(PhotoIndexer::exifDate(fields), "2023-12-24T18:00:00");
    fields.dateTimeOriginal = "2024:03:01 09:15:30";
    EXPECT_EQ(PhotoIndexer::exifDate(fields), "2024-03-01T09:15:30");
    // A malformed capture value gives nothing; the TIFF value is not tried then.
    fields.dateTimeOriginal = "2024:03:01 09:15:30 x";
    EXPECT_EQ(PhotoIndexer::exifDate(fields), std::nullopt);
}

class PhotoIndexerRun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"pics/sub", "pics/.cache", "other", "more", "text", "data"}) fs::create_directories(dir.file(folder));
        test::writePhoto(dir.file("pics/a.JPG"), JSONValue::object({{"exif", JSONValue::object({{"DateTimeOriginal", "2024:03:01 09:15:30"}})}}));
        test::writePhoto(dir.file("pics/sub/b.jpeg"), JSONValue::object({{"seed", 2}, {"exif", JSONValue::object({{"DateTime", "2023:12:24 18:00:00"}})}}));
        test::writePhoto(dir.file("pics/c.png"), JSONValue::object({{"seed", 3}}));
        test::writePhoto(dir.file("pics/.e.jpg"), JSONValue::object({}));
        test::writePhoto(dir.file("pics/.cache/f.jpg"), JSONValue::object({}));
        dir.write("pics/notes.txt", "x");
        dir.write("pics/broken.jpg", "not a jpeg");
        dir.write("pics/noext", "x");
        test::writePhoto(dir.file("other/linked.jpg"), JSONValue::object({}));
        fs::create_directory_symlink(dir.file("other"), dir.file("pics/link"));
        pics = fs::canonical(dir.file("pics")).string();
    }
    TempDir dir;
    std::string pics;
    std::string data() const { return dir.file("data"); }
};

TEST_F(PhotoIndexerRun, IndexesVisiblePhotosOnceAndRewritesSorted) {
    const test::ScopedTimeZone zone("Asia/Seoul");
    EXPECT_EQ(PhotoIndexer::index(pics, 5000, data()), (PhotoIndexer::Run{3, 3}));
    const std::vector<PhotoEntry> entries = PhotoIndexStore::load(data());
    EXPECT_EQ(paths(entries), (std::vector<std::string>{pics + "/a.JPG", pics + "/c.png", pics + "/sub/b.jpeg"}));
    const PhotoEntry& a = *entryOf(entries, pics + "/a.JPG");
    EXPECT_EQ(a.id, "a.JPG");
    EXPECT_EQ(a.date, "2024-03-01T09:15:30");
    EXPECT_TRUE(a.labels.empty());
    EXPECT_EQ(a.faces, 0);
    ASSERT_TRUE(a.vector);
    double length = 0;
    for (const float v : *a.vector) length += double(v) * v;
    EXPECT_NEAR(length, 1.0, 1e-5);
    EXPECT_EQ(entryOf(entries, pics + "/sub/b.jpeg")->date, "2023-12-24T18:00:00");
    // A PNG without metadata gets its birth time in the local zone, when the file system keeps one.
    const auto fileDate = PhotoIndexer::fileDate(pics + "/c.png");
    EXPECT_EQ(entryOf(entries, pics + "/c.png")->date, fileDate);
    if (fileDate) {
        EXPECT_TRUE(std::regex_match(*fileDate, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << *fileDate;
        const test::ScopedTimeZone utc("UTC");
        const auto inUTC = PhotoIndexer::fileDate(pics + "/c.png");
        EXPECT_NE(inUTC, fileDate);
    }
    // A rerun measures nothing again, even a changed file; a deleted one keeps its entry.
    test::writePhoto(pics + "/c.png", JSONValue::object({{"seed", 9}, {"width", 10}, {"height", 10}}));
    fs::remove(pics + "/a.JPG");
    EXPECT_EQ(PhotoIndexer::index(pics, 5000, data()), (PhotoIndexer::Run{0, 3}));
    EXPECT_EQ(PhotoIndexStore::load(data()), entries);
}

TEST_F(PhotoIndexerRun, LimitIsTestedOnlyBeforeMeasuring) {
    EXPECT_EQ(PhotoIndexer::index(pics, 0, data()), (PhotoIndexer::Run{0, 0}));
    EXPECT_TRUE(fs::exists(PhotoIndexStore::url(data())));
    // broken.jpg, walked before c.png, does not count.
    EXPECT_EQ(PhotoIndexer::index(pics, 2, data()), (PhotoIndexer::Run{2, 2}));
    EXPECT_EQ(paths(PhotoIndexStore::load(data())), (std::vector<std::string>{pics + "/a.JPG", pics + "/c.png"}));
    EXPECT_EQ(PhotoIndexer::index(pics, 2, data()), (PhotoIndexer::Run{1, 3}));
    EXPECT_EQ(PhotoIndexer::index(pics, -4, data()), (PhotoIndexer::Run{0, 3}));
}

TEST_F(PhotoIndexerRun, DuplicatePathsKeepTheFirstAndTheRewriteSorts) {
    PhotoEntry z{"z.jpg", "/z/z.jpg", std::nullopt, std::nullopt, {}, "first", 0, std::nullopt};
    PhotoEntry zAgain = z;
    zAgain.text = "second";
    PhotoEntry y{"y.jpg", "/y/y.jpg", std::nullopt, std::nullopt, {}, "", 1, std::nullopt};
    PhotoIndexStore::save({z, zAgain, y}, data());
    EXPECT_EQ(PhotoIndexer::index(pics, 0, data()), (PhotoIndexer::Run{0, 2}));
    EXPECT_EQ(PhotoIndexStore::load(data()), (std::vector<PhotoEntry>{y, z}));
}

TEST_F(PhotoIndexerRun, AnIndexThatDoesNotDecodeIsMovedAside) {
    const std::string damaged = "[{\"id\":\"kept.jpg\",\"path\":\"/kept.jpg\"";
    writeFileAtomically(PhotoIndexStore::url(data()), damaged);
    EXPECT_EQ(PhotoIndexer::index(pics, 1, data()), (PhotoIndexer::Run{1, 1}));
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(data()))
        if (entry.path().filename().string().rfind("photo-index.json.bad-", 0) == 0) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), damaged);
}

// A rerun that adds nothing answers from the path list kept beside the index, and only while
// the index is the file that list describes.
TEST_F(PhotoIndexerRun, ARerunTrustsItsPathListOnlyWhileTheIndexIsUnchanged) {
    const fs::path url = PhotoIndexStore::url(data());
    const fs::path list = url.string() + ".paths";
    EXPECT_EQ(PhotoIndexer::index(pics, 5000, data()), (PhotoIndexer::Run{3, 3}));
    ASSERT_TRUE(fs::exists(list));
    const std::string stored = test::readFile(url);
    const FileStamp before = fileStamp(url);
    EXPECT_EQ(PhotoIndexer::index(pics, 5000, data()), (PhotoIndexer::Run{0, 3}));
    EXPECT_EQ(fileStamp(url), before);

    // Another writer's index: its entries count and the photos it lacks are measured again.
    const PhotoEntry y{"y.jpg", "/y/y.jpg", std::nullopt, std::nullopt, {}, "", 1, std::nullopt};
    PhotoIndexStore::save({y}, data());
    EXPECT_EQ(PhotoIndexer::index(pics, 5000, data()), (PhotoIndexer::Run{3, 4}));
    EXPECT_EQ(PhotoIndexer::index(pics, 5000, data()), (PhotoIndexer::Run{0, 4}));

    // The same size rewritten in place, perhaps within one tick of the file system's clock: the
    // photo whose path changed is measured again.
    std::string edited = test::readFile(url);
    const std::size_t at = edited.find("/a.JPG\"");
    ASSERT_NE(at, std::string::npos);
    edited[at + 1] = 'x';
    {
        std::ofstream out(url, std::ios::binary | std::ios::in);
        out << edited;
    }
    EXPECT_EQ(PhotoIndexer::index(pics, 5000, data()), (PhotoIndexer::Run{1, 5}));

    // A path list that does not fit is no list.
    for (const std::string& junk : {std::string(), std::string("yelto photo-index paths 1\n"), std::string("junk\n1 2\n"),
                                   test::readFile(list).substr(0, 40)}) {
        writeFileAtomically(list, junk);
        EXPECT_EQ(PhotoIndexer::index(pics, 5000, data()), (PhotoIndexer::Run{0, 5})) << junk;
    }

    // An index damaged after its list was written is still moved aside.
    EXPECT_EQ(PhotoIndexer::index(pics, 5000, data()), (PhotoIndexer::Run{0, 5}));
    writeFileAtomically(url, stored.substr(0, stored.size() / 2));
    EXPECT_EQ(PhotoIndexer::index(pics, 5000, data()), (PhotoIndexer::Run{3, 3}));
    std::size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(data()))
        aside += entry.path().filename().string().starts_with("photo-index.json.bad-");
    EXPECT_EQ(aside, 1u);
}

// Photos measured side by side are measured as each would be alone.
TEST_F(PhotoIndexerRun, PhotosMeasuredTogetherMatchOneAtATime) {
    const fs::path examples = "/usr/share/doc/libdlib19.1/examples/faces";
    if (!fs::is_directory(examples)) GTEST_SKIP() << "libdlib19.1's example faces are not installed";
    std::vector<fs::path> photos;
    for (const auto& entry : fs::directory_iterator(examples))
        if (entry.path().extension() == ".jpg") photos.push_back(entry.path());
    std::sort(photos.begin(), photos.end());
    photos.resize(std::min<std::size_t>(photos.size(), 5));
    fs::create_directories(dir.file("crowd"));
    for (const fs::path& photo : photos) fs::copy_file(photo, dir.file("crowd/" + photo.filename().string()));
    const std::string crowd = fs::canonical(dir.file("crowd")).string();
    const PhotoIndexer::Run run = PhotoIndexer::index(crowd, 5000, data());
    const std::vector<PhotoEntry> entries = PhotoIndexStore::load(data());
    ASSERT_EQ(static_cast<std::int64_t>(entries.size()), run.added);
    ASSERT_GE(entries.size(), 4u);
    std::int64_t faces = 0;
    for (const PhotoEntry& entry : entries) {
        const PhotoEntry alone = PhotoIndexer::measure(ImageSource::load(*entry.path), *entry.path);
        EXPECT_EQ(alone.text, entry.text) << *entry.path;
        EXPECT_EQ(alone.faces, entry.faces) << *entry.path;
        EXPECT_EQ(alone.vector, entry.vector) << *entry.path;
        faces += entry.faces;
    }
    EXPECT_GT(faces, 0);
}

TEST_F(PhotoIndexerRun, ConcurrentRunsLoseNothing) {
    test::writePhoto(dir.file("more/m.png"), JSONValue::object({{"seed", 5}}));
    const std::string more = fs::canonical(dir.file("more")).string();
    std::thread other([&] { PhotoIndexer::index(more, 5000, data()); });
    PhotoIndexer::index(pics, 5000, data());
    other.join();
    EXPECT_EQ(PhotoIndexStore::load(data()).size(), 4u);
}

TEST_F(PhotoIndexerRun, TextIsTheFastRecognitionsLines) {
    test::renderText(dir.file("text/words.png"), 900, 200, {{"HELLO PHOTO INDEX", 40, 60, 48}});
    const std::string file = fs::canonical(dir.file("text/words.png")).string();
    const PhotoEntry entry = PhotoIndexer::measure(ImageSource::load(file), file);
    EXPECT_EQ(entry.text, "HELLO PHOTO INDEX");
}

TEST(PhotoIndexerText, OnlyConfidentWordsAreKept) {
    const auto line = [](std::string text, double confidence) { return OCRLine{std::move(text), confidence, {}}; };
    struct Case {
        std::vector<OCRLine> lines;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{line("HELLO PHOTO", 0.93), line("INDEX", 0.9)}, "HELLO PHOTO INDEX"},
        // Texture read as junk comes with low confidence.
        {{line("~ ea Oe nie ee a 기 eee 은", 0.31), line("0009 을 ^", 0.63)}, ""},
        // Marks without a letter or digit go; so does a line left with one glyph.
        {{line("| 서울 ~ 2024", 0.95), line("t", 0.86), line("= |", 0.9)}, "서울 2024"},
        {{line("바로 위", 0.7), line("경계 아래", 0.6999)}, "바로 위"},
        // Coins read as a jamo and a run of zeros; a sign's word and a price stay.
        {{line("ㅇ 00000", 0.9), line("ㅇㅇ oooo", 0.85)}, ""},
        {{line("LOUVRE", 0.92), line("₩1,000 000 입장료", 0.9)}, "LOUVRE ₩1,000 입장료"},
    };
    for (const Case& c : cases) EXPECT_EQ(PhotoIndexer::confidentText(c.lines), c.text) << c.text;
}

// A photo without text and a uniform picture, beside a photo of words: the recogniser's reading
// of texture must not become searchable text, and a picture without contrast gets no vector.
TEST(PhotoIndexerText, PhotosWithoutTextHaveNoneAndMatchNoWord) {
    TempDir dir;
    fs::create_directories(dir.file("pics"));
    test::writePhoto(dir.file("pics/texture.jpg"), JSONValue::object({{"width", 800}, {"height", 600}, {"noise", 14}}));
    test::writePhoto(dir.file("pics/blank.png"), JSONValue::object({{"width", 320}, {"height", 240}, {"grey", 90}}));
    test::renderText(dir.file("pics/sign.png"), 900, 200, {{"HELLO PHOTO INDEX", 40, 60, 48}});
    const std::string pics = fs::canonical(dir.file("pics")).string();
    PhotoIndexer::index(pics, 5000, dir.file("data"));
    const std::vector<PhotoEntry> entries = PhotoIndexStore::load(dir.file("data"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entryOf(entries, pics + "/texture.jpg")->text, "");
    EXPECT_EQ(entryOf(entries, pics + "/sign.png")->text, "HELLO PHOTO INDEX");
    EXPECT_EQ(entryOf(entries, pics + "/blank.png")->vector, std::nullopt);
    ASSERT_TRUE(entryOf(entries, pics + "/texture.jpg")->vector);
    for (const char* junk : {"ee", "eee", "Pree"})
        EXPECT_TRUE(PhotoSearch::search(junk, entries, 0, 10).empty()) << junk;
    const auto hits = PhotoSearch::search("photo index", entries, 0, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, "sign.png");
}

TEST(PhotoIndexerVector, UnitLengthOrNone) {
    EXPECT_EQ(PhotoIndexer::unitVector({3, 4}), (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(PhotoIndexer::unitVector(std::vector<float>(64, 0.0f)), std::nullopt);
    EXPECT_EQ(PhotoIndexer::unitVector({}), std::nullopt);
    EXPECT_EQ(PhotoIndexer::unitVector({1, std::numeric_limits<float>::quiet_NaN()}), std::nullopt);
    EXPECT_EQ(PhotoIndexer::unitVector({std::numeric_limits<float>::infinity(), 1}), std::nullopt);
}

// Boxes the detector takes for faces are counted only when eyes show where the landmarks put
// them: dlib's photo with its two faces' eyes painted over still gets HOG boxes, but no faces.
TEST(PhotoIndexerFaces, ABoxWithoutEyesIsNoFace) {
    const std::string photo = test::kDlibFaces + "/2009_004587.jpg";
    if (!fs::exists(photo)) GTEST_SKIP() << "libdlib19.1's example faces are not installed";
    TempDir dir;
    const JSONValue painted = JSONValue::array({JSONValue::array({164, 53, 221, 81, 192, 88}),
                                                JSONValue::array({274, 286, 322, 309, 298, 315})});
    test::writePhoto(dir.file("eyeless.jpg"), JSONValue::object({{"source", photo}, {"patches", painted}, {"quality", 75}}));
    test::writePhoto(dir.file("board.jpg"), JSONValue::object({{"scene", "chessboard"}, {"width", 800}, {"height", 600}, {"noise", 6}}));
    test::writePhoto(dir.file("fish.jpg"), JSONValue::object({{"scene", "fish"}, {"width", 800}, {"height", 600}, {"noise", 6}}));
    struct Case {
        std::string file;
        std::int64_t faces;
    };
    for (const Case& c : {Case{photo, 2}, Case{dir.file("eyeless.jpg"), 0}, Case{dir.file("board.jpg"), 0},
                          Case{dir.file("fish.jpg"), 0}}) {
        const Picture picture = ImageSource::load(c.file);
        EXPECT_EQ(PhotoIndexer::countFaces(picture, FaceDetector::detect(picture)), c.faces) << c.file;
    }
    const Picture eyeless = ImageSource::load(dir.file("eyeless.jpg"));
    EXPECT_FALSE(FaceDetector::detect(eyeless).empty()) << "the fixture no longer fools the detector";
    EXPECT_EQ(PhotoIndexer::measure(eyeless, dir.file("eyeless.jpg")).faces, 0);
}

TEST(PhotoIndexerFaces, EyesNeedBothOutlinesInPlace) {
    Picture picture = Picture::blank(100, 100);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = (i % 7) * 30;  // grey spread everywhere
    const auto outline = [](double x, double y) {
        std::vector<FaceDetector::Point> points;
        for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {0.04, -0.02}, {0.08, -0.02}, {0.12, 0.0}, {0.08, 0.02}, {0.04, 0.02}})
            points.push_back({x + dx, y + dy});
        return points;
    };
    FaceDetector::Face face;
    face.box = {10, 10, 80, 80};
    face.leftEye = outline(0.2, 0.35);
    face.rightEye = outline(0.6, 0.35);
    EXPECT_TRUE(FaceDetector::hasEyes(picture, face));
    FaceDetector::Face swapped = face;
    std::swap(swapped.leftEye, swapped.rightEye);
    EXPECT_FALSE(FaceDetector::hasEyes(picture, swapped));
    FaceDetector::Face low = face;
    low.leftEye = outline(0.2, 0.8);
    EXPECT_FALSE(FaceDetector::hasEyes(picture, low));
    FaceDetector::Face oneEye = face;
    oneEye.rightEye.clear();
    EXPECT_FALSE(FaceDetector::hasEyes(picture, oneEye));
    // The same outlines over an even patch.
    EXPECT_FALSE(FaceDetector::hasEyes(Picture::blank(100, 100), face));
}

// A photographed receipt: HOG and the landmarks can frame its TOTAL and CASH rows as a face
// with "eyes" of ink. Print on paper is no face, however the outlines fall; a real face stays one.
TEST(PhotoIndexerFaces, PrintedRowsAreNoFace) {
    TempDir dir;
    const std::vector<test::TextLine> rows = {
        {.text = "SUBTOTAL        12.90", .x = 40, .y = 40, .size = 34, .monoCJK = true},
        {.text = "TOTAL           14.10", .x = 40, .y = 100, .size = 34, .bold = true, .monoCJK = true},
        {.text = "CASH            20.00", .x = 40, .y = 160, .size = 34, .monoCJK = true},
        {.text = "CHANGE           5.90", .x = 40, .y = 220, .size = 34, .monoCJK = true},
        {.text = "GST 6%           0.80", .x = 40, .y = 280, .size = 34, .monoCJK = true},
        {.text = "THANK YOU  PLEASE COME", .x = 40, .y = 340, .size = 34, .monoCJK = true},
    };
    const auto outline = [](double x, double y) {
        std::vector<FaceDetector::Point> points;
        for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {0.05, -0.03}, {0.1, -0.03}, {0.15, 0.0}, {0.1, 0.03}, {0.05, 0.03}})
            points.push_back({x + dx, y + dy});
        return points;
    };
    for (const std::optional<int> camera : {std::optional<int>{}, std::optional<int>{3}}) {
        const std::string file = dir.file(camera ? "photo.jpg" : "scan.png");
        test::renderText(file, 480, 420, rows, {.background = "#f4f1ea", .color = "#202020", .boxes = {}, .camera = camera});
        const Picture receipt = ImageSource::load(file);
        for (const double top : {20.0, 60.0, 0.0}) {
            FaceDetector::Face face;
            face.box = {40, top, 400, 400 - top};
            face.leftEye = outline(0.2, 0.33);
            face.rightEye = outline(0.62, 0.33);
            EXPECT_FALSE(FaceDetector::hasEyes(receipt, face)) << file << " box from " << top;
            EXPECT_EQ(PhotoIndexer::countFaces(receipt, {face}), 0) << file;
        }
    }
}

// A portrait a phone stored sideways: its faces are counted where the picture shows them.
TEST(PhotoIndexerFaces, SidewaysPhonePortraitHasItsFaces) {
    const std::string photo = test::kDlibFaces + "/2009_004587.jpg";
    if (!fs::exists(photo)) GTEST_SKIP() << "libdlib19.1's example faces are not installed";
    TempDir dir;
    for (const int orientation : {6, 8}) {
        const std::string file = dir.file("turned" + std::to_string(orientation) + ".jpg");
        test::writePhoto(file, JSONValue::object({{"source", photo}, {"orientation", orientation}}));
        EXPECT_EQ(PhotoIndexer::measure(ImageSource::load(file), file).faces, 2) << orientation;
    }
}

TEST(PhotoIndexTool, AnswersAndErrors) {
    TempDir dir;
    fs::create_directories(dir.file("pics"));
    test::writePhoto(dir.file("pics/a.jpg"), JSONValue::object({}));
    test::writePhoto(dir.file("pics/b.png"), JSONValue::object({{"seed", 4}}));
    const PhotoIndexTool tool(dir.file("data"));
    const auto call = [&](const std::string& json) { return tool.call(*parseJSON(json)->objectValue()); };
    EXPECT_EQ(call(R"({"folder":")" + dir.file("pics") + R"("})"), MCPToolResult::text("새로 색인 2장, 전체 2장"));
    EXPECT_EQ(call(R"({"folder":")" + dir.file("pics") + R"(","limit":10.0})"),
              MCPToolResult::text("새로 색인 0장, 전체 2장"));
    struct Case {
        std::string arguments;
        YeltoError expected;
    };
    const std::vector<Case> cases = {
        {R"({})", YeltoError::usage("folder가 필요합니다.")},
        {R"({"folder":3})", YeltoError::usage("folder는 문자열이어야 합니다.")},
        {R"({"folder":"~/yelto-no-such-pics","limit":2.5})", YeltoError::usage("limit은 정수여야 합니다.")},
        {R"({"folder":"~/yelto-no-such-pics"})", YeltoError::notFound("폴더가 없습니다: ~/yelto-no-such-pics")},
        {R"({"folder":")" + dir.file("pics/a.jpg") + R"("})", YeltoError::notFound("폴더가 없습니다: " + dir.file("pics/a.jpg"))},
    };
    for (const Case& c : cases) EXPECT_EQ(test::servedCallError(tool, *parseJSON(c.arguments)->objectValue()), c.expected) << c.arguments;
}

}  // namespace
}  // namespace yelto
