#include "media/media_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/random.h"
#include "media/media.h"
#include "platform/image_source.h"
#include "platform/video_frames.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

// A random grid with 128 white cells, so each frame's average hash is its pattern; two seeds
// differ in about 128 bits.
std::string pattern(int seed) {
    std::vector<int> cells(256);
    std::iota(cells.begin(), cells.end(), 0);
    SeededRandom random(static_cast<std::uint64_t>(seed));
    std::shuffle(cells.begin(), cells.end(), random);
    std::string bits(256, '0');
    for (int i = 0; i < 128; ++i) bits[static_cast<std::size_t>(cells[static_cast<std::size_t>(i)])] = '1';
    return bits;
}

std::string hex(const std::string& bits) {
    std::string out;
    for (std::size_t i = 0; i < bits.size(); i += 4) out += "0123456789abcdef"[std::stoi(bits.substr(i, 4), nullptr, 2)];
    return out;
}

// A checkerboard with `swaps` pairs of cells exchanged (one black, one white each), so frame k
// lies 2 x swaps bits from the checkerboard and the mean stays the same.
std::string swapped(int swaps) {
    std::string bits(256, '0');
    for (int i = 0; i < 256; ++i) bits[static_cast<std::size_t>(i)] = ((i + i / 16) % 2) ? '1' : '0';
    for (int k = 0; k < swaps; ++k) {
        const int a = 2 * k;  // even positions along the first rows alternate colours
        std::swap(bits[static_cast<std::size_t>(a)], bits[static_cast<std::size_t>(a + 1)]);
    }
    return bits;
}

class MediaVideo : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    }

    std::string video(const std::string& name, const JSONValue::Array& frames, double hold = 1.0,
                      std::optional<int> rotate = std::nullopt, int width = 320, int height = 240) {
        const std::string out = dir_.file(name);
        JSONValue::Object spec{{"out", out}, {"frames", JSONValue(frames)}, {"hold", hold},
                               {"width", width}, {"height", height}};
        if (rotate) spec.emplace("rotate", *rotate);
        const auto r = test::runProcess(
            {"/usr/bin/python3", std::string(YELTO_SOURCE_DIR) + "/tests/media/make_video.py"},
            *writeJSON(JSONValue(std::move(spec))));
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }
    static JSONValue bits(const std::string& b) { return JSONValue::object({{"bits", hex(b)}}); }
    static JSONValue text(const std::string& t) { return JSONValue::object({{"text", t}}); }
    static JSONValue halves(const std::string& left, const std::string& right) {
        return JSONValue::object({{"left", left}, {"right", right}});
    }

    std::vector<double> times(const std::vector<VideoIndex::Keyframe>& frames) {
        std::vector<double> out;
        for (const auto& f : frames) out.push_back(f.time);
        return out;
    }

    test::TempDir dir_;
};

TEST_F(MediaVideo, KeepsOnlyChangedSamplesBelowTheDuration) {
    JSONValue::Array changing;
    for (int i = 0; i < 10; ++i) changing.push_back(bits(pattern(i + 1)));
    const std::string path = video("changing.mp4", changing);
    const auto frames = Media::keyframes(path, 2, 400, 24, dir_.file("out"));
    EXPECT_EQ(times(frames), (std::vector<double>{0, 2, 4, 6, 8}));
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(*frames[2].image, fs::absolute(dir_.file("out/frame-000040.png")).string());
    EXPECT_TRUE(fs::exists(*frames[4].image));
    EXPECT_EQ(fs::status(dir_.file("out")).permissions() & fs::perms::all, fs::perms::owner_all);

    // The cap stops the sampling while the picture still changes.
    EXPECT_EQ(times(Media::keyframes(path, 1, 3, 24, dir_.file("capped"))), (std::vector<double>{0, 1, 2}));

    // One unchanging screen gives its first frame only.
    const std::string still = video("still.mp4", {bits(pattern(3))}, 20.0);
    EXPECT_EQ(times(Media::keyframes(still, 2, 400, 24, dir_.file("still"))), (std::vector<double>{0}));
}

TEST_F(MediaVideo, DriftIsMeasuredAgainstTheLastKeptFrame) {
    // Each second moves 10 bits further from the first frame; 10 bits stay within the threshold.
    const std::string path = video("drift.mp4", {bits(swapped(0)), bits(swapped(5)), bits(swapped(10)), bits(swapped(15))});
    EXPECT_EQ(Media::distance(hex(swapped(0)), hex(swapped(5))), 10);
    EXPECT_EQ(times(Media::keyframes(path, 1, 400, 12, dir_.file("drift"))), (std::vector<double>{0, 2}));
}

TEST_F(MediaVideo, RecognisesKeptFramesAndTurnsThemUpright) {
    const std::string path = video("turned.mp4", {halves("red", "blue"), halves("black", "white")}, 1.0, 90);
    const auto frames = Media::keyframes(path, 1, 400, 0, dir_.file("turned"));
    ASSERT_EQ(frames.size(), 2u);
    const Picture first = ImageSource::load(*frames[0].image);
    // Stored 320 x 240 and turned a quarter counter-clockwise, as players show it: the right
    // (blue) half on top.
    EXPECT_EQ(first.width, 240);
    EXPECT_EQ(first.height, 320);
    const auto at = [&](int x, int y) { return first.pixels.data() + (static_cast<std::size_t>(y) * first.width + x) * first.channels; };
    EXPECT_GT(at(120, 40)[2], 200);
    EXPECT_GT(at(120, 280)[0], 200);
    EXPECT_EQ(frames[0].text, "");
    VideoDecoder decoder(path);
    EXPECT_EQ(decoder.info().rotation, 270);
}

TEST_F(MediaVideo, KeptFramesCarryTheirTextAsRows) {
    const std::string path = video("talk.mp4", {text("Budget plan\nNext steps"), text("Open questions")}, 1.0);
    const auto frames = Media::keyframes(path, 1, 400, -1, dir_.file("talk"));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].text, "Budget plan\nNext steps");
    EXPECT_EQ(frames[1].text, "Open questions");
}

TEST_F(MediaVideo, AudioOnlyGivesNothingAndMakesNoFolder) {
    const std::string audio = dir_.file("talk.m4a");
    ASSERT_EQ(test::runProcess({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=d=2", audio}).status, 0);
    EXPECT_TRUE(Media::keyframes(audio, 2, 400, 24, dir_.file("none")).empty());
    EXPECT_FALSE(fs::exists(dir_.file("none")));
    EXPECT_TRUE(Media::slides(audio, 2, 80).empty());
    EXPECT_FALSE(VideoDecoder(audio).info().hasVideo);
    EXPECT_NEAR(VideoDecoder(audio).info().duration, 2.0, 0.1);
}

TEST_F(MediaVideo, StepsAreCheckedAndRaisedToATenth) {
    const std::string path = video("short.mp4", {bits(pattern(1)), bits(pattern(2))});
    for (const double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        try {
            Media::keyframes(path, bad, 400, 24, dir_.file("bad"));
            ADD_FAILURE() << bad;
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
            EXPECT_STREQ(e.what(), "every는 0보다 커야 합니다.");
        }
        EXPECT_THROW(Media::slides(path, bad, 80), YeltoError);
    }
    // Every sample kept at a step of 0.05 (taken as 0.1): twenty distinct names.
    const auto frames = Media::keyframes(path, 0.05, 400, -1, dir_.file("tenths"));
    ASSERT_EQ(frames.size(), 20u);
    std::set<std::string> names;
    for (const auto& f : frames) names.insert(fs::path(*f.image).filename().string());
    EXPECT_EQ(names.size(), 20u);
    EXPECT_TRUE(names.count("frame-000007.png"));
    EXPECT_TRUE(names.count("frame-000019.png"));
}

TEST_F(MediaVideo, HostileFilesFailCleanly) {
    const std::string target = video("target.mp4", {bits(pattern(1))});
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:" + target + "\n#EXT-X-ENDLIST\n";
    const std::string whole = test::readFile(target);
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"list.m3u8", playlist},
        {"list.mp4", playlist},
        {"concat.mp4", "ffconcat version 1.0\nfile '" + target + "'\n"},
        {"notes.mp4", "just some words, not a movie at all\n"},
        {"cut.mp4", whole.substr(0, whole.size() / 2)},
        {"head.mp4", whole.substr(0, 64)},
    };
    for (const auto& c : cases) {
        const std::string path = dir_.write(c.name, c.bytes);
        try {
            const auto frames = Media::keyframes(path, 1, 400, 24, dir_.file("hostile"));
            // A file that opens (a cut movie may) gives at most its decodable frames.
            EXPECT_LE(frames.size(), 1u) << c.name;
            EXPECT_TRUE(c.name == "cut.mp4") << c.name << " opened";
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Failed) << c.name;
            EXPECT_EQ(std::string(e.what()), "영상 파일을 열 수 없습니다: " + path) << c.name;
        }
    }
    try {
        Media::keyframes(dir_.file("missing.mp4"), 1, 400, 24, dir_.file("missing"));
        ADD_FAILURE();
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
        EXPECT_EQ(std::string(e.what()), "파일이 없습니다: " + dir_.file("missing.mp4"));
    }
    // The same whitelist holds for bytes in memory.
    EXPECT_FALSE(VideoProbe::probeData(playlist));
    const auto probed = VideoProbe::probeData(whole);
    ASSERT_TRUE(probed);
    EXPECT_TRUE(probed->hasVideo);
    EXPECT_EQ(probed->width, 320);
    EXPECT_NEAR(probed->duration, 1.0, 0.05);
    EXPECT_THROW(VideoDecoder(dir_.path()), YeltoError);
    EXPECT_THROW(VideoDecoder("/dev/zero"), YeltoError);
}

TEST_F(MediaVideo, ExactModeGivesEveryStoredFrameInOrder) {
    // Ten pictures of a tenth of a second each, stored with a rotation the exact mode ignores.
    JSONValue::Array frames;
    for (int i = 0; i < 10; ++i) frames.push_back(i % 2 ? halves("red", "red") : halves("blue", "blue"));
    const std::string path = video("exact.mp4", frames, 0.1, 90);
    VideoDecoder decoder(path);
    std::vector<BGRAFrame> all;
    while (auto f = decoder.next()) all.push_back(std::move(*f));
    ASSERT_EQ(all.size(), 10u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_NEAR(all[i].time, 0.1 * static_cast<double>(i), 1e-6);
        EXPECT_EQ(all[i].width, 320);
        EXPECT_EQ(all[i].height, 240);
        const std::uint8_t* p = all[i].pixels.data() + (120 * 320 + 160) * 4;
        // Blue, green, red, alpha.
        if (i % 2) EXPECT_GT(p[2], 200) << i; else EXPECT_GT(p[0], 200) << i;
        EXPECT_EQ(p[3], 255);
    }
    // The frame on screen at 0.55 s is the sixth (red); an exact request there gives it unrotated.
    FrameRequest exact;
    exact.upright = false;
    const auto at = decoder.frameAt(0.55, exact);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->width, 320);
    EXPECT_GT(at->pixels[(120 * 320 + 160) * 3], 200);
    decoder.rewind();
    ASSERT_TRUE(decoder.next());
}

// A width that is no multiple of 16: the last columns come out as stored, in both modes.
TEST_F(MediaVideo, TheLastColumnsOfANarrowFrameAreKept) {
    const std::string path = video("narrow.mp4", {halves("white", "white")}, 0.3, std::nullopt, 162, 92);
    VideoDecoder decoder(path);
    const auto frame = decoder.next();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 162);
    for (int x = 150; x < 162; ++x) EXPECT_GT(frame->pixels[(45 * 162 + x) * 4], 200) << x;
    FrameRequest exact;
    exact.upright = false;
    const auto picture = decoder.frameAt(0.1, exact);
    ASSERT_TRUE(picture);
    for (int x = 150; x < 162; ++x) EXPECT_GT(picture->pixels[(45 * 162 + x) * 3], 200) << x;
}

TEST_F(MediaVideo, FramesFitTheSquare) {
    const std::string path = video("wide.mp4", {halves("red", "blue")}, 1.0, std::nullopt, 2400, 600);
    VideoDecoder decoder(path);
    FrameRequest request;
    request.maxSide = Media::frameSide;
    const auto frame = decoder.frameAt(0, request);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1920);
    EXPECT_EQ(frame->height, 480);
}

TEST_F(MediaVideo, SlidesAreNewScreensWithText) {
    const std::string path = video(
        "meeting.mp4", {text("Agenda for today"), text("Agenda for today"), halves("white", "white"), text("Budget review")},
        1.0);
    const auto found = Media::slides(path, 1, 80);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].time, 0);
    EXPECT_NE(found[0].text.find("Agenda"), std::string::npos) << found[0].text;
    EXPECT_EQ(found[1].time, 3);
    EXPECT_EQ(Media::slides(path, 1, 1).size(), 1u);
    EXPECT_TRUE(Media::slides(path, 1, 0).empty());
    // A stop asked before the first sample takes none.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(Media::slides(path, 1, 80, stop.get_token()).empty());
}

TEST(MediaScaled, LongerSideFitsAndSmallerPicturesStay) {
    struct Case {
        int width, height, maxSide, wantWidth, wantHeight;
    };
    for (const Case c : {Case{3200, 1800, 1600, 1600, 900}, Case{1600, 900, 1600, 1600, 900}, Case{1, 3200, 1600, 1, 1600},
                         Case{3, 3, 2, 2, 2}}) {
        Picture p = Picture::blank(c.width, c.height);
        p.pixels[0] = 0;
        const Picture s = Media::scaled(p, c.maxSide);
        EXPECT_EQ(s.width, c.wantWidth);
        EXPECT_EQ(s.height, c.wantHeight);
        EXPECT_EQ(s.pixels.size(), static_cast<std::size_t>(c.wantWidth) * c.wantHeight);
    }
    // Area averaging: a 2 x 2 checker of 0 and 255 becomes one mid-grey pixel.
    Picture checker;
    checker.width = checker.height = 2;
    checker.channels = 1;
    checker.pixels = {0, 255, 255, 0};
    EXPECT_EQ(Media::scaled(checker, 1).pixels, (std::vector<std::uint8_t>{128}));
}

}  // namespace
}  // namespace yelto
