#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/device_permission.h"
#include "core/error.h"
#include "media/posture_check_tool.h"
#include "media/posture_sampler.h"
#include "platform/image_source.h"
#include "support/golden_calls.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

constexpr const char* kFace = "/usr/share/doc/libdlib19.1/examples/faces/Tom_Cruise_avp_2014_4.jpg";

bool haveFaceFixtures() {
    return std::filesystem::is_regular_file(kFace) &&
           std::filesystem::is_regular_file(FaceDetector::Models{}.landmarks) &&
           std::filesystem::is_regular_file(FaceDetector::Models{}.profileCascade);
}

#define REQUIRE_FACE_FIXTURES()                                                                          \
    do {                                                                                                 \
        if (!haveFaceFixtures()) GTEST_SKIP() << "libdlib-dev's example faces, libdlib-data or opencv-data is not installed"; \
    } while (0)

// A camera that shows one picture, from the given cycle on.
class StillCamera final : public FrameSource {
public:
    StillCamera(std::shared_ptr<const Picture> picture, int blankReads) : picture_(std::move(picture)), blank_(blankReads) {}
    std::shared_ptr<const Picture> latest() const override {
        if (blank_ > 0) {
            --blank_;
            return nullptr;
        }
        return picture_;
    }

private:
    std::shared_ptr<const Picture> picture_;
    mutable int blank_;
};

// A clock that moves only when slept on.
struct FakeClock {
    double now = 100;
    PostureSampler::Timing timing() {
        return {[this] { return now; }, [this](double seconds) { now += seconds; }};
    }
};

Picture rotated(const Picture& picture, double degrees) {
    Picture out = picture;
    const cv::Mat in(picture.height, picture.width, CV_8UC(picture.channels), const_cast<std::uint8_t*>(picture.pixels.data()));
    cv::Mat turned(picture.height, picture.width, CV_8UC(picture.channels), out.pixels.data());
    // Positive OpenCV angles turn counter-clockwise on screen.
    const cv::Mat m = cv::getRotationMatrix2D({picture.width / 2.0f, picture.height / 2.0f}, -degrees, 1.0);
    cv::warpAffine(in, turned, m, turned.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

TEST(PostureSampler, Openness) {
    using P = FaceDetector::Point;
    struct Case {
        std::vector<P> points;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {{{0, 0}, {1, 0}, {0.5, 0.1}}, std::nullopt},                   // fewer than 4 points
        {{{0.3, 0}, {0.3, 0.1}, {0.3, 0.2}, {0.3, 0.3}}, std::nullopt},  // no width
        {{{0, 0}, {1, 0.2}, {0.5, 0.1}, {0.2, 0.05}}, 0.2 / 0.35},
        {{{0, 0}, {1, 0.35}, {0.5, 0.1}, {0.2, 0.05}}, 1.0},
        {{{0, 0}, {1, 0.9}, {0.5, 0.1}, {0.2, 0.05}}, 1.0},
        {{{0, 0.1}, {1, 0.1}, {0.5, 0.1}, {0.2, 0.1}}, 0.0},  // closed
    };
    for (const Case& c : cases) {
        const auto got = PostureSampler::openness(c.points);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-12);
        }
    }
}

TEST(PostureSampler, MeasuresAFaceAndItsRoll) {
    REQUIRE_FACE_FIXTURES();
    const Picture face = ImageSource::load(kFace);
    const PostureSample upright = PostureSampler::sample(face, 1.5);
    EXPECT_EQ(upright.time, 1.5);
    ASSERT_TRUE(upright.present);
    ASSERT_TRUE(upright.faceWidth && upright.faceY && upright.roll && upright.pitch && upright.eyeOpen);
    EXPECT_GT(*upright.faceWidth, 0.05);
    EXPECT_LT(*upright.faceWidth, 1.0);
    EXPECT_GT(*upright.faceY, 0.0);
    EXPECT_LT(*upright.faceY, 1.0);
    EXPECT_LT(std::fabs(*upright.pitch), 40.0);
    EXPECT_GT(*upright.eyeOpen, 0.3) << "the eyes are open";
    EXPECT_FALSE(upright.shoulderTilt);

    // Turned clockwise on screen, the eye on the picture's right drops.
    const PostureSample turned = PostureSampler::sample(rotated(face, 12), 0);
    ASSERT_TRUE(turned.present && turned.roll);
    EXPECT_NEAR(*turned.roll - *upright.roll, 12.0, 5.0);

    const PostureSample nobody = PostureSampler::sample(Picture::blank(640, 480), 2);
    PostureSample absent;
    absent.time = 2;
    absent.present = false;
    EXPECT_EQ(nobody, absent);
}

// The generic head turned about the camera's x axis (positive: the face turns down) and seen
// one metre away by a 640x480 camera: pitch reads the angle back, with bowing positive.
TEST(PostureSampler, PitchFromThePoseLandmarks) {
    const std::vector<std::array<double, 3>> head = {{0, 0, 0},        {0, 330, 65},     {-225, -170, 135},
                                                     {225, -170, 135}, {-150, 150, 125}, {150, 150, 125}};
    for (const double degrees : {-25.0, -10.0, 0.0, 15.0, 30.0}) {
        const double a = degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
        FaceDetector::Face face;
        for (const auto& [x, y, z] : head) {
            const double cy = c * y - s * z, cz = s * y + c * z + 1000;
            face.pose.push_back({640 * x / cz + 320, 640 * cy / cz + 240});
        }
        const std::optional<double> pitch = FaceDetector::pitch(face, 640, 480);
        ASSERT_TRUE(pitch) << degrees;
        EXPECT_NEAR(*pitch, degrees, 0.5);
    }
    FaceDetector::Face partial;
    partial.pose = {{1, 2}, {3, 4}};
    EXPECT_FALSE(FaceDetector::pitch(partial, 640, 480));
}

// Two rows of two pixels each (a pair shares its chroma), padded to 6 bytes: white and black,
// then two pure reds.
TEST(Camera, YUYVToRGB) {
    const std::uint8_t yuyv[] = {235, 128, 16, 128, 0, 0, 82, 90, 82, 240, 0, 0};
    Picture picture;
    picture.width = 2;
    picture.height = 2;
    picture.channels = 3;
    picture.pixels.resize(12);
    Camera::yuyvToRGB(yuyv, 6, picture);
    const std::vector<std::uint8_t> expected = {255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(picture.pixels[i], expected[i], 3) << i;
}

void allowCamera(const test::TempDir& dir, bool allowed) {
    dir.write("settings.json", std::string("{\"camera\":") + (allowed ? "true" : "false") + "}");
}

TEST(PostureCheckTool, WithoutTheOptInTheCameraIsNeverOpened) {
    test::TempDir dir;
    int opened = 0;
    const auto opener = [&]() -> std::unique_ptr<FrameSource> {
        ++opened;
        throw YeltoError::notFound("카메라가 없습니다.");
    };
    FakeClock clock;
    for (const bool written : {false, true}) {
        if (written) allowCamera(dir, false);
        const PostureCheckTool tool(dir.path(), opener, clock.timing());
        const YeltoError error = test::callError(tool, {});
        EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
        EXPECT_EQ(error.message(), DevicePermission::kCameraRefused);
    }
    EXPECT_EQ(opened, 0);

    allowCamera(dir, true);
    const PostureCheckTool tool(dir.path(), opener, clock.timing());
    const YeltoError missing = test::callError(tool, {{"seconds", JSONValue(5)}});
    EXPECT_EQ(missing.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(missing.message(), "카메라가 없습니다.");
    EXPECT_EQ(opened, 1);
}

TEST(PostureCheckTool, NoCameraOnThisMachine) {
    for (const auto& entry : std::filesystem::directory_iterator("/dev"))
        if (entry.path().filename().string().starts_with("video")) GTEST_SKIP() << "this machine has a camera";
    test::TempDir dir;
    allowCamera(dir, true);
    const PostureCheckTool tool(dir.path());
    const YeltoError error = test::callError(tool, {});
    EXPECT_EQ(error.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(error.message(), "카메라가 없습니다.");
}

TEST(PostureCheckTool, SamplesTheNewestFrameOverTheClampedWindow) {
    REQUIRE_FACE_FIXTURES();
    test::TempDir dir;
    allowCamera(dir, true);
    const auto face = std::make_shared<const Picture>(ImageSource::load(kFace));
    FakeClock clock;
    const PostureCheckTool tool(
        dir.path(), [&] { return std::make_unique<StillCamera>(face, 4); }, clock.timing());
    // 3 s is raised to 5: twenty cycles of 0.25 s after the 0.6 s warm-up, the first four before
    // any frame.
    const MCPToolResult text = tool.call({{"seconds", JSONValue(3)}});
    EXPECT_TRUE(text.content.starts_with("5초 동안 16장, 얼굴 보임 16장\n")) << text.content;
    EXPECT_NEAR(clock.now, 100 + 0.6 + 5, 1e-9);

    const PostureCheckTool nobody(
        dir.path(), [] { return std::make_unique<StillCamera>(nullptr, 1000); }, clock.timing());
    EXPECT_EQ(nobody.call({{"seconds", JSONValue(7.9)}}).content, "7초 동안 0장, 얼굴 보임 0장\n특이 사항 없음");
    const MCPToolResult json = nobody.call({{"format", JSONValue("json")}});
    ASSERT_TRUE(json.structured);
    EXPECT_EQ(*json.structured, parseJSON(R"({"alerts":[],"calibrated":false,"screen_minutes":0})").value());
}

// The tool through the server's line handling, without the opt-in.
TEST(PostureCheckGoldenCalls, File) {
    test::TempDir dir;
    const ToolList tools = {std::make_shared<PostureCheckTool>(dir.path())};
    test::GoldenCalls::run(test::goldenCallsFile("media", "posture_check_calls"), tools);
}

}  // namespace
}  // namespace yelto
