#include "power/black_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using BlackBox::Line;

// 2024-05-01T12:00:00Z
constexpr double kNoon = 1714564800;

std::optional<double> at(std::string_view iso) { return BlackBox::parse(iso, 0); }

TEST(BlackBoxParse, StampsAsTheReaderTakesThem) {
    EXPECT_EQ(BlackBox::parse("2024-05-01 12:00:00", 0), kNoon);
    EXPECT_EQ(BlackBox::parse("2024-05-01T12:00:00.250+09:00", 0), kNoon - 9 * 3600 + 0.25);
    EXPECT_EQ(BlackBox::parse("2024-05-01T12:00:00+0900", 0), kNoon - 9 * 3600);
    EXPECT_EQ(BlackBox::parse("12:00:00", kNoon - 7200), kNoon);                     // two hours ahead, kept
    EXPECT_EQ(BlackBox::parse("23:30:00", kNoon - 11 * 3600), kNoon - 12.5 * 3600);  // a day back
    EXPECT_EQ(BlackBox::parse("May 1 12:00:00", kNoon), std::nullopt);
    EXPECT_EQ(BlackBox::parse("2024-05-01T12:00:00PST", kNoon), std::nullopt);
    EXPECT_EQ(BlackBox::parse("01-05-2024 12:00:00", kNoon), std::nullopt);
    EXPECT_EQ(BlackBox::parse("", kNoon), std::nullopt);
    EXPECT_EQ(at("2024-05-01T12:00:00Z"), kNoon);
}

TEST(BlackBoxTail, WindowStampsAndCut) {
    test::TempDir dir;
    // Unstamped lines inherit the stamp before them; lines before the first stamp and lines
    // outside the window go; a future stamp is dropped.
    dir.write("a.log",
              "preamble\n2024-05-01 11:50:00 INFO old\n2024-05-01 11:58:00 ERROR disk\n  at frame\n"
              "2024-05-01 12:05:00 INFO future\n");
    auto pairs = BlackBox::tail(dir.file("a.log"), kNoon, 180);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].second,
              (Line{"2024-05-01 11:58:00", dir.file("a.log"), 3, "2024-05-01 11:58:00 ERROR disk", ""}));
    EXPECT_EQ(pairs[1].second.line, 4);
    EXPECT_EQ(pairs[1].second.at, "2024-05-01 11:58:00");
    EXPECT_EQ(pairs[1].first, kNoon - 120);

    // Without stamps: the non-empty lines among the last 301 pieces, at most 300, at now.
    {
        std::ofstream out(dir.file("plain.log"));
        for (int i = 1; i <= 400; ++i) out << "line " << i << "\n";
    }
    pairs = BlackBox::tail(dir.file("plain.log"), kNoon, 180);
    ASSERT_EQ(pairs.size(), 300u);
    EXPECT_EQ(pairs.front().second.line, 101);
    EXPECT_EQ(pairs.front().first, kNoon);
    EXPECT_EQ(pairs.front().second.at, "");

    // Exactly 2 MiB is read whole, one byte more skips the cut first piece.
    std::string body = "first\n";
    body += std::string(BlackBox::kTailBytes - body.size() - 1, 'x') + "\n";
    dir.write("exact.log", body);
    EXPECT_EQ(BlackBox::tail(dir.file("exact.log"), kNoon, 180).front().second.original, "first");
    dir.write("over.log", "0" + body);
    EXPECT_EQ(BlackBox::tail(dir.file("over.log"), kNoon, 180).front().second.line, 2);

    // Lines are cut to 1,500 characters and masked.
    dir.write("long.log", std::string(1600, 'a') + " password=hunter2\n" + "token: abc user@example.com\n");
    pairs = BlackBox::tail(dir.file("long.log"), kNoon, 180);
    EXPECT_EQ(pairs[0].second.original, std::string(1500, 'a'));
    EXPECT_EQ(pairs[1].second.original, "[가림] [가림]");

    EXPECT_THROW(BlackBox::tail(dir.file("missing.log"), kNoon, 180), YeltoError);
}

std::vector<Line> linesOf(std::initializer_list<std::pair<std::string, std::string>> sourceAndText) {
    std::vector<Line> out;
    std::int64_t n = 0;
    for (const auto& [source, text] : sourceAndText) out.push_back(Line{"", source, ++n, text, ""});
    return out;
}

TEST(BlackBoxClassify, ErrorsAndExclusions) {
    struct Case {
        std::vector<Line> lines;
        std::vector<std::size_t> errors;
        std::set<std::size_t> excluded;
    };
    const Case cases[] = {
        {linesOf({{"a", "12:00:00 WARN db timeout"}, {"a", "12:00:05 INFO db reconnected ok"}}), {}, {0}},
        // The same recovery in another file, or with another first word, excuses nothing.
        {linesOf({{"a", "WARN db timeout"}, {"b", "INFO db reconnected ok"}}), {0}, {}},
        {linesOf({{"a", "WARN db timeout"}, {"a", "INFO cache recovered"}}), {0}, {}},
        {linesOf({{"a", "WARN request timeout"}}), {0}, {}},
        {linesOf({{"a", "WARN disk usage high"}}), {}, {}},
        {linesOf({{"a", "WARN foo is deprecated"}}), {}, {0}},
        {linesOf({{"a", "WARN retry ok"}}), {}, {0}},
        {linesOf({{"a", "INFO retry after error"}}), {}, {}},
        {linesOf({{"a", "build finished with 0 errors"}}), {}, {}},
        {linesOf({{"a", "ERROR: connection refused, retry succeeded"}, {"a", "ERROR: connection refused"}}),
         {0, 1},
         {}},
    };
    for (const Case& c : cases) {
        const BlackBox::Classified got = BlackBox::classify(c.lines);
        EXPECT_EQ(got.errors, c.errors) << c.lines[0].original;
        EXPECT_EQ(got.excluded, c.excluded) << c.lines[0].original;
    }
    // An error line that is a recovery registers no key word for the warning before it.
    const auto got = BlackBox::classify(
        linesOf({{"a", "WARN connection timeout"}, {"a", "ERROR: connection refused, retry succeeded"}}));
    EXPECT_EQ(got.errors, (std::vector<std::size_t>{0, 1}));
}

struct BlackBoxTool : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<test::ScriptedGPUBackend> model = std::make_shared<test::ScriptedGPUBackend>();
    std::shared_ptr<const MCPTool> tool = BlackBox::tool(model);

    MCPToolResult call(JSONValue::Object args) {
        args.emplace("question", "왜 멈췄나");
        args.emplace("now", "2024-05-01T12:00:00Z");
        return tool->call(args);
    }
    std::vector<std::string> lineNumbers(const JSONValue& lines) {
        std::vector<std::string> out;
        for (const JSONValue& l : *lines.arrayValue())
            out.push_back(*l.get("source")->stringValue() + ":" +
                          std::to_string(static_cast<long long>(*l.get("line")->numberValue())));
        return out;
    }
};

TEST_F(BlackBoxTool, ModelDownAnswersFromTheErrorLines) {
    model->failWhenUserSays("", YeltoError::failed("down"));
    dir.write("app.log",
              "2024-05-01 11:59:00 INFO start\n2024-05-01 11:59:10 ERROR bind: address already in use\n"
              "2024-05-01 11:59:11 FATAL server stopped\n");
    const MCPToolResult result = call({{"logs", JSONValue::array({dir.file("app.log")})}});
    const std::string log = dir.file("app.log");
    EXPECT_EQ(
        result.content,
        "2024-05-01 11:59:10 ERROR bind: address already in use\n2024-05-01 11:59:11 FATAL server stopped\n" +
            log + " 2행 2024-05-01 11:59:10 ERROR bind: address already in use\n" + log +
            " 3행 2024-05-01 11:59:11 FATAL server stopped");
    EXPECT_EQ(lineNumbers(*result.structured->get("evidence_lines")),
              (std::vector<std::string>{log + ":2", log + ":3"}));

    dir.write("quiet.log", "2024-05-01 11:59:00 INFO all good\n");
    const MCPToolResult quiet = call({{"logs", dir.file("quiet.log")}});
    EXPECT_EQ(quiet.content, "원인 미확인");
    EXPECT_EQ(*writeJSON(*quiet.structured),
              R"({"evidence_lines":[],"screens":[],"suspect":"원인 미확인","timeline":[]})");
}

TEST_F(BlackBoxTool, NoLogsStillAsksTheModel) {
    const MCPToolResult result = call({});
    EXPECT_EQ(result.content, "원인 미확인");
    ASSERT_EQ(model->generateLog().size(), 1u);
    EXPECT_EQ(model->generateLog()[0].content("user"), "질문: 왜 멈췄나\n후보 줄(출처 [줄 번호] 원문):\n");
}

TEST_F(BlackBoxTool, RecentErrorsComeFirstAmongThe300Candidates) {
    auto write = [&](int errors, int others) {
        std::ofstream out(dir.file("busy.log"), std::ios::trunc);
        for (int i = 0; i < others; ++i) out << "2024-05-01 11:59:00 INFO ok step " << i << "\n";
        for (int i = 0; i < errors; ++i) out << "2024-05-01 11:59:30 ERROR failed " << i << "\n";
    };
    auto candidateCount = [&](std::string_view needle) {
        const std::string user = model->generateLog().back().content("user");
        std::size_t n = 0;
        for (std::size_t p = user.find(needle); p != std::string::npos; p = user.find(needle, p + 1)) ++n;
        return n;
    };
    model->reply({"{}"});
    write(350, 1000);
    call({{"logs", dir.file("busy.log")}});
    EXPECT_EQ(candidateCount(" ERROR failed "), 300u);
    EXPECT_EQ(candidateCount(" INFO ok step "), 0u);
    EXPECT_EQ(candidateCount("ERROR failed 49\n"), 0u);
    write(10, 1000);
    call({{"logs", dir.file("busy.log")}});
    EXPECT_EQ(candidateCount(" ERROR failed "), 10u);
    EXPECT_EQ(candidateCount(" INFO ok step "), 290u);
    EXPECT_EQ(candidateCount("INFO ok step 709\n"), 0u);
    EXPECT_EQ(candidateCount("INFO ok step 710\n"), 1u);
}

TEST_F(BlackBoxTool, ModelAnswersAreCheckedAgainstTheLines) {
    dir.write("app.log", "2024-05-01 11:59:00 INFO start\n" + std::string(10, '\n') +
                             "2024-05-01 11:59:10 ERROR listen tcp :8080: bind: address already in use\n");
    fs::create_directories(dir.file("other"));
    dir.write("other/db.log", std::string(11, '\n') + "2024-05-01 11:59:20 ERROR connection refused\n");
    const std::string app = dir.file("app.log"), db = dir.file("other/db.log");
    model->reply(
        {R"({"timeline":[{"line":12,"event":"포트 8080 충돌"},{"line":12,"source":"db.log","event":"포트 9090"},
                     {"line":12,"source":"app.log","event":"포트 8080 충돌"},{"line":1,"source":"app.log","event":"시작"},
                     {"line":1,"source":"app.log","event":"시작"},{"line":99},{"line":1.5},"x"],
                     "suspect":"포트 충돌 때문이다","evidenceLines":[12,"12"]})"});
    const MCPToolResult result = call({{"logs", JSONValue::array({app, db})}, {"format", "json"}});
    const JSONValue& timeline = *result.structured->get("timeline");
    EXPECT_EQ(lineNumbers(timeline),
              (std::vector<std::string>{app + ":1", app + ":1", app + ":12", db + ":12"}));
    EXPECT_EQ(*timeline.arrayValue()->at(2).get("event")->stringValue(), "포트 8080 충돌");
    EXPECT_EQ(*timeline.arrayValue()->at(3).get("event")->stringValue(), "");  // 9090 is not in the line
    EXPECT_EQ(lineNumbers(*result.structured->get("evidence_lines")),
              (std::vector<std::string>{app + ":12", db + ":12"}));
    EXPECT_EQ(*result.structured->get("suspect")->stringValue(),
              "포트 충돌 때문이다 (\"listen tcp :8080: bind: address already in use\")");

    // A suspect with a number in no evidence line gives way to the lines themselves.
    model = std::make_shared<test::ScriptedGPUBackend>();
    tool = BlackBox::tool(model);
    model->reply({R"({"suspect":"포트 7070 충돌","evidenceLines":[12]})"});
    EXPECT_EQ(*call({{"logs", JSONValue::array({app, db})}}).structured->get("suspect")->stringValue(),
              "2024-05-01 11:59:10 ERROR listen tcp :8080: bind: address already in use\n"
              "2024-05-01 11:59:20 ERROR connection refused");
}

TEST_F(BlackBoxTool, ScreensAndArguments) {
    model->failWhenUserSays("", YeltoError::failed("down"));
    const MCPToolResult result = call({{"images", JSONValue::array({dir.file("missing.png")})}});
    EXPECT_EQ(result.content, "원인 미확인\n판독 실패");
    EXPECT_EQ(model->seeLog().at(0).maxTokens, 200);
    EXPECT_EQ(model->seeLog().at(0).prompt,
              "오류 대화상자·경고·멈춘 진행 표시의 글 그대로, 없으면 이상 없음");

    const std::pair<std::string, std::string> cases[] = {
        {R"({"question":" "})", "question 필요"},
        {R"({"question":"q","seconds":0})", "seconds는 양의 정수"},
        {R"({"question":"q","seconds":"5"})", "seconds는 숫자여야 합니다."},
        {R"({"question":"q","now":"어제"})", "ISO8601 시각 필요"},
        {R"({"question":"q","now":""})", "ISO8601 시각 필요"},
        {R"({"question":"q","now":5})", "now는 문자열이어야 합니다."},
        {R"({"question":"q","logs":[3]})", "logs는 문자열 배열이어야 합니다."},
    };
    for (const auto& [args, message] : cases)
        EXPECT_EQ(test::callError(*tool, *parseJSON(args)->objectValue()).message(), message) << args;
}

}  // namespace
}  // namespace yelto
