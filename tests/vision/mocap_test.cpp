#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "core/json.h"
#include "vision/mocap_bvh_tool.h"
#include "vision/motion_capture.h"

namespace yelto {
namespace {

MocapFrame frame(double time, std::map<std::string, Vec3, std::less<>> joints) { return {time, std::move(joints)}; }

// A standing pose in metres: every joint of the skeleton, hips 0.1 m either side of the root.
std::map<std::string, Vec3, std::less<>> standing(double dx = 0) {
    return {{"root", {dx, 1.0, 0}},          {"spine", {dx, 1.25, 0}},         {"centerShoulder", {dx, 1.5, 0}},
            {"centerHead", {dx, 1.6, 0}},    {"topHead", {dx, 1.8, 0}},        {"leftShoulder", {dx + 0.2, 1.5, 0}},
            {"leftElbow", {dx + 0.45, 1.5, 0}}, {"leftWrist", {dx + 0.7, 1.5, 0}}, {"rightShoulder", {dx - 0.2, 1.5, 0}},
            {"rightElbow", {dx - 0.45, 1.5, 0}}, {"rightWrist", {dx - 0.7, 1.5, 0}}, {"leftHip", {dx + 0.1, 1.0, 0}},
            {"leftKnee", {dx + 0.1, 0.5, 0}}, {"leftAnkle", {dx + 0.1, 0.05, 0}}, {"rightHip", {dx - 0.1, 1.0, 0}},
            {"rightKnee", {dx - 0.1, 0.5, 0.1}}, {"rightAnkle", {dx - 0.1, 0.05, 0}}};
}

void expectGolden(const std::string& name, const std::string& text) {
    const std::string path = std::string(YELTO_SOURCE_DIR) + "/tests/vision/golden/bvh/" + name + ".bvh";
    if (std::getenv("YELTO_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << text;
    std::ifstream in(path, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str()) << name;
}

TEST(MotionCapture, GoldenBVH) {
    {
        const auto r = MotionCapture::process({frame(0, {{"root", {0, 1, 0}}}), frame(0.5, {{"root", {0.1, 1, 0}}})});
        expectGolden("root_only", r.bvh);
    }
    {
        auto second = standing(0.02);
        second["leftWrist"] = {0.72, 1.6, 0.1};
        const auto r = MotionCapture::process({frame(0, standing()), frame(1.0 / 30, second), frame(2.0 / 30, standing(0.04))});
        EXPECT_EQ(r.joints.size(), 17u);
        expectGolden("all_joints", r.bvh);
    }
    {
        auto pose = standing();
        pose.erase("spine");
        const auto r = MotionCapture::process({frame(0, pose), frame(0.1, pose)});
        EXPECT_EQ(r.joints.size(), 16u);
        EXPECT_EQ(r.bvh.find("centerShoulder"), std::string::npos);
        expectGolden("missing_spine", r.bvh);
    }
    {
        // The spine turns from straight up to straight down: 180° about the perpendicular.
        MocapOptions options;
        options.minCutoff = 1e9;  // a cutoff this high lets every sample through unchanged
        const auto r = MotionCapture::process(
            {frame(0, {{"root", {0, 1, 0}}, {"spine", {0, 1.5, 0}}}), frame(0.1, {{"root", {0, 1, 0}}, {"spine", {0, 0.5, 0}}})},
            options);
        expectGolden("half_turn", r.bvh);
    }
}

TEST(MotionCapture, AlignAndEuler) {
    const auto near = [](const Vec3& a, const Vec3& b) {
        return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9 && std::fabs(a.z - b.z) < 1e-9;
    };
    EXPECT_EQ(Mat3::align({0, 2, 0}, {0, 1, 0}), Mat3::identity());
    EXPECT_EQ(Mat3::identity().eulerZXY(), Vec3(-0.0, 0.0, -0.0));
    EXPECT_TRUE(std::signbit(Mat3::identity().eulerZXY().x));
    // Up onto +x is -90° about z.
    const Mat3 toX = Mat3::align({0, 1, 0}, {3, 0, 0});
    EXPECT_TRUE(near(toX.apply({0, 1, 0}), {1, 0, 0}));
    EXPECT_TRUE(near(toX.eulerZXY(), {-90, 0, 0}));
    // Opposite directions: 180° about h × u, here (1,0,0) × (0,1,0) = z.
    const Mat3 flip = Mat3::align({0, 1, 0}, {0, -1, 0});
    EXPECT_TRUE(near(flip.apply({0, 1, 0}), {0, -1, 0}));
    EXPECT_TRUE(near(flip.apply({1, 0, 0}), {-1, 0, 0}));
    // Pitch forward about x: up onto +z.
    EXPECT_TRUE(near(Mat3::align({0, 1, 0}, {0, 0, 1}).eulerZXY(), {0, 90, 0}));
    EXPECT_TRUE(near(Mat3::rotation({0, 1, 0}, 0.5).eulerZXY(), {0, 0, 0.5 * 57.29577951308232}));
    EXPECT_EQ(Vec3(0, 0, 0).normalized(), Vec3(0, 1, 0));
}

TEST(MotionCapture, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<MocapFrame> frames;
        std::optional<double> fps;
        double expectFps;
        std::int64_t filled;
        std::vector<std::string> joints;
    };
    std::vector<MocapFrame> joint3;
    for (int i = 0; i < 10; ++i) {
        joint3.push_back(frame(i * 0.1, {{"root", {0, 1, 0}}}));
        if (i == 3) joint3.back().joints["spine"] = {0, 1.5, 0};
    }
    std::vector<MocapFrame> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back(frame(i * 0.05, {{"root", {0, 1, 0}}}));
    const Case cases[] = {
        {"unsorted", {frame(0.2, {{"root", {0, 1, 0}}}), frame(0, {{"root", {0, 1, 0}}}), frame(0.1, {{"root", {0, 1, 0}}})}, {}, 10, 0, {"root"}},
        {"equal times", {frame(0, {{"root", {0, 1, 0}}}), frame(0, {{"root", {0, 1, 0}}}), frame(0, {{"root", {0, 1, 0}}})}, {}, 2000000, 0, {"root"}},
        {"one hip",
         {frame(0, {{"leftHip", {0.1, 1, 0}}, {"rightHip", {-0.1, 1, 0}}}), frame(0.1, {{"leftHip", {0.1, 1, 0}}})},
         {}, 10, 2, {"root", "leftHip", "rightHip"}},
        {"joint only in frame 3", joint3, {}, 10, 9, {"root", "spine"}},
        {"eleven frames over 0.5 s", eleven, {}, 20, 0, {"root"}},
        {"fps 29.97", {frame(0, {{"root", {0, 1, 0}}}), frame(1, {{"root", {0, 1, 0}}})}, 29.97, 29.97, 0, {"root"}},
        {"derived 29.996", {frame(0, {{"root", {0, 1, 0}}}), frame(1 / 29.996, {{"root", {0, 1, 0}}})}, {}, 30, 0, {"root"}},
        {"unknown names", {frame(0, {{"root", {0, 1, 0}}, {"nose", {0, 2, 0}}}), frame(1, {{"root", {0, 1, 0}}})}, {}, 1, 0, {"root"}},
    };
    for (const Case& c : cases) {
        MocapOptions options;
        options.fps = c.fps;
        const MocapReport r = MotionCapture::process(c.frames, options);
        EXPECT_EQ(r.fps, c.expectFps) << c.name;
        EXPECT_EQ(r.filledGaps, c.filled) << c.name;
        EXPECT_EQ(r.joints, c.joints) << c.name;
        EXPECT_EQ(r.frames, static_cast<std::int64_t>(c.frames.size())) << c.name;
    }
    MocapOptions fps;
    fps.fps = 29.97;
    EXPECT_NE(MotionCapture::process(cases[5].frames, fps).bvh.find("Frame Time: 0.033367\n"), std::string::npos);
    fps.fps = 0;
    EXPECT_NE(MotionCapture::process(cases[5].frames, fps).bvh.find("Frame Time: 1000000.000000\n"), std::string::npos);

    // The BVH motion lines follow time order: root x 1 at t = 0, 2 at 0.1, 3 at 0.2.
    MocapOptions raw;
    raw.minCutoff = 1e9;
    const auto sorted = MotionCapture::process(
        {frame(0.2, {{"root", {0.03, 0, 0}}}), frame(0, {{"root", {0.01, 0, 0}}}), frame(0.1, {{"root", {0.02, 0, 0}}})}, raw);
    EXPECT_NE(sorted.bvh.find("1.0000 0.0000 0.0000 -0.0000 0.0000 -0.0000\n2.0000 0.0000 0.0000 -0.0000 0.0000 -0.0000\n3.0000"),
              std::string::npos);
}

TEST(MotionCapture, GapsInTimeAndJitter) {
    std::vector<MocapFrame> frames;
    const double times[] = {0, 0.1, 0.2, 0.3, 0.7, 0.8, 0.9};
    for (double t : times) frames.push_back(frame(t, {{"root", {0, 0, 0}}}));
    frames[2].joints["spine"] = {0, 0, 0};
    frames[5].joints["spine"] = {6, 0, 0};
    EXPECT_EQ(MotionCapture::fillGaps(frames, {"root", "spine"}), 5);
    // Frames 3 and 4 lie at 1/6 and 5/6 of the time between frames 2 and 5.
    EXPECT_DOUBLE_EQ(frames[3].joints["spine"].x, 1);
    EXPECT_DOUBLE_EQ(frames[4].joints["spine"].x, 5);
    EXPECT_DOUBLE_EQ(frames[0].joints["spine"].x, 0);
    EXPECT_DOUBLE_EQ(frames[6].joints["spine"].x, 6);
    std::vector<MocapFrame> zigzag = {frame(0, {{"root", {0, 0, 0}}}), frame(1, {{"root", {1, 0, 0}}}),
                                      frame(2, {{"root", {0, 0, 0}}})};
    EXPECT_DOUBLE_EQ(MotionCapture::jitter(zigzag, {"root"}), 2);
    EXPECT_DOUBLE_EQ(MotionCapture::jitter({zigzag[0], zigzag[1]}, {"root"}), 0);
    const auto r = MotionCapture::process(zigzag);
    EXPECT_DOUBLE_EQ(r.jitterBefore, 0.02 * 100 / 1);  // metres, not scaled: 2 → stays 2
}

TEST(MotionCapture, Failures) {
    try {
        MotionCapture::process({frame(0, {{"root", {0, 0, 0}}})});
        FAIL();
    } catch (const YeltoError& e) {
        EXPECT_STREQ(e.what(), "프레임이 2개 이상 필요합니다.");
    }
    try {
        MotionCapture::process({frame(0, {{"leftHip", {0, 0, 0}}}), frame(1, {{"spine", {0, 0, 0}}})});
        FAIL();
    } catch (const YeltoError& e) {
        EXPECT_STREQ(e.what(), "root 또는 양쪽 엉덩이 관절이 필요합니다.");
    }
}

TEST(MotionCapture, HugePositions) {
    // Lengths past the square's range stay finite, and so does a direction taken from them.
    EXPECT_EQ((Vec3{1e200, 0, 0}).length(), 1e200);
    EXPECT_EQ((Vec3{3e300, 4e300, 0}).length(), 5e300);
    EXPECT_EQ((Vec3{0, -1e300, 0}).normalized(), (Vec3{0, -1, 0}));
    // A joint standing still near 1e308 does not jitter, though its sums overflow a double.
    std::vector<MocapFrame> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(frame(i * 0.1, {{"root", {0, 1, 0}}, {"leftKnee", {1e308, -1.5e308, 1e308}}}));
    EXPECT_EQ(MotionCapture::jitter(frames, {"root", "leftKnee"}), 0);
    const MocapReport report = MotionCapture::process(frames);
    EXPECT_EQ(report.jitterBefore, 0);
    EXPECT_EQ(report.jitterAfter, 0);
    EXPECT_EQ(report.bvh.find("inf"), std::string::npos);
}

TEST(MocapBVHTool, ValuesTooLargeForTheAnswer) {
    const auto call = [](const std::string& frames) {
        return MocapBVHTool().call({{"frames", *parseJSON(frames)}, {"format", JSONValue("json")}});
    };
    const auto refusal = [&](const std::string& frames) -> std::string {
        try {
            call(frames);
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
            return e.what();
        }
        return "no error";
    };
    // A root position that overflows once scaled, a jitter past the largest double, and
    // times whose span gives a NaN when a gap is filled: each named by its largest value.
    EXPECT_EQ(refusal(R"([{"time":0,"joints":{"root":{"x":1e308,"y":0,"z":0}}},
                          {"time":1,"joints":{"root":{"x":1e308,"y":0,"z":0}}}])"),
              "frames의 값이 너무 커서 계산할 수 없습니다: 1e+308");
    EXPECT_EQ(refusal(R"([{"time":0,"joints":{"root":{"x":0,"y":0,"z":0},"leftKnee":{"x":1.7e308,"y":0,"z":0}}},
                          {"time":1,"joints":{"root":{"x":0,"y":0,"z":0},"leftKnee":{"x":-1.7e308,"y":0,"z":0}}},
                          {"time":2,"joints":{"root":{"x":0,"y":0,"z":0},"leftKnee":{"x":1.7e308,"y":0,"z":0}}}])"),
              "frames의 값이 너무 커서 계산할 수 없습니다: 1.7e+308");
    EXPECT_EQ(refusal(R"([{"time":-1e308,"joints":{"root":{"x":0,"y":0,"z":0},"spine":{"x":0,"y":1,"z":0}}},
                          {"time":1e308,"joints":{"root":{"x":0,"y":0,"z":0}}},
                          {"time":1.5e308,"joints":{"root":{"x":0,"y":0,"z":0},"spine":{"x":0,"y":1,"z":0}}}])"),
              "frames의 값이 너무 커서 계산할 수 없습니다: 1.5e+308");
    // Large values whose answer fits are served.
    const MCPToolResult fine = call(R"([{"time":0,"joints":{"root":{"x":1e300,"y":0,"z":0}}},
                                       {"time":1,"joints":{"root":{"x":1e300,"y":0,"z":0}}}])");
    EXPECT_FALSE(fine.isError);
    EXPECT_NE(fine.content.find("\"jitter_before\": 0"), std::string::npos) << fine.content;
}

TEST(MocapBVHTool, SmoothingMap) {
    EXPECT_EQ(MocapBVHTool::minCutoff(std::nullopt), 1.2);
    EXPECT_EQ(MocapBVHTool::minCutoff(0), 3.0);
    EXPECT_DOUBLE_EQ(MocapBVHTool::minCutoff(0.5), 1.6);
    EXPECT_EQ(MocapBVHTool::minCutoff(-1), 3.0);
    EXPECT_EQ(MocapBVHTool::minCutoff(1), 0.20000000000000018);
    EXPECT_EQ(MocapBVHTool::minCutoff(7), 0.20000000000000018);
    MocapReport report;
    report.frames = 2;
    report.fps = 10;
    report.joints = {"root"};
    report.jitterBefore = 0.02;
    report.jitterAfter = 0.005;
    report.bvh = "A\n\nB\n";
    EXPECT_EQ(MocapBVHTool::result(report, std::nullopt, false).content,
              "프레임 2개(10.0 fps), 관절 1개, 채운 빈칸 0, 떨림 75% 감소\n\nA\nB\n…");
}

}  // namespace
}  // namespace yelto
