#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "media/media_redactor.h"
#include "platform/image_source.h"
#include "platform/video_frames.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {
namespace fs = std::filesystem;

template <class F>
void expectError(F&& f, YeltoError::Kind kind, const std::string& text, bool prefix = false) {
    const YeltoError e = test::errorOf(std::forward<F>(f));
    EXPECT_EQ(e.kind(), kind) << e.message();
    if (prefix) EXPECT_TRUE(e.message().starts_with(text)) << e.message();
    else EXPECT_EQ(e.message(), text);
}

TEST(MediaRedactorBoxes, TextBoxesInPixels) {
    struct Case {
        const char* what;
        NormalizedBox line;
        std::string text;
        std::optional<std::pair<std::int64_t, std::int64_t>> range;
        struct {
            double x, y, w, h;
        } expected;  // in a 1000 x 2000 picture
    };
    const std::string twenty(20, 'a');
    const std::vector<Case> cases = {
        // x = 0.1 + 0.1 - 0.012, w = 0.1 + 0.024; top (0.2 - 0.0075) of H, 1.3 times 0.05 high.
        {"range 5..10 of 20", {0.1, 0.2, 0.4, 0.05}, twenty, std::pair<std::int64_t, std::int64_t>{5, 10},
         {188, 385, 124, 130}},
        {"whole line", {0.1, 0.2, 0.4, 0.05}, twenty, std::nullopt, {100, 385, 400, 130}},
        {"left edge held at 0", {0, 0.5, 0.5, 0.1}, std::string(10, 'a'), std::pair<std::int64_t, std::int64_t>{0, 3},
         {0, 970, 210, 260}},
        {"width held at the picture's", {0.2, 0, 1.5, 0.1}, "x", std::nullopt, {200, -30, 1000, 260}},
        // Two UTF-16 units for the emoji, one for each Hangul syllable: n = 4.
        {"UTF-16 units", {0, 0.1, 0.8, 0.1}, "😀전화", std::pair<std::int64_t, std::int64_t>{2, 4},
         {0.28 * 1000, 170, 0.64 * 1000, 260}},
    };
    for (const Case& c : cases) {
        const RedactBox box = MediaRedactor::textBox(c.line, c.text, c.range, 1000, 2000);
        EXPECT_NEAR(box.x, c.expected.x, 1e-6) << c.what;
        EXPECT_NEAR(box.y, c.expected.y, 1e-6) << c.what;
        EXPECT_NEAR(box.w, c.expected.w, 1e-6) << c.what;
        EXPECT_NEAR(box.h, c.expected.h, 1e-6) << c.what;
    }
}

// With the recogniser's words a mark is covered from the first word it touches to the last, not
// by its share of the line's characters.
TEST(MediaRedactorBoxes, WordsPlaceAMark) {
    OCRLine line{"전화: 010-1234-5678 님", 0.9, {0.1, 0.2, 0.4, 0.05}};
    // "전화:" bytes 0..7, the number 8..21, "님" 22..25.
    line.words = {{0, 7, {0.1, 0.2, 0.05, 0.05}}, {8, 21, {0.16, 0.2, 0.3, 0.05}}, {22, 25, {0.47, 0.2, 0.03, 0.05}}};
    struct Case {
        const char* what;
        std::optional<std::pair<std::int64_t, std::int64_t>> range;  // UTF-16 units
        double x, w;
    };
    // A margin of 0.15 of the line's 100 px on each side.
    const Case cases[] = {
        {"the number", std::pair<std::int64_t, std::int64_t>{4, 17}, 160 - 15, 300 + 30},
        {"part of the number: its whole word", std::pair<std::int64_t, std::int64_t>{8, 12}, 160 - 15, 300 + 30},
        {"from the label into the number", std::pair<std::int64_t, std::int64_t>{0, 6}, 100 - 15, 360 + 30},
        {"the whole line", std::nullopt, 100, 400},
    };
    for (const Case& c : cases) {
        const RedactBox box = MediaRedactor::textBox(line, c.range, 1000, 2000);
        EXPECT_NEAR(box.x, c.x, 1e-6) << c.what;
        EXPECT_NEAR(box.w, c.w, 1e-6) << c.what;
        EXPECT_NEAR(box.y, 385, 1e-6) << c.what;
    }
    // No words: the estimate.
    line.words.clear();
    EXPECT_EQ(MediaRedactor::textBox(line, std::pair<std::int64_t, std::int64_t>{4, 17}, 1000, 2000).x,
              MediaRedactor::textBox(line.box, line.text, std::pair<std::int64_t, std::int64_t>{4, 17}, 1000, 2000).x);
}

TEST(MediaRedactorBoxes, LineBottomFromTheLowerLeft) {
    // A line 0.05 high at y = 0.2: its box ends 0.7425 of the height above the bottom edge.
    const RedactBox box = MediaRedactor::textBox({0.1, 0.2, 0.3, 0.05}, "secret", std::nullopt, 640, 480);
    EXPECT_NEAR(480 - (box.y + box.h), 0.7425 * 480, 1e-9);
    EXPECT_NEAR(box.h, 0.065 * 480, 1e-9);
}

TEST(MediaRedactorBoxes, FacesGrowAroundTheirCentre) {
    const RedactBox box = MediaRedactor::faceBox({50, 60, 100, 100});
    EXPECT_DOUBLE_EQ(box.x, 35);
    EXPECT_DOUBLE_EQ(box.y, 45);
    EXPECT_DOUBLE_EQ(box.w, 130);
    EXPECT_DOUBLE_EQ(box.h, 130);
    EXPECT_EQ(box.kind, "face");
}

ImageRedactor::Engines scripted(std::vector<OCRLine> lines, std::vector<ImageRedactor::PixelBox> faces,
                                std::shared_ptr<std::atomic<int>> faceCalls = nullptr) {
    ImageRedactor::Engines engines;
    engines.recognize = [lines](const Picture&, std::string_view source) {
        EXPECT_EQ(source, "redact");
        return lines;
    };
    engines.faces = [faces, faceCalls](const Picture&) {
        if (faceCalls) ++*faceCalls;
        return faces;
    };
    return engines;
}

TEST(MediaRedactorBoxes, MarksThenFaces) {
    const Picture picture = Picture::blank(200, 100);
    const std::vector<OCRLine> lines = {{"Meeting notes", 0.9, {0.1, 0.1, 0.5, 0.1}},
                                        {"전화 010-1234-5678", 0.9, {0.1, 0.5, 0.8, 0.1}},
                                        {"Kim Minsu joined", 0.9, {0.1, 0.7, 0.8, 0.1}}};
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto engines = scripted(lines, {{10, 10, 20, 20}}, calls);
    SecretSpotter spotter(nullptr, {"Kim Minsu"});

    const std::vector<RedactBox> found = MediaRedactor::boxes(picture, spotter, true, engines);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].kind, "phone");
    EXPECT_GT(found[0].x, 0.1 * 200);  // narrowed past "전화 "
    EXPECT_NEAR(found[0].y, (0.5 - 0.015) * 100, 1e-9);
    EXPECT_NEAR(found[1].y, (0.7 - 0.015) * 100, 1e-9);  // the listed name
    EXPECT_EQ(found[2].kind, "face");
    EXPECT_EQ(*calls, 1);

    EXPECT_EQ(MediaRedactor::boxes(picture, spotter, false, engines).size(), 2u);
    EXPECT_EQ(*calls, 1);  // faces off: the detector is not asked
}

TEST(MediaRedactorBoxes, NothingSensitiveLeavesThePicture) {
    Picture picture = Picture::blank(40, 30);
    SecretSpotter spotter(nullptr, {});
    const auto found = MediaRedactor::boxes(picture, spotter, false, scripted({{"hello", 1, {0, 0, 1, 1}}}, {}));
    EXPECT_TRUE(found.empty());
    const Picture same = MediaRedactor::paint(picture, found);
    EXPECT_EQ(same.channels, 1);
    EXPECT_EQ(same.pixels, picture.pixels);
}

TEST(MediaRedactorBoxes, PaintFillsNearBlackAndClips) {
    const Picture picture = Picture::blank(10, 10);
    RedactBox box;
    box.x = -5;
    box.y = 8;
    box.w = 8;
    box.h = 10;  // reaches past two edges
    const Picture out = MediaRedactor::paint(picture, {box});
    ASSERT_EQ(out.channels, 4);
    const auto at = [&](int x, int y) { return out.pixels[out.rowBytes() * y + static_cast<std::size_t>(x) * 4]; };
    EXPECT_EQ(at(0, 9), 20);
    EXPECT_EQ(at(2, 8), 20);
    EXPECT_EQ(at(3, 9), 255);
    EXPECT_EQ(at(0, 7), 255);

    Picture broken;
    broken.width = 10;
    broken.height = 10;
    broken.channels = 3;  // no pixels behind the size
    expectError([&] { MediaRedactor::paint(broken, {box}); }, YeltoError::Kind::Failed,
                          "그림을 가리지 못했습니다.");
}

// The dlib example faces, found by the one detector and covered.
TEST(MediaRedactorBoxes, ExampleFacesAreCovered) {
    const fs::path folder = "/usr/share/doc/libdlib19.1/examples/faces";
    if (!fs::exists(folder / "2008_002506.jpg")) GTEST_SKIP() << "libdlib19.1's example faces are not installed";
    const Picture picture = ImageSource::load((folder / "2008_002506.jpg").string());
    SecretSpotter spotter(nullptr, {});
    ImageRedactor::Engines engines;
    engines.recognize = [](const Picture&, std::string_view) { return std::vector<OCRLine>{}; };
    const std::vector<RedactBox> found = MediaRedactor::boxes(picture, spotter, true, engines);
    ASSERT_GE(found.size(), 3u);
    const Picture out = MediaRedactor::paint(picture, found);
    for (const RedactBox& b : found) {
        EXPECT_EQ(b.kind, "face");
        const int cx = static_cast<int>(b.x + b.w / 2), cy = static_cast<int>(b.y + b.h / 2);
        const std::uint8_t* p = out.pixels.data() + out.rowBytes() * cy + static_cast<std::size_t>(cx) * 4;
        EXPECT_EQ(p[0], 20);
        EXPECT_EQ(p[1], 20);
        EXPECT_EQ(p[2], 20);
    }
}

TEST(MediaRedactorSamples, TimesAndNeighbours) {
    EXPECT_EQ(MediaRedactor::sampleTimes(1.2, 0.5), (std::vector<double>{0, 0.5, 1.0}));
    EXPECT_EQ(MediaRedactor::sampleTimes(0.3, 0.5), (std::vector<double>{0}));
    EXPECT_EQ(MediaRedactor::sampleTimes(0, 0.5), (std::vector<double>{0}));
    EXPECT_TRUE(MediaRedactor::sampleTimes(std::nan(""), 0.5).empty());
    // A running sum: ten steps of 0.1 fall just short of 1.0, so an eleventh sample is taken.
    const std::vector<double> tenths = MediaRedactor::sampleTimes(1.0, 0.1);
    ASSERT_EQ(tenths.size(), 11u);
    EXPECT_LT(tenths.back(), 1.0);
    // The duration comes from the file's header: more than 100000 intervals are refused.
    EXPECT_EQ(MediaRedactor::sampleTimes(50'000, 0.5).size(), 100'001u);
    for (double duration : {50'000.5, 9e12, HUGE_VAL})
        expectError([&] { MediaRedactor::sampleTimes(duration, 0.5); }, YeltoError::Kind::Usage,
                    "sample_every가 너무 작습니다: 확인이 100000번을 넘습니다.");

    const std::vector<double> times = {0, 0.5, 1.0};
    using N = std::pair<std::optional<std::size_t>, std::optional<std::size_t>>;
    EXPECT_EQ(MediaRedactor::neighbours(times, 0.7), (N{1, 2}));
    EXPECT_EQ(MediaRedactor::neighbours(times, 1.1), (N{2, std::nullopt}));
    EXPECT_EQ(MediaRedactor::neighbours(times, 0.5), (N{1, 1}));
    EXPECT_EQ(MediaRedactor::neighbours(times, -0.1), (N{std::nullopt, 0}));
    EXPECT_EQ(MediaRedactor::neighbours({}, 0.3), (N{std::nullopt, std::nullopt}));
}

class MediaRedactorVideo : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    }

    // A white clip at 10 frames a second, with a tone when asked.
    std::string makeClip(const std::string& name, int width, int height, double seconds, bool audio = false,
                         int rotate = 0) {
        const std::string out = dir.file(name);
        // The colour source makes 4:2:0 and so even sides: odd ones are cut from RGB, kept by PNG frames.
        const std::string size = std::to_string(width + 1) + "x" + std::to_string(height + 1);
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "color=white:s=" + size + ":r=10:d=" + std::to_string(seconds)};
        if (audio) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=d=" + std::to_string(seconds)});
        argv.insert(argv.end(), {"-vf", "format=rgb24,crop=" + std::to_string(width) + ":" + std::to_string(height) + ":0:0",
                                 "-c:v", "png", "-shortest"});
        const std::string plain = rotate ? dir.file("plain-" + name) : out;
        argv.push_back(plain);
        const auto made = test::runProcess(argv);
        EXPECT_EQ(made.status, 0) << made.err;
        if (rotate) {
            const auto turned = test::runProcess({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-i", plain, "-c", "copy",
                                                  "-metadata:s:v:0", "rotate=" + std::to_string(rotate), out});
            EXPECT_EQ(turned.status, 0) << turned.err;
        }
        return out;
    }

    // The frames of a movie as stored.
    static std::vector<BGRAFrame> frames(const std::string& path) {
        VideoDecoder decoder(path);
        std::vector<BGRAFrame> out;
        while (auto f = decoder.next()) out.push_back(std::move(*f));
        return out;
    }

    static int blue(const BGRAFrame& f, int x, int y) { return f.pixels[(static_cast<std::size_t>(y) * f.width + x) * 4]; }

    test::TempDir dir;
};

// Each sample finds a phone number in its own third of the picture, so a frame shows which
// samples covered it.
ImageRedactor::Engines thirdPerSample(std::shared_ptr<std::atomic<int>> calls) {
    ImageRedactor::Engines engines;
    engines.recognize = [calls](const Picture&, std::string_view) {
        const int k = (*calls)++;
        return std::vector<OCRLine>{{"010-1234-5678", 0.9, {k / 3.0 + 0.05, 0.4, 0.2, 0.2}}};
    };
    engines.faces = [](const Picture&) { return std::vector<ImageRedactor::PixelBox>{}; };
    return engines;
}

TEST_F(MediaRedactorVideo, FramesCarryTheBoxesOfTheSamplesAround) {
    const std::string clip = makeClip("clip.mov", 300, 100, 1.2, true);
    const std::string out = dir.file("clip.redacted.mov");
    auto calls = std::make_shared<std::atomic<int>>(0);
    SecretSpotter spotter(nullptr, {});
    const auto result = MediaRedactor::redactVideo(clip, out, spotter, true, 0.5, thirdPerSample(calls));
    EXPECT_EQ(result.samples, 3);
    EXPECT_EQ(*calls, 3);
    EXPECT_EQ(result.frames, 12);

    VideoDecoder check(out);
    EXPECT_TRUE(check.info().hasVideo);
    EXPECT_EQ(check.info().width, 300);
    const std::vector<BGRAFrame> written = frames(out);
    ASSERT_EQ(written.size(), 12u);
    const auto dark = [&](const BGRAFrame& f, int third) { return blue(f, third * 100 + 35, 50) < 60; };
    for (const BGRAFrame& f : written) {
        const int tenth = static_cast<int>(std::lround(f.time * 10));
        // A frame at a sample's own time has that sample's boxes only.
        const bool expected[3] = {tenth <= 4, tenth >= 1 && tenth <= 9, tenth >= 6};
        for (int third = 0; third < 3; ++third) EXPECT_EQ(dark(f, third), expected[third]) << f.time << " " << third;
        EXPECT_GT(blue(f, 150, 5), 200);  // outside every box
    }

    // The copy holds video only.
    const auto probe = test::runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name",
                                         "-of", "csv=p=0", out});
    EXPECT_EQ(probe.out, "h264,video\n");
}

TEST_F(MediaRedactorVideo, OddSidesArePaddedAndTheRotationKept) {
    const std::string clip = makeClip("odd.mov", 161, 91, 0.3, false, 90);
    const std::string out = dir.file("odd.redacted.mov");
    dir.write("odd.redacted.mov", "an older file");
    auto calls = std::make_shared<std::atomic<int>>(0);
    SecretSpotter spotter(nullptr, {});
    const auto result = MediaRedactor::redactVideo(clip, out, spotter, false, 0.5, thirdPerSample(calls));
    EXPECT_EQ(result.samples, 1);  // shorter than one interval: once, at 0
    EXPECT_EQ(result.frames, 3);
    VideoDecoder check(out);
    EXPECT_EQ(check.info().width, 162);
    EXPECT_EQ(check.info().height, 92);
    EXPECT_EQ(check.info().rotation, VideoDecoder(clip).info().rotation);
    EXPECT_NE(check.info().rotation, 0);
    EXPECT_EQ(check.info().displayMatrix, VideoDecoder(clip).info().displayMatrix);
    const std::vector<BGRAFrame> written = frames(out);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_LT(blue(written[0], 20, 45), 60);
    EXPECT_GT(blue(written[0], 150, 45), 200);
    EXPECT_GT(blue(written[0], 161, 91), 200);  // the padding repeats the white edge
}

TEST_F(MediaRedactorVideo, RefusalsTouchNothing) {
    const std::string clip = makeClip("clip.mov", 64, 48, 0.5);
    const std::string before = test::readFile(clip);
    SecretSpotter spotter(nullptr, {});
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto engines = thirdPerSample(calls);
    expectError([&] { MediaRedactor::redactVideo(clip, clip, spotter, true, 0.5, engines); },
                          YeltoError::Kind::Usage, "출력 경로가 원본과 같습니다.");
    fs::create_hard_link(clip, dir.file("link.mov"));
    expectError([&] { MediaRedactor::redactVideo(clip, dir.file("link.mov"), spotter, true, 0.5, engines); },
                          YeltoError::Kind::Usage, "출력 경로가 원본과 같습니다.");
    for (double every : std::vector<double>{0.0, -1.0, std::nan(""), HUGE_VAL})
        expectError([&] { MediaRedactor::redactVideo(clip, dir.file("o.mov"), spotter, true, every, engines); },
                              YeltoError::Kind::Usage, "sample_every는 0보다 커야 합니다.");
    EXPECT_EQ(test::readFile(clip), before);
    EXPECT_EQ(*calls, 0);
    EXPECT_FALSE(fs::exists(dir.file("o.mov")));

    const std::string tone = dir.file("tone.m4a");
    ASSERT_EQ(test::runProcess({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", tone}).status, 0);
    expectError([&] { MediaRedactor::redactVideo(tone, dir.file("o.mov"), spotter, true, 0.5, engines); },
                          YeltoError::Kind::Usage, "영상 트랙이 없습니다.");
    expectError([&] { MediaRedactor::redactVideo(clip, dir.file("none/o.mov"), spotter, true, 0.5, engines); },
                          YeltoError::Kind::Failed, "영상을 쓰지 못했습니다: ", true);
}

// A video track none of whose frames decode: nothing was examined, so nothing is written.
TEST_F(MediaRedactorVideo, NoReadableSampleIsARefusal) {
    const std::string clip = makeClip("clip.mov", 64, 48, 0.5);
    std::string bytes = test::readFile(clip);
    const std::string signature = "\x89PNG\r\n\x1a\n";
    int broken = 0;
    for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at), ++broken)
        bytes.replace(at, signature.size(), std::string(signature.size(), '\0'));
    ASSERT_GT(broken, 0);
    dir.write("broken.mov", bytes);
    dir.write("out.mov", "keep");
    SecretSpotter spotter(nullptr, {});
    auto calls = std::make_shared<std::atomic<int>>(0);
    expectError([&] { MediaRedactor::redactVideo(dir.file("broken.mov"), dir.file("out.mov"), spotter, true, 0.5,
                                                 thirdPerSample(calls)); },
                YeltoError::Kind::Failed, "영상을 쓰지 못했습니다: 확인할 프레임을 읽지 못했습니다");
    EXPECT_EQ(*calls, 0);
    EXPECT_EQ(test::readFile(dir.file("out.mov")), "keep");
}

TEST_F(MediaRedactorVideo, ARecogniserFailureEndsTheCallBeforeWriting) {
    const std::string clip = makeClip("clip.mov", 64, 48, 0.5);
    dir.write("out.mov", "keep");
    SecretSpotter spotter(nullptr, {});
    ImageRedactor::Engines engines;
    engines.recognize = [](const Picture&, std::string_view) -> std::vector<OCRLine> {
        throw YeltoError::failed("글자 인식에 실패했습니다: test");
    };
    expectError([&] { MediaRedactor::redactVideo(clip, dir.file("out.mov"), spotter, true, 0.5, engines); },
                          YeltoError::Kind::Failed, "글자 인식에 실패했습니다: test");
    EXPECT_EQ(test::readFile(dir.file("out.mov")), "keep");
}

}  // namespace
}  // namespace yelto
