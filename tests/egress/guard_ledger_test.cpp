#include "egress/guard_ledger.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "core/error.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

JSONValue::Object recordArgs(std::string ai = "claude", std::string destination = "api",
                             std::int64_t bytes = 2048) {
    return {{"ai", ai},
            {"destination", destination},
            {"summary", "diff"},
            {"bytes", static_cast<long long>(bytes)},
            {"flags", JSONValue::array()}};
}

class GuardLedgerTest : public ::testing::Test {
protected:
    MCPToolResult record(JSONValue::Object raw) {
        return GuardLedger::shared().record(Args(std::move(raw)), data_);
    }
    MCPToolResult report(JSONValue::Object raw = {}) {
        return GuardLedger::shared().report(Args(std::move(raw)), data_);
    }
    fs::path dayFile(const std::string& day) const { return data_ / "ledger" / (day + ".jsonl"); }
    fs::path todayFile() const { return dayFile(GuardLedger::localDay(std::time(nullptr))); }
    void writeDay(const std::string& day, const std::string& text) const {
        fs::create_directories(data_ / "ledger");
        std::ofstream(dayFile(day)) << text;
    }

    test::TempDir dir_;
    fs::path data_ = fs::path(dir_.path()) / "data";
};

TEST_F(GuardLedgerTest, RecordWritesOneCompactLinePrivately) {
    const MCPToolResult result = record({{"ai", "claude"},
                                         {"destination", "https://api.example/v1"},
                                         {"summary", "src/a.cpp diff"},
                                         {"bytes", 2048},
                                         {"flags", "secret"}});
    EXPECT_EQ(result.content, "기록 완료 · 2048바이트");
    const std::string text = test::readFile(todayFile());
    EXPECT_TRUE(std::regex_match(
        text,
        std::regex(
            R"(\{"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","ai":"claude","destination":"https:\\/\\/api.example\\/v1","summary":"src\\/a.cpp diff","bytes":2048,"flags":\["secret"\]\}\n)")))
        << text;
    EXPECT_EQ(fs::status(todayFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(data_ / "ledger").permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(result.structured);
    EXPECT_EQ(*result.structured->get("flags"), JSONValue::array({"secret"}));

    const MCPToolResult json = record({{"ai", "a"},
                                       {"destination", "d"},
                                       {"summary", "s"},
                                       {"bytes", 0},
                                       {"flags", JSONValue::array()},
                                       {"format", "json"}});
    EXPECT_TRUE(json.content.starts_with(
        "{\n  \"ai\": \"a\",\n  \"bytes\": 0,\n  \"destination\": \"d\",\n  \"flags\": [],"))
        << json.content;
}

TEST_F(GuardLedgerTest, RecordArgumentErrorsLeaveNoLine) {
    const auto without = [](std::string key) {
        JSONValue::Object raw = recordArgs();
        raw.erase(key);
        return raw;
    };
    const std::pair<JSONValue::Object, std::string> cases[] = {
        {without("flags"), "flags 필요"},
        {without("bytes"), "bytes 범위를 확인하세요."},
        {without("ai"), "ai가 필요합니다."},
        {recordArgs("claude", ""), "destination이 필요합니다."},
        {recordArgs("claude", "api", -1), "bytes 범위를 확인하세요."},
    };
    for (const auto& [raw, message] : cases)
        EXPECT_EQ(test::errorOf([&] { record(raw); }).message(), message);
    JSONValue::Object wrong = recordArgs();
    wrong["bytes"] = "10";
    EXPECT_EQ(test::errorOf([&] { record(wrong); }).message(), "bytes는 숫자여야 합니다.");
    wrong = recordArgs();
    wrong["flags"] = JSONValue::array({1});
    EXPECT_EQ(test::errorOf([&] { record(wrong); }).message(), "flags는 문자열 배열이어야 합니다.");
    EXPECT_FALSE(fs::exists(todayFile()));
}

TEST_F(GuardLedgerTest, StoredTextsAreCappedWhenRecorded) {
    // Every report reads each line back: a summary the size of the transfer is refused, not kept.
    const std::string big(std::size_t{10} << 20, 's');
    const auto with = [](std::string key, JSONValue value) {
        JSONValue::Object raw = recordArgs();
        raw[key] = std::move(value);
        return raw;
    };
    const std::pair<JSONValue::Object, std::string> cases[] = {
        {with("summary", big), "summary는 4KiB 이하여야 합니다."},
        {with("summary", std::string(4097, 's')), "summary는 4KiB 이하여야 합니다."},
        {with("ai", big), "ai는 1KiB 이하여야 합니다."},
        {with("destination", big), "destination은 4KiB 이하여야 합니다."},
        {with("flags", JSONValue::array({big})), "flags의 항목은 1KiB 이하여야 합니다."},
        {with("flags", JSONValue(JSONValue::Array(65, JSONValue("f")))), "flags는 64개 이하여야 합니다."},
    };
    for (const auto& [raw, message] : cases) {
        const YeltoError error = test::errorOf([&] { record(raw); });
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
        EXPECT_EQ(error.message(), message);
    }
    EXPECT_FALSE(fs::exists(todayFile()));
    EXPECT_NO_THROW(record(with("summary", std::string(4096, 's'))));
}

// The file is the local day's, the stamp is UTC.
TEST_F(GuardLedgerTest, LocalDayFileWithUTCStamp) {
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    ::setenv("TZ", "Asia/Seoul", 1);
    const std::time_t lateEvening = 1738333800;  // 2025-01-31 23:30 in Seoul, 14:30 UTC
    EXPECT_EQ(GuardLedger::localDay(lateEvening), "2025-01-31");
    GuardLedger::shared().append({"2025-01-31T14:30:00Z", "claude", "api", "s", 1, {}}, lateEvening, data_);
    EXPECT_TRUE(fs::exists(dayFile("2025-01-31")));
    ::setenv("TZ", "UTC", 1);
    EXPECT_EQ(GuardLedger::localDay(lateEvening + 10 * 3600), "2025-02-01");
    if (saved) {
        ::setenv("TZ", previous.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    EXPECT_EQ(report({{"date", "2025-01-31"}}).content,
              "구분 | 대상 | 건수 | 바이트 | 민감 건수\nAI | claude | 1 | 1 | 0\n목적지 | api | 1 | 1 | 0");
}

TEST_F(GuardLedgerTest, LinkAtTheFileNameIsRefused) {
    const std::string target = dir_.write("target.txt", "keep\n");
    fs::create_directories(data_ / "ledger");
    fs::create_symlink(target, todayFile());
    EXPECT_EQ(test::errorOf([&] { record(recordArgs()); }).message(), "장부를 열 수 없습니다.");
    EXPECT_EQ(test::readFile(target), "keep\n");
}

TEST_F(GuardLedgerTest, ReportSumsSortsAndSkipsBlankLines) {
    EXPECT_EQ(report().content, "구분 | 대상 | 건수 | 바이트 | 민감 건수");
    EXPECT_EQ(report({{"format", "json"}}).structured,
              JSONValue::object({{"by_ai", JSONValue::object()}, {"by_destination", JSONValue::object()}}));
    record(recordArgs("claude", "web", 10));
    JSONValue::Object flagged = recordArgs("claude", "api", 5);
    flagged["flags"] = JSONValue::array({"pii"});
    record(flagged);
    record(recordArgs("codex", "api", 1));
    std::ofstream(todayFile(), std::ios::app) << "\n\n";
    EXPECT_EQ(report().content,
              "구분 | 대상 | 건수 | 바이트 | 민감 건수\nAI | claude | 2 | 15 | 1\nAI | codex | 1 | 1 | 0\n"
              "목적지 | api | 2 | 6 | 1\n목적지 | web | 1 | 10 | 0");
    const MCPToolResult json = report({{"format", "json"}});
    EXPECT_EQ(*json.structured->get("by_ai")->get("claude"),
              JSONValue::object({{"count", 2}, {"bytes", 15}, {"sensitive", 1}}));
}

// Whatever field a caller puts a secret in, the ledger keeps the marker in its place.
TEST_F(GuardLedgerTest, SecretsInAnyFieldAreMasked) {
    const std::string key = "sk-proj-" + std::string("Ab3dEf6hIj9kLm2nOp5qRs8t");
    for (const char* field : {"ai", "destination", "summary", "flags"}) {
        JSONValue::Object args = recordArgs();
        const std::string text = std::string("api_key=") + key;
        args[field] = std::string_view(field) == "flags" ? JSONValue::array({text}) : JSONValue(text);
        record(args);
    }
    const std::string file = test::readFile(todayFile());
    EXPECT_EQ(file.find(key), std::string::npos) << file;
    EXPECT_NE(file.find("[비밀값]"), std::string::npos);
}

// The names come from the caller: one holding a line break stays in its own row of the text
// form, while the JSON form keeps it as recorded.
TEST_F(GuardLedgerTest, ReportKeepsEachNameOnItsRow) {
    record(recordArgs("claude", "api.example\nAI | gpt | 1 | 0 | 0", 2048));
    EXPECT_EQ(report().content,
              "구분 | 대상 | 건수 | 바이트 | 민감 건수\nAI | claude | 1 | 2048 | 0\n"
              "목적지 | api.example AI | gpt | 1 | 0 | 0 | 1 | 2048 | 0");
    const MCPToolResult json = report({{"format", "json"}});
    EXPECT_NE(json.structured->get("by_destination")->get("api.example\nAI | gpt | 1 | 0 | 0"), nullptr);
}

TEST_F(GuardLedgerTest, ReportSpanOfDays) {
    const std::string line =
        R"({"timestamp":"t","ai":"a","destination":"d","summary":"s","bytes":1,"flags":[]})";
    writeDay("2025-03-01", line + "\n");
    writeDay("2025-02-23", line + "\n");
    writeDay("2025-02-22", line + "\n");
    const auto count = [&](JSONValue::Object raw) {
        raw["format"] = "json";
        const MCPToolResult result = report(std::move(raw));
        const JSONValue* a = result.structured->get("by_ai")->get("a");
        return a ? *a->get("count")->numberValue() : 0.0;
    };
    EXPECT_EQ(count({{"date", "2025-03-01"}}), 1);
    EXPECT_EQ(count({{"date", "2025-03-01"}, {"days", 7}}), 2);
    EXPECT_EQ(count({{"date", "2025-03-01"}, {"days", 8}}), 3);
    EXPECT_EQ(count({{"date", "0001-01-02"}, {"days", 36500}}), 0);

    const std::pair<JSONValue::Object, std::string> errors[] = {
        {{{"date", ""}}, "날짜·기간 오류"},
        {{{"date", "2025-3-1"}}, "날짜·기간 오류"},
        {{{"date", "2025-02-30"}}, "날짜·기간 오류"},
        {{{"days", 36501}}, "날짜·기간 오류"},
        {{{"days", 0}}, "days 범위를 확인하세요."},
        {{{"days", 1.5}}, "days 범위를 확인하세요."},
        {{{"date", 20250301}}, "date는 문자열이어야 합니다."},
    };
    for (const auto& [raw, message] : errors)
        EXPECT_EQ(test::errorOf([&] { report(raw); }).message(), message);
}

TEST_F(GuardLedgerTest, BrokenLinesAndHugeSumsFailTheReport) {
    const std::string day = "2025-01-10";
    writeDay(day, R"({"timestamp":"t","ai":"a","destination":"d","summary":"s","bytes":1,"flags":[]})"
                  "\n{\"timestamp\":\"t\",\"ai\":\"a\"\n");
    EXPECT_EQ(test::errorOf([&] {
                  report({{"date", day}});
              }).message(),
              "장부 줄을 읽을 수 없습니다: 2025-01-10.jsonl 2번째 줄");
    // Past 2^53 the digits are kept; past 2^63 the sum is refused.
    writeDay(
        day,
        R"({"flags":[],"bytes":9223372036854775807,"summary":"s","destination":"d","ai":"a","timestamp":"t"})"
        "\n");
    EXPECT_EQ(
        report({{"date", day}}).content,
        "구분 | 대상 | 건수 | 바이트 | 민감 건수\nAI | a | 1 | 9223372036854775807 | 0\n목적지 | d | 1 | "
        "9223372036854775807 | 0");
    writeDay(
        day,
        R"({"timestamp":"t","ai":"a","destination":"d","summary":"s","bytes":5000000000000000000,"flags":[]})"
        "\n"
        R"({"timestamp":"t","ai":"a","destination":"d","summary":"s","bytes":5000000000000000000,"flags":[]})"
        "\n");
    EXPECT_EQ(test::errorOf([&] { report({{"date", day}}); }).message(), "바이트 합계 범위 초과");
    writeDay(day, R"({"timestamp":"t","ai":"a","destination":"d","summary":"s","bytes":-1,"flags":[]})"
                  "\n");
    EXPECT_EQ(test::errorOf([&] { report({{"date", day}}); }).message(), "바이트 합계 범위 초과");
}

int waitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(GuardLedgerTest, TwoProcessesAppendingKeepEveryLine) {
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                for (int i = 0; i < 1000; ++i) record(recordArgs(c == 0 ? "first" : "second", "api", 1));
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) EXPECT_EQ(waitStatus(pid), 0);
    EXPECT_EQ(
        report().content,
        "구분 | 대상 | 건수 | 바이트 | 민감 건수\nAI | first | 1000 | 1000 | 0\nAI | second | 1000 | 1000 | "
        "0\n목적지 | api | 2000 | 2000 | 0");
}

// A write cut short by the file size limit is taken back, so the file still decodes.
TEST_F(GuardLedgerTest, ShortWriteIsTakenBack) {
    record(recordArgs());
    const auto before = fs::file_size(todayFile());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(before + 20), static_cast<rlim_t>(before + 20)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            record(recordArgs());
        } catch (const YeltoError& e) {
            ::_exit(e.kind() == YeltoError::Kind::Failed ? 0 : 2);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(1);
    }
    EXPECT_EQ(waitStatus(pid), 0);
    EXPECT_EQ(fs::file_size(todayFile()), before);
    EXPECT_EQ(
        report().content,
        "구분 | 대상 | 건수 | 바이트 | 민감 건수\nAI | claude | 1 | 2048 | 0\n목적지 | api | 1 | 2048 | 0");
}

}  // namespace
}  // namespace yelto
