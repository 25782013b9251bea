#include <gtest/gtest.h>

#include <fstream>

#include "core/error.h"
#include "core/json.h"
#include "core/output.h"
#include "core/sha256.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "workday/extra_tools.h"
#include "workday/workday_tools.h"

namespace yelto {
namespace {

class BugReportTest : public ::testing::Test {
protected:
    GuardKit kit() const { return GuardKit{backend_, DediZivaroz{.dataDirectory = dir_.path()}}; }
    JSONValue report(JSONValue::Object raw) { return *ExtraTools::bugReport(kit())->call(raw).structured; }
    void replyWith(const std::string& reply) { backend_->reply({reply}); }
    std::string lastMaterial() const {
        const auto log = backend_->generateLog();
        if (log.empty()) return "";
        const std::string user = log.back().content("user");
        return user.substr(user.find("자료:\n") + std::string("자료:\n").size());
    }

    std::shared_ptr<test::ScriptedGPUBackend> backend_ = std::make_shared<test::ScriptedGPUBackend>();
    test::TempDir dir_;
};

std::string lines(int count, const std::map<int, std::string>& special) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        const auto it = special.find(i);
        out += (i > 1 ? "\n" : "") + (it == special.end() ? "step " + std::to_string(i) + " ok" : it->second);
    }
    return out;
}

TEST_F(BugReportTest, GlobalNumbersForTheModelAndLogLinesInEvidence) {
    const JSONValue files = JSONValue::object({{"a.log", lines(10, {})},
                                               {"b.log", lines(5, {{3, "ERROR: NullPointerException in save"}})}});
    replyWith(R"({"title":"save NullPointerException","severity":"error","evidenceLines":[13],"steps":["run"],"expected":"saved","actual":"crashed"})");
    const JSONValue r = report({{"logs", JSONValue::array({"a.log", "b.log"})}, {"files", files}});
    EXPECT_NE(lastMaterial().find("13 ERROR: NullPointerException in save"), std::string::npos) << lastMaterial();
    const JSONValue& evidence = *r.get("evidence");
    ASSERT_EQ(evidence.arrayValue()->size(), 1u);
    EXPECT_EQ(evidence.arrayValue()->at(0),
              JSONValue::object({{"file", "b.log"}, {"line", 3}, {"text", "ERROR: NullPointerException in save"}}));
    EXPECT_NE(r.get("markdown")->stringValue()->find("\nb.log:3 ERROR: NullPointerException in save"), std::string::npos);
    EXPECT_EQ(*r.get("fallback"), false);
    EXPECT_EQ(*r.get("title"), "save NullPointerException");
    EXPECT_EQ(r.get("fingerprint")->stringValue()->size(), 12u);
    EXPECT_EQ(*r.get("fingerprint"), BugReport::fingerprint("ERROR: NullPointerException in save"));
}

TEST_F(BugReportTest, TrailingLineFeedCountsTowardTheNextLogsOffset) {
    const JSONValue files = JSONValue::object({{"a.log", lines(2, {}) + "\n"}, {"b.log", "fatal: boom"}});
    report({{"logs", JSONValue::array({"a.log", "b.log"})}, {"files", files}});
    EXPECT_EQ(lastMaterial(), "4 fatal: boom");
}

TEST_F(BugReportTest, LinesPastTheTwoMebibyteWindowKeepTheirTrueNumbers) {
    // 30,000 lines of 100 bytes (3 MB), the error on the last one.
    std::string text;
    for (int i = 1; i < 30'000; ++i) text += std::string(99, 'x') + "\n";
    text += "panic: index out of range";
    const std::string path = dir_.write("big.log", text);
    const JSONValue r = report({{"logs", path}});
    const JSONValue& evidence = *r.get("evidence");
    ASSERT_EQ(evidence.arrayValue()->size(), 1u);
    EXPECT_EQ(*evidence.arrayValue()->at(0).get("line"), 30'000);
    EXPECT_EQ(lastMaterial(), "29998 " + std::string(99, 'x') + "\n29999 " + std::string(99, 'x') +
                                  "\n30000 panic: index out of range");
    EXPECT_EQ(*r.get("severity"), "crash");

    // The same text given inline counts the same.
    const JSONValue inline_ = report({{"logs", "x"}, {"files", JSONValue::object({{"x", text}})}});
    EXPECT_EQ(*inline_.get("evidence")->arrayValue()->at(0).get("line"), 30'000);
}

std::string utf16le(std::string_view ascii) {
    std::string out;
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
}

// Logs on disk go through the shared decoder: what a Windows shell writes with ">" (UTF-16LE
// with its mark), also past the window, a CP949 log and a UTF-8 one with a mark.
TEST_F(BugReportTest, LogsInOtherEncodingsReadAsText) {
    backend_->failWhenUserSays("", YeltoError::failed("down"));
    std::string big = "\xFF\xFE";
    for (int i = 1; i < 12'000; ++i) big += utf16le(std::string(98, 'x') + "\r\n");
    big += utf16le("panic: index out of range\r\n");
    const struct {
        std::string why;
        std::string bytes;
        std::string text;
        std::int64_t line;
    } cases[] = {
        {"UTF-16LE", "\xFF\xFE" + utf16le("start\r\nERROR: disk full\r\n"), "ERROR: disk full", 2},
        {"UTF-16LE past the window", big, "panic: index out of range", 12'000},
        {"CP949", "start\n\xC0\xFA\xC0\xE5 \xBF\xC0\xB7\xF9: \xB5\xF0\xBD\xBA\xC5\xA9 \xBD\xC7\xC6\xD0\n", "저장 오류: 디스크 실패", 2},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" "error: first line\n", "error: first line", 1},
    };
    for (const auto& c : cases) {
        const std::string path = dir_.write("enc.log", c.bytes);
        const JSONValue r = report({{"logs", path}});
        ASSERT_EQ(r.get("evidence")->arrayValue()->size(), 1u) << c.why << Output::json(r);
        EXPECT_EQ(*r.get("evidence")->arrayValue()->at(0).get("text"), c.text) << c.why;
        EXPECT_EQ(*r.get("evidence")->arrayValue()->at(0).get("line"), c.line) << c.why;
    }
}

TEST_F(BugReportTest, WarnLinesCountAsErrorsAndSetTheDerivedSeverity) {
    const JSONValue r = report({{"logs", "w"}, {"files", JSONValue::object({{"w", "start\nWARN disk nearly full\nend"}})}});
    // Found as an error line, with its context; the material shows the line as it stands.
    EXPECT_EQ(lastMaterial(), "1 start\n2 WARN disk nearly full\n3 end");
    EXPECT_EQ(*r.get("severity"), "warning");
    EXPECT_EQ(*r.get("fallback"), true);
    EXPECT_EQ(r.get("evidence")->arrayValue()->size(), 1u);
}

// Without the model the severity comes from the primary lines; every line the error finder takes
// for a failure word is at least an error (the first two from logpai/loghub Linux/Linux_2k.log).
TEST_F(BugReportTest, DerivedSeverityOfTheFoundLines) {
    backend_->failWhenUserSays("", YeltoError::failed("down"));
    const struct {
        std::string line;
        std::string severity;
    } cases[] = {
        {"Jun 14 15:16:01 combo sshd(pam_unix)[19939]: authentication failure; logname= uid=0 euid=0", "error"},
        {"Jun 15 12:12:34 combo ftpd[23574]: connection from 24.54.76.216 denied by tcp wrappers", "error"},
        {"Traceback (most recent call last):", "error"},
        {"sh: 1: cmake: not found", "error"},
        {"설정 파일 읽기 실패", "error"},
        {"kernel: Out of memory: Kill process 123, oom panic", "crash"},
        {"WARN disk nearly full", "warning"},
        {"all good", "cosmetic"},
    };
    for (const auto& c : cases) {
        const JSONValue r = report({{"logs", "l"}, {"files", JSONValue::object({{"l", "start\n" + c.line}})}});
        EXPECT_EQ(*r.get("severity"), c.severity) << c.line;
    }
}

TEST_F(BugReportTest, EvidenceLinesShapes) {
    const JSONValue files = JSONValue::object({{"l", "ok\nerror: first failure\nok\nerror: second failure"}});
    const struct {
        std::string evidenceLines;  // JSON text, or empty for no member
        std::vector<int> lines;
        bool fallback;
    } cases[] = {
        {"[4]", {4}, false},
        {"[]", {}, false},
        {"[99, 0]", {}, false},
        {"[4, 2, 4, 2.5, \"2\"]", {4, 2}, false},
        {"", {2, 4}, true},
        {"\"4\"", {2, 4}, true},
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<test::ScriptedGPUBackend>();
        std::string reply = R"({"title":"first failure","severity":"error")";
        if (!c.evidenceLines.empty()) reply += R"(,"evidenceLines":)" + c.evidenceLines;
        backend->reply({reply + "}"});
        const JSONValue r = *ExtraTools::bugReport(GuardKit{backend, {}})
                                 ->call({{"logs", "l"}, {"files", files}})
                                 .structured;
        std::vector<int> got;
        for (const JSONValue& e : *r.get("evidence")->arrayValue()) got.push_back(static_cast<int>(*e.get("line")->numberValue()));
        EXPECT_EQ(got, c.lines) << c.evidenceLines;
        EXPECT_EQ(*r.get("fallback"), c.fallback) << c.evidenceLines;
    }
}

TEST_F(BugReportTest, TitleGetsTheCauseWhenItNamesNoneOfItsWords) {
    const JSONValue files = JSONValue::object({{"l", "2025-01-02T03:04:05Z ERROR: connection refused by db"}});
    replyWith(R"({"title":"저장 실패","severity":"error","evidenceLines":[1]})");
    EXPECT_EQ(*report({{"logs", "l"}, {"files", files}}).get("title"), "저장 실패 — connection refused by db");
    auto named = std::make_shared<test::ScriptedGPUBackend>();
    named->reply({R"({"title":"Connection refused","severity":"error","evidenceLines":[1]})"});
    EXPECT_EQ(*ExtraTools::bugReport(GuardKit{named, {}})->call({{"logs", "l"}, {"files", files}}).structured->get("title"),
              "Connection refused");
    // Words of under four letters leave the title as it is.
    auto shortWords = std::make_shared<test::ScriptedGPUBackend>();
    shortWords->reply({R"({"title":"제목","severity":"error","evidenceLines":[1]})"});
    EXPECT_EQ(*ExtraTools::bugReport(GuardKit{shortWords, {}})
                   ->call({{"logs", "l"}, {"files", JSONValue::object({{"l", "error: bad fd 3"}})}})
                   .structured->get("title"),
              "제목");
}

TEST_F(BugReportTest, CapitalisedSeverityIsNotTheModels) {
    replyWith(R"({"title":"segfault in render","severity":"Crash","evidenceLines":[1]})");
    const JSONValue r = report({{"logs", "l"}, {"files", JSONValue::object({{"l", "error: segfault in render"}})}});
    EXPECT_EQ(*r.get("severity"), "crash");
    EXPECT_EQ(*r.get("fallback"), true);
}

TEST_F(BugReportTest, KeyBlockBodiesReachNeitherEvidenceNorEnvironment) {
    const std::string log =
        "error: deploy failed\n-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEAversion1x\nerror os linux QUJD\n"
        "-----END RSA PRIVATE KEY-----\nnode version 20\nfailed again";
    const JSONValue r = report({{"logs", "l"}, {"files", JSONValue::object({{"l", log}})}});
    const std::string text = Output::json(r);
    EXPECT_EQ(text.find("MIIEpAIBAAKCAQEA"), std::string::npos) << text;
    EXPECT_EQ(text.find("QUJD"), std::string::npos) << text;
    // Line numbers stay: the last line is the 7th.
    EXPECT_NE(lastMaterial().find("\n7 failed again"), std::string::npos) << lastMaterial();
    EXPECT_EQ(*r.get("environment"), JSONValue::array({"node version 20"}));
}

TEST_F(BugReportTest, NoErrorLinesAndModelDown) {
    backend_->failWhenUserSays("", YeltoError::failed("down"));
    const JSONValue r = report({{"logs", "l"}, {"files", JSONValue::object({{"l", "all good\nversion 1.2"}})}});
    EXPECT_EQ(*r.get("severity"), "cosmetic");
    EXPECT_EQ(*r.get("fingerprint"), SHA256::hexPrefix("", 12));
    EXPECT_EQ(*r.get("environment"), JSONValue::array({"version 1.2"}));
    EXPECT_EQ(*r.get("actual"), "");
    EXPECT_EQ(*r.get("fallback"), true);
}

TEST_F(BugReportTest, ArgumentErrors) {
    const auto tool = ExtraTools::bugReport(kit());
    EXPECT_EQ(test::callError(*tool, {}).message(), "logs 필요");
    EXPECT_EQ(test::callError(*tool, {{"logs", JSONValue::array()}}).message(), "logs 필요");
    EXPECT_EQ(test::callError(*tool, {{"logs", "a"}, {"maxLines", 0}}).message(), "maxLines는 양의 정수");
    EXPECT_EQ(test::callError(*tool, {{"logs", "a"}, {"files", JSONValue::object({{"a", "x"}})}, {"note", 3}}).message(), "note는 문자열이어야 합니다.");
    const YeltoError missing = test::callError(
        *tool, {{"logs", JSONValue::array({"a", "b"})}, {"files", JSONValue::object({{"a", "x"}})}});
    EXPECT_EQ(missing.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(missing.message(), "b");
}

TEST(BugReportFingerprint, VolatilePartsDoNotChangeIt) {
    EXPECT_EQ(BugReport::fingerprint("at 12:01:02.5 id 0xdeadbeef req 123e4567-e89b-12d3-a456-426614174000 n=42"),
              BugReport::fingerprint("at 9:59:00 id 0x1 req 00000000-0000-0000-0000-000000000000 n=7"));
    EXPECT_EQ(BugReport::fingerprint("x 42"), SHA256::hexPrefix("x #", 12));
    EXPECT_NE(BugReport::fingerprint("open failed"), BugReport::fingerprint("read failed"));
}

}  // namespace
}  // namespace yelto
