#include <gtest/gtest.h>

#include "core/output.h"
#include "vision/posture_coach.h"
#include "vision/posture_review_tool.h"

namespace yelto {
namespace {

PostureSample face(double t, double width = 0.2, double y = 0.5) {
    PostureSample s;
    s.time = t;
    s.faceWidth = width;
    s.faceY = y;
    return s;
}

PostureSample away(double t) {
    PostureSample s;
    s.time = t;
    s.present = false;
    return s;
}

// Calibrated at t = 0…9 on width 0.2, y 0.5.
PostureCoach calibrated() {
    PostureCoach coach;
    for (int t = 0; t < 10; ++t) EXPECT_TRUE(coach.add(face(t)).empty());
    return coach;
}

std::vector<std::pair<double, std::string>> run(PostureCoach& coach, const std::vector<PostureSample>& samples) {
    std::vector<std::pair<double, std::string>> out;
    for (const auto& s : samples)
        for (const auto& a : coach.add(s)) out.emplace_back(a.time, a.kind);
    return out;
}

TEST(PostureCoach, AlertKindsHoldAndCooldown) {
    struct Case {
        const char* name;
        PostureSample (*sample)(double t);
        std::string kind;
    };
    const Case cases[] = {
        {"too close", [](double t) { return face(t, 0.27); }, "too_close"},
        {"slouch", [](double t) { return face(t, 0.21, 0.6); }, "slouch"},
        {"forward head", [](double t) { return face(t, 0.24, 0.6); }, "forward_head"},
        {"head down", [](double t) { auto s = face(t); s.pitch = 20; return s; }, "head_down"},
        {"head tilt", [](double t) { auto s = face(t); s.roll = -15; return s; }, "head_tilt"},
        {"shoulder tilt", [](double t) { auto s = face(t); s.shoulderTilt = -8; return s; }, "shoulder_tilt"},
    };
    for (const Case& c : cases) {
        PostureCoach coach = calibrated();
        std::vector<PostureSample> samples;
        for (int t = 100; t <= 800; ++t) samples.push_back(c.sample(t));
        EXPECT_EQ(run(coach, samples), (std::vector<std::pair<double, std::string>>{{160, c.kind}, {760, c.kind}})) << c.name;
    }
    // A lapse restarts the hold; the cooldown still counts from the last alert.
    PostureCoach coach = calibrated();
    std::vector<PostureSample> samples;
    for (int t = 100; t <= 1000; ++t) samples.push_back(face(t, t == 300 || t == 740 ? 0.2 : 0.27));
    EXPECT_EQ(run(coach, samples), (std::vector<std::pair<double, std::string>>{{160, "too_close"}, {801, "too_close"}}));
}

TEST(PostureCoach, CalibrationAbsenceBreaksAndBlinks) {
    CoachOptions four;
    four.calibrationSamples = 4;
    PostureCoach small(four);
    for (double w : {0.20, 0.22, 0.30, 0.25}) small.add(face(0, w));
    EXPECT_TRUE(small.status(0, {}).calibrated);
    // Baseline width 0.25: 0.32 is below 0.25 × 1.3, 0.33 is not.
    EXPECT_TRUE(run(small, {face(1, 0.32), face(61, 0.32)}).empty());
    EXPECT_EQ(run(small, {face(62, 0.33), face(122, 0.33)}), (std::vector<std::pair<double, std::string>>{{122, "too_close"}}));

    // Away 15 s keeps the screen period but restarts conditions; 20 s ends it.
    PostureCoach coach = calibrated();
    std::vector<PostureSample> samples;
    for (int t = 10; t < 1000; ++t) samples.push_back(face(t));
    for (int t = 1000; t <= 1015; t += 5) samples.push_back(away(t));
    for (int t = 1016; t < 1300; ++t) samples.push_back(face(t));
    EXPECT_EQ(run(coach, samples), (std::vector<std::pair<double, std::string>>{{1200, "break"}}));
    samples.clear();
    for (int t = 1300; t <= 1320; t += 10) samples.push_back(away(t));
    for (int t = 1321; t <= 2600; ++t) samples.push_back(face(t));
    EXPECT_EQ(run(coach, samples), (std::vector<std::pair<double, std::string>>{{2521, "break"}}));
    EXPECT_EQ(coach.add(face(2601)).size(), 0u);

    // Blinks: 0.5, 0.2, 0.5, 0.2 count two; a first closed reading counts one.
    PostureCoach eyes;
    for (auto [t, open] : std::vector<std::pair<double, double>>{{0, 0.5}, {1, 0.2}, {2, 0.5}, {3, 0.2}}) {
        PostureSample s;
        s.time = t;
        s.eyeOpen = open;
        eyes.add(s);
    }
    EXPECT_FALSE(eyes.status(29, {}).blinksPerMinute.has_value());
    EXPECT_EQ(eyes.status(30, {}).blinksPerMinute, 4.0);
    PostureSample closed;
    closed.eyeOpen = 0.2;
    PostureCoach first;
    first.add(closed);
    EXPECT_EQ(first.status(60, {}).blinksPerMinute, 1.0);
    // No low-blink alert before 60 s of eye readings; then the plain count of the last 60 s.
    PostureSample open;
    open.eyeOpen = 0.9;
    open.time = 59;
    EXPECT_TRUE(eyes.add(open).empty());
    open.time = 60;
    const auto alerts = eyes.add(open);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "눈을 거의 깜빡이지 않았습니다(분당 2회). 몇 번 천천히 깜빡이세요.");
    EXPECT_EQ(PostureCoach().status(100, {}).screenMinutes, 0);
    EXPECT_FALSE(PostureCoach().status(100, {}).calibrated);
}

TEST(PostureCoach, ScreenTimeOfHugeTimesStaysFinite) {
    PostureCoach coach;
    coach.add(face(-1e308));
    coach.add(face(1e308));
    const CoachStatus status = coach.status(1e308, {});
    EXPECT_DOUBLE_EQ(status.screenMinutes, 1e308 / 60 * 2);
    EXPECT_NO_THROW(Output::json(status.toJSON()));
    EXPECT_EQ(PostureReviewTool::summary(status).rfind("화면 앞 3333333333333333", 0), 0u);
}

TEST(PostureReviewTool, Summary) {
    CoachStatus status;
    status.calibrated = true;
    status.screenMinutes = 25.5;
    status.blinksPerMinute = 12.4;
    status.alerts = {{"too_close", "화면에 너무 가깝습니다. 팔 길이만큼 떨어져 앉으세요.", 180},
                     {"break", "20분 동안 쉬지 않았습니다. 20초 동안 6미터 밖을 보세요.", 1200},
                     {"head_tilt", "고개가 한쪽으로 기울었습니다.", 59.9}};
    EXPECT_EQ(PostureReviewTool::summary(status),
              "화면 앞 25분, 분당 깜빡임 12회\n3분: 화면에 너무 가깝습니다. 팔 길이만큼 떨어져 앉으세요.\n"
              "20분: 20분 동안 쉬지 않았습니다. 20초 동안 6미터 밖을 보세요.\n0분: 고개가 한쪽으로 기울었습니다.");
}

}  // namespace
}  // namespace yelto
