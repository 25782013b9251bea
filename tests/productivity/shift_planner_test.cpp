#include "productivity/shift_planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/output.h"
#include "core/random.h"
#include "productivity/shift_schedule_tool.h"

namespace yelto {
namespace {

using namespace ShiftPlanner;

std::string usageMessage(auto&& action) {
    try {
        action();
    } catch (const YeltoError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(ShiftPlannerDays, DayAndTimeTexts) {
    EXPECT_EQ(dayNumber("월"), 0);
    EXPECT_EQ(dayNumber("일"), 6);
    EXPECT_EQ(dayNumber("1970-01-01"), 700003);
    EXPECT_EQ(dayNumber("2024-01-01") % 7, 0);
    EXPECT_EQ(dayNumber("2024-02-29") - dayNumber("2024-02-28"), 1);
    EXPECT_EQ(dayNumber("0100-03-01") % 7, 0);  // proleptic Gregorian: 1 March 100 was a Monday
    for (const char* bad : {"월요일", "Mon", "2024-5-1", "2023-02-29", "0000-01-01", "2024-13-01", "2024-04-31",
                            "0001-01-01", "0053-01-01"})
        EXPECT_EQ(usageMessage([&] { dayNumber(bad); }), std::string("날짜를 확인하세요: ") + bad) << bad;

    EXPECT_EQ(interval(0, "22:00", "06:00"), (MinuteRange{1320, 1800}));
    EXPECT_EQ(interval(2, "09:00", "09:00"), (MinuteRange{2 * 1440 + 540, 3 * 1440 + 540}));
    EXPECT_EQ(interval(0, "18:00", "24:00"), (MinuteRange{1080, 1440}));
    for (const char* bad : {"24:00", "9:00", "09:00:00", "12:60", "ab:cd", "0900"})
        EXPECT_EQ(usageMessage([&] { interval(0, bad, "10:00"); }), std::string("시간을 확인하세요: ") + bad) << bad;
}

Report run(const std::string& document, double seconds = 0, std::uint64_t seed = 0) {
    return plan(document, seconds, seed);
}

TEST(ShiftPlannerInput, ChecksInOrder) {
    struct Case {
        std::string document, message;
    };
    const std::string fmt = "staff, shifts, rules 형식을 확인하세요.";
    const std::string people = "직원 이름과 근무 규칙을 확인하세요.";
    const std::string shifts = "근무 날짜·ID·인원을 확인하세요.";
    const auto one = [](const std::string& shift) {
        return R"({"staff":[{"name":"A"}],"shifts":[)" + shift + "]}";
    };
    const std::vector<Case> cases = {
        {"not json", fmt},
        {R"({"staff":[]})", fmt},
        {one(R"({"id":"A","day":"월","start":"09:00","end":"10:00","need":1.5})"), fmt},
        {one(R"({"id":"A","day":"월","start":"09:00","end":"10:00","need":"1"})"), fmt},
        {one(R"({"id":"A","day":"월","start":"09:00","end":"10:00","need":1e30})"), fmt},
        {R"({"staff":[{"name":"A","skills":[1]}],"shifts":[]})", fmt},
        {R"({"staff":[],"shifts":[],"rules":{"maxConsecutiveDays":2.5}})", fmt},
        {R"({"staff":[{"name":"A"},{"name":"A"}],"shifts":[{"id":"","day":"x","start":"x","end":"x","need":0}]})", people},
        {R"({"staff":[{"name":"A","maxHoursWeek":-1}],"shifts":[]})", people},
        {R"({"staff":[],"shifts":[],"rules":{"fairness":-1}})", people},
        {one(R"({"id":"A","day":"월","start":"09:00","end":"10:00","need":0})"), shifts},
        {one(R"({"id":"","day":"월","start":"09:00","end":"10:00","need":1})"), shifts},
        {one(R"({"id":"A","day":"월","start":"09:00","end":"10:00","need":1},{"id":"A","day":"월","start":"11:00","end":"12:00","need":1})"), shifts},
        {one(R"({"id":"A","day":"월","start":"09:00","end":"10:00","need":1},{"id":"B","day":"2024-05-06","start":"11:00","end":"12:00","need":1})"), shifts},
        {one(R"({"id":"A","day":"월","start":"x","end":"10:00","need":9223372036854775000},{"id":"B","day":"화","start":"09:00","end":"10:00","need":9000})"), "시간을 확인하세요: x"},
        {one(R"({"id":"A","day":"화","start":"09:00","end":"10:00","need":9223372036854774784},{"id":"B","day":"화","start":"x","end":"10:00","need":9000})"), shifts},
        {one(R"({"id":"A","day":"2024-02-30","start":"x","end":"10:00","need":1})"), "날짜를 확인하세요: 2024-02-30"},
        {R"({"staff":[{"name":"A","unavailable":[{"day":"수","from":"x","to":"y"},{"day":"bad","from":"x","to":"y"}]}],"shifts":[{"id":"A","day":"월","start":"09:00","end":"10:00","need":1}]})",
         "날짜를 확인하세요: bad"},
        {R"({"staff":[{"name":"A","unavailable":[{"day":"화","from":"x","to":"y"}]}],"shifts":[{"id":"A","day":"월","start":"09:00","end":"10:00","need":1}]})",
         "시간을 확인하세요: x"},
    };
    for (const Case& c : cases) EXPECT_EQ(usageMessage([&] { run(c.document); }), c.message) << c.document;

    // Accepted: the same id on two days, a weight in force of 0.5, blocks never reached.
    EXPECT_NO_THROW(run(one(R"({"id":"A","day":"월","start":"09:00","end":"10:00","need":1},{"id":"A","day":"화","start":"09:00","end":"10:00","need":1})")));
    EXPECT_NO_THROW(run(R"({"staff":[],"shifts":[],"rules":{"fairnessWeight":0.5,"fairness":-1}})"));
    EXPECT_NO_THROW(run(R"({"staff":[{"name":"A","unavailable":[{"day":"bad","from":"x","to":"y"}]}],"shifts":[],"rules":null})"));
    EXPECT_NO_THROW(run(R"({"staff":[{"name":"A","unavailable":[{"day":"월","from":"00:00","to":"24:00"},{"day":"bad","from":"x","to":"y"}]}],"shifts":[{"id":"A","day":"월","start":"09:00","end":"10:00","need":1}]})"));
    EXPECT_EQ(usageMessage([] { plan("{}", -0.5, 0); }), "seconds는 0 이상이어야 합니다.");
}

TEST(ShiftPlannerInput, TooManyPairsAreRefused) {
    std::string staff, shifts;
    for (int i = 0; i < 2001; ++i) staff += std::string(i ? "," : "") + R"({"name":"p)" + std::to_string(i) + "\"}";
    for (int i = 0; i < 2000; ++i)
        shifts += std::string(i ? "," : "") + R"({"id":"s)" + std::to_string(i) + R"(","day":"월","start":"09:00","end":"10:00","need":1})";
    EXPECT_EQ(usageMessage([&] { run("{\"staff\":[" + staff + "],\"shifts\":[" + shifts + "]}"); }),
              "근무 날짜·ID·인원을 확인하세요.");
}

Solver solver(const std::string& document) { return Solver(decode(document)); }

TEST(ShiftPlannerCheck, ReasonsInWalkOrder) {
    const Solver s = solver(R"({"staff":[
        {"name":"A","skills":["rn"],"unavailable":[{"day":"일","from":"22:00","to":"06:00"}]},
        {"name":"B","maxHoursWeek":10}],
      "shifts":[
        {"id":"E","day":"월","start":"05:00","end":"09:00","need":1},
        {"id":"D","day":"월","start":"09:00","end":"17:00","need":1,"skills":["rn"]},
        {"id":"L","day":"월","start":"16:00","end":"20:00","need":1},
        {"id":"T","day":"화","start":"01:00","end":"03:00","need":1},
        {"id":"W","day":"수","start":"09:00","end":"12:00","need":1}]})");
    // Jobs in start order: E 0, D 1, L 2, T 3, W 4.
    EXPECT_EQ(s.check(0, {0}).reason, Reason::unavailable);  // the Sunday block covers Monday 05:00
    EXPECT_EQ(s.check(1, {1}).reason, Reason::skills);
    EXPECT_EQ(s.check(0, {1, 2}).reason, Reason::overlap);
    EXPECT_EQ(s.check(0, {2, 3}).reason, Reason::rest);
    EXPECT_EQ(s.check(1, {2, 4}).reason, Reason::none);
    EXPECT_EQ(s.check(1, {0, 2}).reason, Reason::rest);  // 09:00 to 16:00 is under 11 hours

    // A failed check keeps the sums gathered before the failing step.
    const Solver capped = solver(R"({"staff":[{"name":"B","maxHoursWeek":6}],"rules":{"minRestHours":0},
      "shifts":[{"id":"E","day":"월","start":"05:00","end":"09:00","need":1},
                {"id":"L","day":"월","start":"16:00","end":"20:00","need":1}]})");
    const Check partial = capped.check(0, {0, 1});
    EXPECT_EQ(partial.reason, Reason::weeklyHours);
    EXPECT_EQ(partial.minutes, 240);
    EXPECT_EQ(partial.score.split, 5);  // E and L start on one day with a gap
    EXPECT_EQ(partial.score.hours, 0);
    EXPECT_EQ(partial.score.nights, 0);

    const Solver c = solver(R"({"staff":[{"name":"A"}],"rules":{"maxConsecutiveDays":0},
      "shifts":[{"id":"A","day":"월","start":"09:00","end":"10:00","need":1}]})");
    EXPECT_EQ(c.check(0, {0}).reason, Reason::consecutive);
    for (Reason r : {Reason::skills, Reason::unavailable, Reason::overlap, Reason::rest, Reason::consecutive,
                     Reason::weeklyHours})
        EXPECT_FALSE(reasonText(r).empty());
    EXPECT_EQ(reasonText(Reason::weeklyHours), "주간 시간 초과");
}

TEST(ShiftPlannerCheck, NightsWeekendsSplitsAndWeeks) {
    const Solver s = solver(R"({"staff":[{"name":"A","minHoursWeek":10,
        "prefer":[{"day":"월","shift":"B"},{"day":"금","shift":"F"}],"avoid":[{"day":"금","shift":"F"}]}],
      "rules":{"minRestHours":0},
      "shifts":[
        {"id":"A","day":"2024-01-01","start":"21:00","end":"23:00","need":1},
        {"id":"B","day":"2024-01-08","start":"05:59","end":"10:00","need":1},
        {"id":"C","day":"2024-01-09","start":"06:00","end":"22:00","need":1},
        {"id":"F","day":"2024-01-12","start":"22:00","end":"06:00","need":1},
        {"id":"S","day":"2024-01-14","start":"22:00","end":"06:00","need":1}]})");
    ASSERT_EQ(s.weeks().size(), 3U);  // the Sunday night reaches into a third week
    const Check night = s.check(0, {0});
    EXPECT_EQ(night.score.nights, 1);
    EXPECT_EQ(s.check(0, {2}).score.nights, 0);
    EXPECT_EQ(s.check(0, {1}).score.preferences, -4);  // a weekday choice names a dated Monday
    const Check friday = s.check(0, {3});
    EXPECT_EQ(friday.score.preferences, 2);
    EXPECT_EQ(friday.score.weekends, 1);
    EXPECT_EQ(friday.score.nights, 1);
    const Check sunday = s.check(0, {4});
    EXPECT_EQ(sunday.minutes, 480);
    // 10 missing in the first week, 10 − 2 in the second and 10 − 6 in the third.
    EXPECT_EQ(sunday.score.minimumHours, 10 + 8 + 4);
    EXPECT_EQ(s.check(0, {}).score.minimumHours, 30);
    EXPECT_EQ(s.check(0, {}).score.total(), 30);
    EXPECT_DOUBLE_EQ(s.check(0, {1, 2}).score.hours, (1201.0 / 480) * (1201.0 / 480));
}

TEST(ShiftPlannerDraws, GoldenSequencesFromSeedOne) {
    SeededRandom words(1);
    EXPECT_EQ(words.next(), 0x910A2DEC89025CC1ULL);
    SeededRandom random(1);
    std::vector<std::uint64_t> below;
    for (int i = 0; i < 6; ++i) below.push_back(SeededDraw::below(random, 10));
    EXPECT_EQ(below, (std::vector<std::uint64_t>{5, 7, 9, 4, 4, 7}));
    SeededRandom units(1);
    EXPECT_EQ(SeededDraw::unit(units), 0.3181059528314095);
    EXPECT_EQ(SeededDraw::unit(units), 0.3610388740120357);
    EXPECT_EQ(SeededDraw::unit(units), 0.613639345758809);
    SeededRandom coins(1);
    EXPECT_EQ(SeededDraw::coin(coins), ((0x910A2DEC89025CC1ULL >> 17) & 1) == 0);
}

const char* kWeek = R"({"staff":[
    {"name":"Kim","skills":["rn"],"minHoursWeek":16,"prefer":[{"day":"월","shift":"D"}]},
    {"name":"Lee","skills":["rn"],"avoid":[{"day":"화","shift":"N"}]},
    {"name":"Park","maxHoursWeek":24},
    {"name":"Choi","unavailable":[{"day":"수","from":"00:00","to":"24:00"}]}],
  "shifts":[
    {"id":"D","day":"월","start":"09:00","end":"17:00","need":1,"skills":["rn"]},
    {"id":"N","day":"월","start":"22:00","end":"06:00","need":1},
    {"id":"D","day":"화","start":"09:00","end":"17:00","need":2},
    {"id":"N","day":"화","start":"22:00","end":"06:00","need":1},
    {"id":"D","day":"수","start":"09:00","end":"17:00","need":2,"skills":["rn"]},
    {"id":"D","day":"토","start":"10:00","end":"14:30","need":1}]})";

TEST(ShiftPlannerSolve, SameSeedSameReport) {
    const Report a = run(kWeek, 30, 7), b = run(kWeek, 30, 7);
    EXPECT_EQ(a.csv, b.csv);
    EXPECT_EQ(a.assignments, b.assignments);
    EXPECT_EQ(a.softScore, b.softScore);
    EXPECT_TRUE(a.violations.empty());
}

TEST(ShiftPlannerSolve, GoldenReportForSeedSeven) {
    const Report r = run(kWeek, 30, 7);
    EXPECT_EQ(r.summary, "배정 8건 · 미충원 0명 · 규칙 위반 0건");
    EXPECT_EQ(r.csv,
              "이름,월,화,수,토\n"
              "Kim,D 09:00-17:00,D 09:00-17:00,D 09:00-17:00,\n"
              "Lee,N 22:00-06:00,,D 09:00-17:00,\n"
              "Park,,N 22:00-06:00,,\n"
              "Choi,,D 09:00-17:00,,D 10:00-14:30");
}

// 가 alone may work 월 D (RN) and 화 D; 나 is away all of 화, which the 월 night reaches into.
// Giving the night to 가 fills one seat, 월 D and 화 D fill two.
constexpr std::string_view kCoverage = R"({"staff":[{"name":"가","skills":["RN"]},
    {"name":"나","unavailable":[{"day":"화","from":"00:00","to":"24:00"}]}],
    "shifts":[{"id":"D","day":"월","start":"09:00","end":"18:00","need":1,"skills":["RN"]},
    {"id":"N","day":"월","start":"22:00","end":"06:00","need":2},
    {"id":"D","day":"화","start":"07:00","end":"15:00","need":1}],
    "rules":{"minRestHours":11}})";

TEST(ShiftPlannerSolve, CoverageComesFirstForEverySeed) {
    const std::vector<Assignment> expected = {{"가", "월", "D", "09:00", "18:00"},
                                              {"가", "화", "D", "07:00", "15:00"}};
    for (std::uint64_t seed = 0; seed < 32; ++seed) {
        const Report r = run(std::string(kCoverage), 60, seed);
        EXPECT_EQ(r.assignments, expected) << seed;
        EXPECT_EQ(r.summary, "배정 2건 · 미충원 2명 · 규칙 위반 0건") << seed;
    }
    // As the tool is called.
    const ShiftScheduleTool tool;
    const MCPToolResult result =
        tool.call({{"input", *parseJSON(kCoverage)}, {"seed", JSONValue(1.0)}, {"seconds", JSONValue(5.0)}});
    ASSERT_FALSE(result.isError);
    EXPECT_TRUE(result.content.starts_with("배정 2건 · 미충원 2명 · 규칙 위반 0건\n")) << result.content;
}

// One person: no pairs to swap, yet the night given up for two day shifts.
TEST(ShiftPlannerSolve, OnePersonStillReopensForCoverage) {
    const std::string alone = R"({"staff":[{"name":"가"}],
        "shifts":[{"id":"N","day":"월","start":"22:00","end":"06:00","need":2},
        {"id":"D","day":"월","start":"08:00","end":"16:00","need":1},
        {"id":"D","day":"화","start":"08:00","end":"16:00","need":1}],"rules":{"minRestHours":11}})";
    const Report r = run(alone, 60, 3);
    EXPECT_EQ(r.summary, "배정 2건 · 미충원 2명 · 규칙 위반 0건");
}

// A dated roster of twenty people over two weeks (three shifts a day, a charge nurse on
// Mondays, night skills, blocks, choices, weekly limits), planned through the tool.
TEST(ShiftPlannerSolve, TwentyPeopleTwoWeeksSeedSeven) {
    const std::string path = std::string(YELTO_SOURCE_DIR) + "/tests/productivity/data/roster_20_two_weeks.json";
    const ShiftScheduleTool tool;
    const JSONValue::Object arguments{
        {"input", JSONValue(path)}, {"seconds", JSONValue(30.0)}, {"seed", JSONValue(7.0)}, {"format", JSONValue("json")}};
    const MCPToolResult first = tool.call(arguments), second = tool.call(arguments);
    ASSERT_FALSE(first.isError);
    EXPECT_EQ(first.content, second.content);
    ASSERT_TRUE(first.structured);
    const auto field = [&](std::string_view key) -> const JSONValue& {
        static const JSONValue kMissing;
        const JSONValue* value = first.structured->get(key);
        return value ? *value : kMissing;
    };
    EXPECT_EQ(*field("summary").stringValue(), "배정 97건 · 미충원 1명 · 규칙 위반 0건");
    // Monday the 11th needs three charge nurses: of the three, 윤지호 is away all day.
    EXPECT_EQ(Output::json(field("unfilled")),
              Output::json(*parseJSON(R"([{"count":1,"day":"2024-03-11","reason":"필수 기술 부족, 근무 불가 시간","shift":"D"}])")));
    EXPECT_EQ(
        Output::json(field("soft_score")),
        Output::json(*parseJSON(
            R"({"hours":475,"minimum_hours":50,"nights":164,"preferences":-80,"split":0,"weekends":56})")));
    EXPECT_EQ(*field("hours").get("이지영")->numberValue(), 40);  // 20 a week, under her cap of 24
    EXPECT_EQ(
        *field("csv").stringValue(),
        "이름,2024-03-04,2024-03-05,2024-03-06,2024-03-07,2024-03-08,2024-03-09,2024-03-10,2024-03-11,2024-"
        "03-12,2024-03-13,2024-03-14,2024-03-15,2024-03-16,2024-03-17\n"
        "김민수,D 07:00-15:00,N 23:00-07:00,,,N 23:00-07:00,,,D 07:00-15:00,N 23:00-07:00,,,,,\n"
        "이지영,E 15:00-23:00,,,D 07:00-15:00,,,,,D 07:00-15:00,,D 07:00-15:00,,,E 15:00-23:00\n"
        "박서준,,,D 07:00-15:00,E 15:00-23:00,,,E 15:00-23:00,,E 15:00-23:00,,,,D 07:00-15:00,\n"
        "최유나,N 23:00-07:00,,,N 23:00-07:00,,D 07:00-15:00,,,,E 15:00-23:00,,,D 07:00-15:00,\n"
        "정하늘,,,D 07:00-15:00,,D 07:00-15:00,,,,,,,,E 15:00-23:00,E 15:00-23:00\n"
        "강도윤,,E 15:00-23:00,,D 07:00-15:00,E 15:00-23:00,,,,E 15:00-23:00,,,,,D 07:00-15:00\n"
        "조은서,,,N 23:00-07:00,,,,,N 23:00-07:00,,D 07:00-15:00,N 23:00-07:00,,,D 07:00-15:00\n"
        "윤지호,D 07:00-15:00,,D 07:00-15:00,,N 23:00-07:00,,,,,N 23:00-07:00,,D 07:00-15:00,,N 23:00-07:00\n"
        "장수아,,,E 15:00-23:00,,,D 07:00-15:00,,,D 07:00-15:00,,D 07:00-15:00,,E 15:00-23:00,\n"
        "임태현,,,,,D 07:00-15:00,N 23:00-07:00,,,,N 23:00-07:00,,D 07:00-15:00,N 23:00-07:00,\n"
        "한예린,,D 07:00-15:00,E 15:00-23:00,,,,D 07:00-15:00,,,,,E 15:00-23:00,,\n"
        "오세훈,,,,,,E 15:00-23:00,,E 15:00-23:00,,,E 15:00-23:00,,,D 07:00-15:00\n"
        "서다인,,N 23:00-07:00,,,D 07:00-15:00,,N 23:00-07:00,,N 23:00-07:00,,,,,N 23:00-07:00\n"
        "신우진,,D 07:00-15:00,,E 15:00-23:00,,,D 07:00-15:00,,D 07:00-15:00,,,E 15:00-23:00,,\n"
        "권나래,D 07:00-15:00,,N 23:00-07:00,,,,,D 07:00-15:00,,,N 23:00-07:00,N 23:00-07:00,,\n"
        "황준서,N 23:00-07:00,,,D 07:00-15:00,,N 23:00-07:00,,,,,D 07:00-15:00,N 23:00-07:00,,\n"
        "안채원,,,,,E 15:00-23:00,E 15:00-23:00,E 15:00-23:00,,,D 07:00-15:00,,,,\n"
        "송민재,,D 07:00-15:00,,,,D 07:00-15:00,,E 15:00-23:00,,E 15:00-23:00,,,D 07:00-15:00,\n"
        "류하은,,,,N 23:00-07:00,,,N 23:00-07:00,N 23:00-07:00,,,,D 07:00-15:00,N 23:00-07:00,\n"
        "홍지훈,E 15:00-23:00,E 15:00-23:00,,,,,D 07:00-15:00,,,D 07:00-15:00,E 15:00-23:00,,,");
}

TEST(ShiftPlannerReport, EdgeCases) {
    const Report none = run(R"({"staff":[],"shifts":[{"id":"A","day":"월","start":"09:00","end":"10:00","need":3}]})");
    EXPECT_EQ(none.summary, "배정 0건 · 미충원 3명 · 규칙 위반 0건");
    EXPECT_EQ(none.csv, "이름,월");
    ASSERT_EQ(none.unfilled.size(), 1U);
    EXPECT_EQ(none.unfilled[0], (Vacancy{"월", "A", "인원 부족", 3}));
    EXPECT_TRUE(none.hours.empty());

    const Report empty = run(R"({"staff":[{"name":"A"},{"name":"B"}],"shifts":[]})");
    EXPECT_EQ(empty.summary, "배정 0건 · 미충원 0명 · 규칙 위반 0건");
    EXPECT_EQ(empty.csv, "이름\nA\nB");
    EXPECT_EQ(empty.hours.at("A"), 0);

    const Report two = run(R"({"staff":[{"name":"A"}],"rules":{"minRestHours":0},"shifts":[
        {"id":"A","day":"월","start":"09:00","end":"13:00","need":1},
        {"id":"B","day":"월","start":"13:00","end":"14:30","need":1}]})");
    EXPECT_EQ(two.csv, "이름,월\nA,A 09:00-13:00 / B 13:00-14:30");
    EXPECT_EQ(two.hours.at("A"), 5.5);
    EXPECT_EQ(two.softScore.split, 0);

    // One lacks the skill, the other would pass the weekly cap: both reasons, in staff order.
    const Report joined = run(R"({"staff":[{"name":"A"},{"name":"B","skills":["rn"],"maxHoursWeek":4}],"shifts":[
        {"id":"D","day":"월","start":"09:00","end":"17:00","need":1,"skills":["rn"]}]})");
    ASSERT_EQ(joined.unfilled.size(), 1U);
    EXPECT_EQ(joined.unfilled[0].reason, "필수 기술 부족, 주간 시간 초과");

    const Report full = run(R"({"staff":[{"name":"A"},{"name":"B"}],"shifts":[
        {"id":"D","day":"월","start":"09:00","end":"17:00","need":3}]})");
    EXPECT_EQ(full.unfilled[0], (Vacancy{"월", "D", "인원 부족", 1}));
}

TEST(ShiftPlannerReport, ViolationsOfAGivenAssignment) {
    const Solver s = solver(R"({"staff":[{"name":"A"}],"shifts":[
        {"id":"D","day":"월","start":"09:00","end":"17:00","need":1},
        {"id":"E","day":"월","start":"17:00","end":"18:00","need":1}]})");
    const Report r = s.report({{0, 1}});
    EXPECT_EQ(r.violations, (std::vector<std::string>{"A 휴식 시간 부족"}));
    EXPECT_EQ(r.hours.at("A"), 8);
    const Report over = solver(R"({"staff":[{"name":"A"},{"name":"B"}],"shifts":[
        {"id":"D","day":"월","start":"09:00","end":"17:00","need":1}]})").report({{0}, {0}});
    EXPECT_EQ(over.violations, (std::vector<std::string>{"월 D 인원 초과"}));
}

}  // namespace
}  // namespace yelto
