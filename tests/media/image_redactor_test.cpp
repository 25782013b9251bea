#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <BitMatrix.h>
#include <MultiFormatWriter.h>

#include "core/error.h"
#include "media/image_redactor.h"
#include "platform/barcode_reader.h"
#include "platform/face_detector.h"
#include "platform/image_source.h"
#include "support/ocr_fixtures.h"
#include "support/photo_fixtures.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using ImageRedactor::Engines;
using ImageRedactor::PixelBox;
using ImageRedactor::Request;

// A grey picture with a gradient, so a copy can be told from a blank page.
void expectError(const std::function<void()>& f, YeltoError::Kind kind, const std::string& message) {
    const YeltoError e = test::errorOf(f);
    EXPECT_EQ(e.kind(), kind);
    EXPECT_EQ(e.message(), message);
}

Picture gradient(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            p.pixels.push_back(static_cast<std::uint8_t>(100 + x % 100));
            p.pixels.push_back(static_cast<std::uint8_t>(100 + y % 100));
            p.pixels.push_back(200);
        }
    return p;
}

bool filled(const Picture& p, int x, int y) {
    const std::uint8_t* q = p.pixels.data() + p.rowBytes() * y + static_cast<std::size_t>(x) * p.channels;
    return p.channels >= 3 && q[0] == 26 && q[1] == 26 && q[2] == 26 && (p.channels == 3 || q[3] == 255);
}

// Whether exactly the pixels of the rectangles are filled and every other one is the source's.
void expectPainted(const Picture& out, const Picture& source, const std::vector<PixelBox>& rects) {
    ASSERT_GE(out.channels, 3);  // the loader drops an opaque alpha channel
    ASSERT_EQ(out.width, source.width);
    ASSERT_EQ(out.height, source.height);
    int wrong = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            bool inside = false;
            for (const PixelBox& r : rects) inside = inside || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
            const std::uint8_t* q = out.pixels.data() + out.rowBytes() * y + static_cast<std::size_t>(x) * out.channels;
            const std::uint8_t* s = source.pixels.data() + source.rowBytes() * y + static_cast<std::size_t>(x) * 3;
            const bool ok = inside ? filled(out, x, y) : (q[0] == s[0] && q[1] == s[1] && q[2] == s[2] && (out.channels == 3 || q[3] == 255));
            if (!ok && ++wrong < 5) ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " not filled" : " changed");
        }
    EXPECT_EQ(wrong, 0);
}

// Engines that answer fixed lines and boxes and count their calls.
struct Fakes {
    std::vector<OCRLine> lines;
    std::vector<PixelBox> faces;
    std::vector<PixelBox> codes;
    int faceCalls = 0;
    int codeCalls = 0;
    Engines engines() {
        Engines e;
        e.recognize = [this](const Picture&, std::string_view) { return lines; };
        e.faces = [this](const Picture&) { ++faceCalls; return faces; };
        e.codes = [this](const Picture&) { ++codeCalls; return codes; };
        return e;
    }
};

// A line whose box is x, y, w, h pixels in a picture of the given size.
OCRLine lineAt(std::string text, double x, double y, double w, double h, double width, double height) {
    OCRLine l;
    l.text = std::move(text);
    l.confidence = 0.9;
    l.box = {x / width, y / height, w / width, h / height};
    return l;
}

// 0.15 of the line height on every side, and on the right one character's advance (240 / 13).
TEST(ImageRedactor, PhoneLineIsPaintedWithItsMarginAndOneCharacterAfterIt) {
    test::TempDir dir;
    const Picture source = gradient(400, 200);
    ImageSource::savePNG(source, dir.file("shot.png"));
    Fakes fakes;
    fakes.lines = {lineAt("010-1234-5678", 100, 80, 240, 40, 400, 200)};
    const auto result = ImageRedactor::redact({.path = dir.file("shot.png")}, fakes.engines());
    EXPECT_EQ(result.output, dir.file("shot-가림.png"));
    EXPECT_EQ(result.boxes, 1);
    EXPECT_EQ(result.kinds, (std::map<std::string, std::int64_t>{{"phone", 1}}));
    expectPainted(ImageSource::load(result.output), source, {{94, 74, 265, 52}});
}

TEST(ImageRedactor, FaceAndCodeBoxesAreFilledExactlyAfterThePlannerBoxes) {
    test::TempDir dir;
    const Picture source = gradient(300, 200);
    ImageSource::savePNG(source, dir.file("photo.jpg.png"));
    Fakes fakes;
    fakes.faces = {{10, 20, 30, 40}, {60, 20, 30.5, 40}};
    fakes.codes = {{200, 100, 50, 50}};
    const auto result = ImageRedactor::redact({.path = dir.file("photo.jpg.png")}, fakes.engines());
    EXPECT_EQ(result.output, dir.file("photo.jpg-가림.png"));
    EXPECT_EQ(result.boxes, 3);
    EXPECT_EQ(result.kinds, (std::map<std::string, std::int64_t>{{"code", 1}, {"face", 2}}));
    // A fractional edge is covered to the next whole pixel.
    expectPainted(ImageSource::load(result.output), source, {{10, 20, 30, 40}, {60, 20, 31, 40}, {200, 100, 50, 50}});
}

TEST(ImageRedactor, KindsChooseWhatIsPaintedAndWhichDetectorsRun) {
    test::TempDir dir;
    const Picture source = gradient(400, 200);
    ImageSource::savePNG(source, dir.file("shot.png"));
    struct Case {
        const char* label;
        std::optional<std::set<std::string>> kinds;
        bool faces;
        std::int64_t boxes;
        int faceCalls, codeCalls;
    };
    const Case cases[] = {
        {"every kind", std::nullopt, true, 3, 1, 1},
        {"empty set: a plain copy", std::set<std::string>{}, true, 0, 0, 0},
        {"faces only", std::set<std::string>{"face"}, true, 1, 1, 0},
        {"faces off", std::set<std::string>{"face", "phone"}, false, 1, 0, 0},
        {"a name term under another kind stays", std::set<std::string>{"phone"}, true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fakes fakes;
        fakes.lines = {lineAt("010-1234-5678", 100, 80, 240, 40, 400, 200), lineAt("Project Falcon", 100, 150, 200, 30, 400, 200)};
        fakes.faces = {{10, 10, 20, 20}};
        fakes.codes = {{300, 10, 20, 20}};
        Request request{
            .path = dir.file("shot.png"), .kinds = c.kinds, .names = {"Falcon"}, .faces = c.faces, .overwrite = true};
        const auto result = ImageRedactor::redact(request, fakes.engines());
        EXPECT_EQ(result.boxes, c.boxes + (c.kinds ? 0 : 1));  // every kind also hides the name term
        EXPECT_EQ(fakes.faceCalls, c.faceCalls);
        EXPECT_EQ(fakes.codeCalls, c.codeCalls);
        if (c.boxes == 0) {
            EXPECT_TRUE(result.kinds.empty());
            expectPainted(ImageSource::load(result.output), source, {});
        }
    }
}

TEST(ImageRedactor, DefaultOutputNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"~/Desktop/scan.jpeg", "~/Desktop/scan-가림.png"},
        {"scan", "scan-가림.png"},
        {"a.b/scan", "a.b/scan-가림.png"},
        {"x.tar.gz", "x.tar-가림.png"},
        {"dir/.env", "dir/.env-가림.png"},
        {"shot.png", "shot-가림.png"},
    };
    for (const auto& [path, output] : cases) EXPECT_EQ(ImageRedactor::defaultOutput(path), output) << path;
}

TEST(ImageRedactor, RelativePathWithoutExtensionWritesBesideItAndAnswersTheAbsolutePath) {
    test::TempDir dir;
    ImageSource::savePNG(gradient(40, 30), dir.file("scan"));
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    Fakes fakes;
    ImageRedactor::Result result;
    EXPECT_NO_THROW(result = ImageRedactor::redact({.path = "scan"}, fakes.engines()));
    fs::current_path(before);
    EXPECT_EQ(result.output, (fs::canonical(dir.path()) / "scan-가림.png").string());
    EXPECT_TRUE(fs::exists(dir.file("scan-가림.png")));
}

TEST(ImageRedactor, WritesAFreshPngNeverOverTheInputAndKeepsFilesOnFailure) {
    test::TempDir dir;
    // A JPEG with EXIF: the written PNG carries none of it.
    test::writePhoto(dir.file("in.jpg"), JSONValue::object({{"width", 64}, {"height", 48},
                                                            {"exif", JSONValue::object({{"DateTimeOriginal", "2024:05:01 10:00:00"}})}}));
    Fakes fakes;
    fakes.faces = {{0, 0, 8, 8}};
    // The unredacted original is never replaced, whatever the call says.
    const std::string original = test::readFile(dir.file("in.jpg"));
    fs::create_hard_link(dir.file("in.jpg"), dir.file("hard.png"));
    for (const std::string& output : {dir.file("in.jpg"), std::string("./in.jpg"), dir.file("hard.png")})
        for (const bool overwrite : {false, true})
            expectError([&] {
                ImageRedactor::redact({.path = dir.file("in.jpg"), .output = output, .overwrite = overwrite}, fakes.engines());
            }, YeltoError::Kind::Usage, "출력 경로가 원본과 같습니다.");
    EXPECT_EQ(test::readFile(dir.file("in.jpg")), original);
    fs::remove(dir.file("hard.png"));
    const auto result = ImageRedactor::redact({.path = dir.file("in.jpg"), .output = dir.file("in.png")}, fakes.engines());
    const std::string bytes = test::readFile(dir.file("in.png"));
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_EQ(bytes[25], 6) << "RGBA";
    EXPECT_EQ(bytes.find("Exif"), std::string::npos);
    EXPECT_EQ(bytes.find("tEXt"), std::string::npos);
    EXPECT_TRUE(filled(ImageSource::load(result.output), 3, 3));

    // A missing folder or a folder in the file's place: no file is touched or made.
    const std::string kept = test::readFile(dir.file("in.jpg"));
    fs::create_directory(dir.file("taken.png"));
    for (const std::string& output : {dir.file("missing/out.png"), dir.file("taken.png")}) {
        expectError([&] { ImageRedactor::redact({.path = dir.file("in.jpg"), .output = output}, fakes.engines()); },
                          YeltoError::Kind::Failed, "저장할 수 없습니다: " + output);
    }
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    EXPECT_EQ(test::readFile(dir.file("in.jpg")), kept);
}

TEST(ImageRedactor, ADetectorThatCannotLoadFailsTheCallButOtherFailuresAreSilent) {
    test::TempDir dir;
    ImageSource::savePNG(gradient(40, 30), dir.file("a.png"));
    Engines engines = Fakes{}.engines();
    engines.recognize = [](const Picture&, std::string_view) { return std::vector<OCRLine>{}; };
    engines.codes = [](const Picture&) -> std::vector<PixelBox> { return {}; };
    engines.faces = [](const Picture&) -> std::vector<PixelBox> {
        throw YeltoError::failed("얼굴 인식 모델이 없습니다: /x (libdlib-data 패키지를 설치하세요)");
    };
    expectError([&] { ImageRedactor::redact({.path = dir.file("a.png")}, engines); }, YeltoError::Kind::Failed,
                      "얼굴 인식 모델이 없습니다: /x (libdlib-data 패키지를 설치하세요)");
    EXPECT_FALSE(fs::exists(dir.file("a-가림.png")));

    engines.faces = [](const Picture&) -> std::vector<PixelBox> { throw std::runtime_error("bad frame"); };
    EXPECT_EQ(ImageRedactor::redact({.path = dir.file("a.png")}, engines).boxes, 0);

    expectError([] { BarcodeReader::find(Picture::blank(10, 10), "libZXing-none.so.9"); }, YeltoError::Kind::Failed,
                      "바코드 인식 라이브러리를 읽을 수 없습니다: libZXing-none.so.9 (libzxing2 패키지를 설치하세요)");
}

TEST(ImageRedactor, ErrorsOfTheImage) {
    test::TempDir dir;
    const std::string text = dir.write("notes.png", "not a picture");
    expectError([&] { ImageRedactor::redact({.path = dir.file("none.png")}, Fakes{}.engines()); },
                      YeltoError::Kind::NotFound, "파일이 없습니다: " + dir.file("none.png"));
    expectError([&] { ImageRedactor::redact({.path = text}, Fakes{}.engines()); }, YeltoError::Kind::Failed,
                      "이미지로 읽을 수 없는 파일입니다: " + text);
}

// Codes made by qrencode are found by zxing, covered, and no longer read.
TEST(ImageRedactor, QrCodesFromQrencodeAreCovered) {
    if (!fs::exists("/usr/bin/qrencode")) GTEST_SKIP() << "qrencode is not installed";
    test::TempDir dir;
    const auto made = test::runProcess({"/usr/bin/qrencode", "-s", "6", "-m", "4", "-o", dir.file("qr.png"), "https://example.com/a?b=1"});
    ASSERT_EQ(made.status, 0) << made.err;
    const Picture qr = ImageSource::load(dir.file("qr.png"));
    const auto codes = BarcodeReader::find(qr);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].format, "QRCode");
    EXPECT_EQ(codes[0].text, "https://example.com/a?b=1");
    // The code's modules start after the four-module quiet zone.
    EXPECT_NEAR(codes[0].box.x, 24, 1);
    EXPECT_NEAR(codes[0].box.y, 24, 1);
    EXPECT_NEAR(codes[0].box.x + codes[0].box.width, qr.width - 24, 1);

    Engines engines;
    engines.recognize = [](const Picture&, std::string_view) { return std::vector<OCRLine>{}; };
    const auto result = ImageRedactor::redact({.path = dir.file("qr.png"), .faces = false}, engines);
    EXPECT_EQ(result.kinds, (std::map<std::string, std::int64_t>{{"code", 1}}));
    const Picture out = ImageSource::load(result.output);
    EXPECT_TRUE(BarcodeReader::find(out).empty());
    int dark = 0;
    for (int y = 0; y < qr.height; ++y)
        for (int x = 0; x < qr.width; ++x)
            if (qr.pixels[qr.rowBytes() * y + static_cast<std::size_t>(x) * qr.channels] < 128 && !filled(out, x, y)) ++dark;
    EXPECT_EQ(dark, 0) << "dark modules left visible; box " << codes[0].box.x << "," << codes[0].box.y << " "
                       << codes[0].box.width << "x" << codes[0].box.height << " in " << qr.width;
}

// Other symbologies, drawn by zxing's own writer into a larger page: each is found where it is,
// and no longer read once its box is painted.
TEST(BarcodeReader, FindsEverySymbologyWhereItIs) {
    const std::pair<ZXing::BarcodeFormat, const char*> cases[] = {
        {ZXing::BarcodeFormat::Code128, "YELTO-2024-0001"}, {ZXing::BarcodeFormat::EAN13, "4006381333931"},
        {ZXing::BarcodeFormat::DataMatrix, "invoice 42"},   {ZXing::BarcodeFormat::PDF417, "account 110-222-333"},
        {ZXing::BarcodeFormat::Aztec, "ticket 7"},
    };
    for (const auto& [format, text] : cases) {
        SCOPED_TRACE(ZXing::ToString(format));
        const bool linear = format == ZXing::BarcodeFormat::Code128 || format == ZXing::BarcodeFormat::EAN13;
        const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(format).setMargin(0).encode(std::string(text), 240, linear ? 80 : 240);
        const auto matrix = ZXing::ToMatrix<std::uint8_t>(bits);
        Picture page = Picture::blank(500, 400);
        for (int y = 0; y < matrix.height(); ++y)
            for (int x = 0; x < matrix.width(); ++x)
                page.pixels[static_cast<std::size_t>(y + 100) * 500 + static_cast<std::size_t>(x + 120)] = matrix.data()[y * matrix.width() + x];
        const auto codes = BarcodeReader::find(page);
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].format, ZXing::ToString(format));
        EXPECT_EQ(codes[0].text, text);
        // Inside the drawn area, and over most of its width.
        EXPECT_GE(codes[0].box.x, 119);
        EXPECT_GE(codes[0].box.y, 99);
        EXPECT_LE(codes[0].box.x + codes[0].box.width, 121 + matrix.width());
        EXPECT_LE(codes[0].box.y + codes[0].box.height, 101 + matrix.height());
        EXPECT_GT(codes[0].box.width, matrix.width() * 0.7);
        const BarcodeReader::Box& b = codes[0].box;
        EXPECT_TRUE(BarcodeReader::find(ImageRedactor::paint(page, {{b.x, b.y, b.width, b.height, "code", ""}})).empty());
    }
}

// dlib's annotated example photos: every annotated face lies under the fill.
TEST(ImageRedactor, AnnotatedExampleFacesAreCovered) {
    const auto photos = test::annotatedFaces();
    if (photos.empty() || !fs::exists(FaceDetector::Models{}.landmarks))
        GTEST_SKIP() << "dlib's example faces or models are not installed (libdlib-dev, libdlib-data)";
    test::TempDir dir;
    Engines engines;
    engines.recognize = [](const Picture&, std::string_view) { return std::vector<OCRLine>{}; };
    int faces = 0, covered = 0;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const std::string output = dir.file(std::to_string(i) + ".png");
        const auto result = ImageRedactor::redact({.path = photos[i].file, .output = output, .codes = false}, engines);
        EXPECT_EQ(result.kinds.count("code"), 0u);
        const Picture out = ImageSource::load(output);
        for (const auto& box : photos[i].boxes) {
            ++faces;
            // The middle of the annotated box (eyes, nose, mouth).
            int inside = 0, all = 0;
            for (int y = static_cast<int>(box.y + box.height * 0.25); y < box.y + box.height * 0.75; ++y)
                for (int x = static_cast<int>(box.x + box.width * 0.25); x < box.x + box.width * 0.75; ++x) {
                    if (x < 0 || y < 0 || x >= out.width || y >= out.height) continue;
                    ++all;
                    inside += filled(out, x, y) ? 1 : 0;
                }
            if (all > 0 && inside * 10 >= all * 9) ++covered;
            else ADD_FAILURE() << photos[i].file << " " << box.x << "," << box.y << ": " << inside << "/" << all;
        }
    }
    EXPECT_GT(faces, 0);
    EXPECT_EQ(covered, faces);
}

// A photo of one face pasted small into a large picture: the face's own pixels are covered
// whatever the picture's size, as they are when the photo stands alone.
TEST(ImageRedactor, SmallFaceInALargePictureIsCovered) {
    if (test::annotatedFaces().empty() || !fs::exists(FaceDetector::Models{}.landmarks))
        GTEST_SKIP() << "dlib's example faces or models are not installed (libdlib-dev, libdlib-data)";
    struct Case {
        const char* why;
        const char* photo;          // one of dlib's example photos
        double x, y, side;          // its annotated face
        double around;              // the square kept around the face, in face sides, becomes 300 px
        int width = 0, height = 0;  // the canvas the photo lies on, at (30, height - 400) unless given; 0: none
        int size = 300, atX = -1, atY = -1;  // the photo's side and place on the canvas
    };
    const Case cases[] = {
        {"the photo alone", "2009_004587.jpg", 154, 46, 75, 3.4},
        {"on a small canvas", "2009_004587.jpg", 154, 46, 75, 3.4, 512, 512},
        // These faces were missed on the large canvases; the first drew a profile box beside it.
        {"66 px on 1300 px", "2008_002079.jpg", 346, 138, 37, 4.5, 1300, 1050},
        {"66 px on 1300 px, another", "2008_002079.jpg", 122, 134, 37, 4.5, 1300, 1050},
        {"88 px on 2400 px", "2009_004587.jpg", 266, 280, 63, 3.4, 2400, 1938},
        // A 360-px photo at the right of a page, and 300-px ones whose detector box left the
        // forehead and chin bare.
        {"360 px photo at (900, 120) of 1500 px", "2009_004587.jpg", 154, 46, 75, 3.4, 1500, 1100, 360, 900, 120},
        {"360 px photo at (900, 120), another", "2008_002506.jpg", 224, 95, 91, 3.4, 1500, 1100, 360, 900, 120},
        {"300 px on 1300 px, whole face", "2008_001009.jpg", 149, 89, 64, 3.4, 1300, 1050},
        {"300 px on 1300 px, a group", "2007_007763.jpg", 92, 195, 40, 4.5, 1300, 1050},
    };
    test::TempDir dir;
    Engines engines;
    engines.recognize = [](const Picture&, std::string_view) { return std::vector<OCRLine>{}; };
    for (const Case& c : cases) {
        const std::string source = test::kDlibFaces + "/" + c.photo;
        const Picture original = ImageSource::load(source);
        const int region = static_cast<int>(c.side * c.around);
        const int left = std::clamp(static_cast<int>(c.x + c.side / 2 - region / 2.0), 0, original.width - region);
        const int top = std::clamp(static_cast<int>(c.y + c.side / 2 - region / 2.5), 0, original.height - region);
        JSONValue recipe = JSONValue::object({{"source", source}, {"width", c.size}, {"height", c.size},
                                              {"region", JSONValue::array({left, top, left + region, top + region})}});
        const int atX = c.width > 0 ? (c.atX >= 0 ? c.atX : 30) : 0, atY = c.width > 0 ? (c.atY >= 0 ? c.atY : c.height - 400) : 0;
        if (c.width > 0) recipe["canvas"] = JSONValue::array({c.width, c.height, atX, atY});
        const std::string input = dir.file(std::string(c.why) + ".png"), output = dir.file(std::string(c.why) + "-out.png");
        test::writePhoto(input, recipe);
        const auto result = ImageRedactor::redact({.path = input, .output = output, .codes = false}, engines);
        const double scale = static_cast<double>(c.size) / region;
        const double x0 = atX + (c.x - left) * scale, y0 = atY + (c.y - top) * scale, side = c.side * scale;
        const Picture out = ImageSource::load(output);
        // The whole annotated face, brows to chin and cheek to cheek, lies under the fill.
        int inside = 0, all = 0;
        for (int y = static_cast<int>(y0); y < y0 + side; ++y)
            for (int x = static_cast<int>(x0); x < x0 + side; ++x, ++all) inside += filled(out, x, y) ? 1 : 0;
        EXPECT_GE(inside * 100, all * 98) << c.why << ": face at " << x0 << "," << y0 << " side " << side << ", " << inside
                                          << "/" << all << " covered";
        EXPECT_GE(result.kinds.count("face"), 1u) << c.why;
    }
}

// A page in a proportional font, read by the real recogniser: no ink of a value's first
// character is left beside its box (the share of the line's characters put the boxes to the right).
TEST(ImageRedactor, ValuesOnAProportionalPageAreCoveredFromTheirFirstCharacter) {
    test::TempDir dir;
    const std::vector<test::TextLine> lines = {
        {.text = "이메일: jiwoo.park@example.co.kr", .x = 30, .y = 30, .size = 20},
        {.text = "대표전화 +82 2-3149-5000", .x = 30, .y = 80, .size = 20},
        {.text = "팩스 02-3149-5001", .x = 30, .y = 130, .size = 20},
        {.text = "주민등록번호: 900101-1234568", .x = 30, .y = 180, .size = 20},
    };
    std::vector<test::Measured> firsts = {
        {0, "jiwoo"}, {1, "+82"}, {2, "02-"}, {3, "900101"}};
    test::renderText(dir.file("page.png"), 520, 240, lines, {}, &firsts);
    const auto result =
        ImageRedactor::redact({.path = dir.file("page.png"), .output = dir.file("out.png"), .faces = false, .codes = false});
    const Picture page = ImageSource::load(dir.file("page.png"));
    const Picture out = ImageSource::load(dir.file("out.png"));
    for (const test::Measured& m : firsts) {
        int ink = 0, covered = 0;
        for (int y = static_cast<int>(m.y0); y < m.y1; ++y)
            for (int x = static_cast<int>(m.x0); x < m.x1; ++x) {
                const std::uint8_t* p = page.pixels.data() + page.rowBytes() * y + static_cast<std::size_t>(x) * page.channels;
                if (p[0] > 160) continue;  // background
                ++ink;
                covered += filled(out, x, y) ? 1 : 0;
            }
        EXPECT_GT(ink, 10) << m.find;
        EXPECT_EQ(covered, ink) << m.find << " at " << m.x0 << "," << m.y0;
    }
    EXPECT_GE(result.boxes, 4);
}

// A phone stores a portrait sideways with an EXIF Orientation: the face is found where the
// picture shows it, and the redacted copy is written upright with the face covered.
TEST(ImageRedactor, SidewaysPhonePortraitIsCoveredAndWrittenUpright) {
    const std::string source = test::kDlibFaces + "/2009_004587.jpg";  // 400 x 500, a face at (154, 46), 75 px
    if (!fs::exists(source) || !fs::exists(FaceDetector::Models{}.landmarks))
        GTEST_SKIP() << "dlib's example faces or models are not installed (libdlib-dev, libdlib-data)";
    test::TempDir dir;
    Engines engines;
    engines.recognize = [](const Picture&, std::string_view) { return std::vector<OCRLine>{}; };
    for (const int orientation : {6, 8, 3}) {
        const std::string input = dir.file("portrait" + std::to_string(orientation) + ".jpg");
        const std::string output = dir.file("portrait" + std::to_string(orientation) + "-out.png");
        test::writePhoto(input, JSONValue::object({{"source", source}, {"orientation", orientation}}));
        const auto result = ImageRedactor::redact({.path = input, .output = output, .codes = false}, engines);
        EXPECT_GE(result.kinds.count("face"), 1u) << orientation;
        const Picture out = ImageSource::load(output);
        ASSERT_EQ(out.width, 400) << orientation;
        ASSERT_EQ(out.height, 500) << orientation;
        int inside = 0, all = 0;
        for (int y = 46; y < 46 + 75; ++y)
            for (int x = 154; x < 154 + 75; ++x, ++all) inside += filled(out, x, y) ? 1 : 0;
        EXPECT_GE(inside * 100, all * 98) << orientation << ": " << inside << "/" << all;
    }
}

// Every glyph of every value, in a CJK and a Latin proportional face at 20 px, lies under the
// fill: the right edge of a value's last character too, a labelled phone in a receipt's form, a
// record line's name and a card's expiry.
TEST(ImageRedactor, EveryGlyphOfAValueIsCoveredInBothFaces) {
    struct Value {
        const char* line;
        std::vector<std::string> values;
        std::vector<std::string> visible = {};
    };
    const Value values[] = {
        {"대표전화 +82 2-3149-5000", {"+82 2-3149-5000"}},
        {"TEL/FAX : 03-51213881", {"03-51213881"}, {"TEL/FAX"}},
        {"Tel & Fax No : 03-6258 7191", {"03-6258 7191"}, {"Tel & Fax"}},
        {"2. 박준호  010-9174-2260  junho.park@gmail.com", {"박준호", "010-9174-2260", "junho.park@gmail.com"}},
        {"Lee Minji  010-2345-6789", {"Lee Minji", "010-2345-6789"}},
        {"카드 4556-7375-8689-9855 유효 08/29", {"4556-7375-8689-9855", "08/29"}},
    };
    for (const bool latin : {false, true}) {
        test::TempDir dir;
        std::vector<test::TextLine> lines;
        std::vector<test::Measured> measured;
        int y = 30;
        for (std::size_t i = 0; i < std::size(values); ++i, y += 50) {
            // DejaVu Sans holds no Hangul: its page gets the Latin lines only.
            if (latin && std::any_of(values[i].line, values[i].line + std::strlen(values[i].line),
                                     [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; })) {
                y -= 50;
                continue;
            }
            lines.push_back({.text = values[i].line, .x = 30, .y = y, .size = 20, .sans = latin});
            for (const std::string& v : values[i].values) measured.push_back({lines.size() - 1, v, 0, 0, 0, 0, true});
            for (const std::string& v : values[i].visible) measured.push_back({lines.size() - 1, "!" + v, 0, 0, 0, 0, true});
        }
        // Texts marked "!" must stay visible: measure them without the mark.
        std::vector<test::Measured> asks = measured;
        for (test::Measured& m : asks)
            if (m.find.starts_with("!")) m.find.erase(0, 1);
        test::renderText(dir.file("page.png"), 640, y + 20, lines, {}, &asks);
        ImageRedactor::redact({.path = dir.file("page.png"), .output = dir.file("out.png"), .faces = false, .codes = false});
        const Picture page = ImageSource::load(dir.file("page.png"));
        const Picture out = ImageSource::load(dir.file("out.png"));
        for (std::size_t k = 0; k < asks.size(); ++k) {
            const test::Measured& m = asks[k];
            int ink = 0, covered = 0;
            for (int py = static_cast<int>(m.y0); py < m.y1; ++py)
                for (int px = static_cast<int>(m.x0); px < m.x1 + 1; ++px) {
                    const std::uint8_t* p = page.pixels.data() + page.rowBytes() * py + static_cast<std::size_t>(px) * page.channels;
                    if (p[0] > 200) continue;  // background; anti-aliased edges count as ink
                    ++ink;
                    covered += filled(out, px, py) ? 1 : 0;
                }
            const std::string what = std::string(latin ? "DejaVu Sans: " : "Noto Sans CJK: ") + m.find;
            EXPECT_GT(ink, 10) << what;
            if (measured[k].find.starts_with("!")) EXPECT_EQ(covered, 0) << what;
            else EXPECT_EQ(covered, ink) << what << " at " << m.x0 << "," << m.y0 << "-" << m.x1;
        }
    }
}

}  // namespace
}  // namespace yelto
