#include "power/big_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "core/utf8.h"
#include "power/big_data.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "text/regex.h"

namespace yelto {
namespace {

MCPToolResult logsOf(const GPUBackend& backend, const std::string& path, const std::string& question,
                     std::optional<int> maxLines = std::nullopt, bool json = false) {
    JSONValue::Object args = *JSONValue::object({{"path", path}, {"question", question}}).objectValue();
    if (maxLines) args["maxLines"] = *maxLines;
    if (json) args["format"] = "json";
    return BigData::logs(Args(args), backend);
}

TEST(BigLog, SystemTextIsExact) {
    EXPECT_EQ(BigData::kLogSystemText.size(), 182u);
    EXPECT_TRUE(BigData::kLogSystemText.ends_with(R"(견본: {"kind":"사건 이름","related":false})"));
}

TEST(BigLog, ScannersAgreeWithThePatterns) {
    const Regex error("(?i)error|fail|fatal|exception|traceback|panic|assert|undefined|cannot|not found|denied|warn|timeout|오류|실패|경고");
    const Regex variable(
        R"((?i)\b[0-9a-f]{8}(?:-[0-9a-f]{4}){3}-[0-9a-f]{12}\b|\d{2}:\d{2}:\d{2}(?:[.,]\d+)?|0x[0-9a-f]+|\b[0-9a-f]{8,}\b|\d+)");
    const std::vector<std::string> pieces = {"0", "1", "9", "a", "f", "F", "g", "x", "X", "-", ":", ".", ",", " ", "_",
                                             "ERR", "or", "Fail", "warn", "not found", "0x", "12:34:56", "deadbeef",
                                             "12345678-1234-1234-1234-123456789abc", "오류", "가"};
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        const int length = static_cast<int>(random() % 10);
        for (int i = 0; i < length; ++i) line += pieces[random() % pieces.size()];
        ASSERT_EQ(BigData::isErrorLine(line), error.contains(line).value()) << line;
        ASSERT_EQ(BigData::logTemplate(line), variable.replaceAll(RegexSubject(line), "#").value()) << line;
    }
}

TEST(BigLog, EventsWithTheModelDown) {
    const test::TempDir dir;
    dir.write("app.log",
              "disk 3 full error at 10:22:01\nok line\n\nid 12345678-1234-1234-1234-123456789abc FAILED\n"
              "disk 7 full error at 11:00:59.123\n");
    test::ScriptedGPUBackend backend;
    backend.failWhenUserSays("", YeltoError::failed("down"));
    MCPToolResult r = logsOf(backend, dir.file("app.log"), "Disk 문제");
    EXPECT_EQ(r.content,
              "disk # full error at # 2회 1~5행 · disk 3 full error at 10:22:01\n"
              "id # FAILED 1회 4~4행 · id 12345678-1234-1234-1234-123456789abc FAILED");
    const JSONValue& first = r.structured->get("events")->arrayValue()->at(0);
    EXPECT_EQ(*first.get("related"), JSONValue(true));
    EXPECT_EQ(*first.get("first_line"), JSONValue(1));
    EXPECT_EQ(*r.structured->get("events")->arrayValue()->at(1).get("related"), JSONValue(false));

    r = logsOf(backend, dir.file("app.log"), "q", 1);
    EXPECT_EQ(r.content, "disk # full error at # 1회 1~1행 · disk 3 full error at 10:22:01");
    dir.write("quiet.log", "all good\n");
    r = logsOf(backend, dir.file("quiet.log"), "q");
    EXPECT_EQ(r.content, "");
    EXPECT_EQ(*r.structured, JSONValue::object({{"events", JSONValue::array()}}));
    EXPECT_EQ(test::errorOf([&] { logsOf(backend, dir.file("none.log"), "q"); }).kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(test::errorOf([&] { logsOf(backend, dir.file("app.log"), " "); }).message(), "question 필요");
}

TEST(BigLog, ModelNamesAreCheckedAndCallsCapped) {
    const test::TempDir dir;
    {
        std::ofstream out(dir.file("many.log"));
        for (int i = 0; i < 50; ++i) out << "error kind" << std::string(1, static_cast<char>('a' + i % 26)) << (i < 26 ? "" : "z") << "\n";
        out << "error kinda\n";
    }
    test::ScriptedGPUBackend backend;
    backend.replyWhenUserSays("error kinda", {R"({"kind":"디스크 7 부족","related":true})"});
    backend.replyWhenUserSays("error kindb", {R"({"kind":"로그인 실패","related":false})"});
    backend.reply({"no json"});
    const MCPToolResult r = logsOf(backend, dir.file("many.log"), "kindc");
    const auto& events = *r.structured->get("events")->arrayValue();
    ASSERT_EQ(events.size(), 40u);
    EXPECT_EQ(backend.generateLog().size(), 40u);
    EXPECT_EQ(backend.maxConcurrentGenerates(), 1u);
    EXPECT_EQ(*events[0].get("kind"), JSONValue("error kinda"));  // 7 is not in the line
    EXPECT_EQ(*events[0].get("related"), JSONValue(true));
    EXPECT_EQ(*events[1].get("kind"), JSONValue("로그인 실패"));
    EXPECT_EQ(*events[2].get("related"), JSONValue(true));  // keyword fallback
    EXPECT_EQ(*events[3].get("related"), JSONValue(false));
    EXPECT_EQ(backend.generateLog()[0].content("user"), "질문: kindc\n로그 줄:\nerror kinda");
}

TEST(BigLog, LongLinesAreCutBeforeMatching) {
    const test::TempDir dir;
    {
        std::ofstream out(dir.file("long.log"), std::ios::binary);
        out << std::string(BigData::kLogLineBytes, 'x') << " error\n" << std::string(10, 'y') << " error 1\n";
    }
    test::ScriptedGPUBackend backend;
    backend.failWhenUserSays("", YeltoError::failed("down"));
    const MCPToolResult r = logsOf(backend, dir.file("long.log"), "q");
    EXPECT_EQ(r.content, "yyyyyyyyyy error # 1회 2~2행 · yyyyyyyyyy error 1");
}

}  // namespace
}  // namespace yelto
