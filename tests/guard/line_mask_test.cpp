#include "guard/line_mask.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace yelto {
namespace {

struct MaskCase {
    std::string line;
    std::string templ;
    std::vector<NumberCapture> numbers;
};

TEST(Masker, LinesBecomeTemplatesWithTheirCaptures) {
    const std::vector<MaskCase> cases = {
        {"user 'bob' id=42 took 35ms at 2024-05-01T10:00:00Z from 10.0.0.7",
         "user <str> id=<n> took <n>ms at <time> from <ip>",
         {{14, 42}, {23, 35}}},
        // quotes
        {"don't stop", "don't stop", {}},
        {R"(id 'a\'b' end)", "id <str> end", {}},
        {R"(say "hi" and `cmd`)", "say <str> and <str>", {}},
        {R"(open "unclosed here)", R"(open "unclosed here)", {}},
        // paths and words
        {R"(C:\Users\me\app.log failed)", "<path> failed", {}},
        {"worker-12 retry 3/5", "worker-<n> retry <path>", {}},
        {"job_7 done", "job_<n> done", {}},
        {"main.rs:10:5", "<path>:<n>:<n>", {{7, 10}}},
        // every counter inside an id, not only the last one
        {"attempt_201706092018_0024_m_000000_0: Committed", "attempt_<n>_<n>_m_<n>_<n>: Committed", {}},
        {"blk_-1608999687919862906 rdd_2_0 file_3.txt", "blk_-<n> rdd_<n>_<n> file_<n>.txt", {}},
        {"utf8 log4j m_2x worker-12-b", "utf8 log4j m_2x worker-<n>-b", {}},
        // ids, addresses, hex
        {"req 123e4567-e89b-12d3-a456-426614174000 ok", "req <uuid> ok", {}},
        {"ptr 0x1f hash deadbeefcafe", "ptr <hex> hash <hex>", {}},
        {"fe80::1 and ::1", "<ip> and <ip>", {}},
        {"from 2001:db8:0:0:0:0:2:1 in", "from <ip> in", {}},
        {"std::vector", "std::vector", {}},
        // dates and times
        {"10:20:30 up", "<time> up", {}},
        {"2024-05-01 12:00:00 [ERROR] db down", "<time> <time> [ERROR] db down", {}},
        {"at 2024-05-01T10:00:00.123+09:00 end", "at <time> end", {}},
        // numbers and signs
        {"cpu 93% load", "cpu <n>% load", {{4, 93}}},
        {"t=-3", "t=<n>", {{2, -3}}},
        {"-5 degrees", "<n> degrees", {}},
        {"latency: 12.5", "latency: <n>", {{9, 12.5}}},
        {"value = +7", "value = <n>", {{8, 7}}},
        {"took 1.2.3", "took <n>.3", {}},
        {"1 2 3", "<n> <n> <n>", {}},
        // blanks
        {"  a \t  b  ", "a b", {}},
        {"", "", {}},
        // invalid bytes read as U+FFFD
        {"bad \xff byte", "bad \xEF\xBF\xBD byte", {}},
        {"\xff\xfe t=5", "\xEF\xBF\xBD\xEF\xBF\xBD t=<n>", {{9, 5}}},
    };
    Masker masker;
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(masker.scan(c.line), c.templ);
        EXPECT_EQ(masker.numbers(), c.numbers);
    }
}

TEST(Masker, IPv6Runs) {
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"::1", 3},
        {"fe80::1 x", 7},
        {"1:2:3:4:5:6:7:8", 15},
        {"1:2:3", std::nullopt},
        {"1::2::3", std::nullopt},
        {"12345::1", std::nullopt},
        {":::", std::nullopt},
    };
    for (const auto& [text, end] : cases) EXPECT_EQ(Masker::ipv6End(text, 0), end) << text;
}

struct ClassCase {
    std::string templ;
    Level level;
    std::optional<Header> header;
};

TEST(Classify, TemplatesGetLevelAndHeader) {
    const std::vector<ClassCase> cases = {
        {"ERROR [db] connection lost", Level::error, Header{"Error", "[db] connection lost"}},
        {"<time> <time> [ERROR] db down", Level::error, Header{"Error", "db down"}},
        {"CRITICAL: disk full", Level::error, Header{"CRITICAL", "disk full"}},
        {"WARN disk low", Level::warn, std::nullopt},
        {"level=info msg=ok", Level::info, std::nullopt},
        {"[debug] cache hit", Level::debug, std::nullopt},
        {"at com.example.App.run(<path>:<n>)", Level::unknown, std::nullopt},
        {"File <str>, line <n>, in main", Level::unknown, std::nullopt},
        {"thread <str> panicked at <path>:<n>:<n>:", Level::error, Header{"panic", "<path>:<n>:<n>"}},
        {"Traceback (most recent call last):", Level::error, Header{"Traceback", "(most recent call last)"}},
        {"INFO retry after TimeoutError", Level::error, Header{"TimeoutError", ""}},
        {"java.lang.IllegalStateException: boom", Level::error,
         Header{"java.lang.IllegalStateException", "boom"}},
        {"fatal error: all goroutines are asleep", Level::error,
         Header{"Fatal error", "all goroutines are asleep"}},
        {"panic: runtime error", Level::error, Header{"panic", "runtime error"}},
        // levels behind a syslog or Apache stamp of five words
        {"Dec <n> <time> LabSZ sshd[<n>]: fatal: Write failed: Connection reset by peer [preauth]",
         // (the message loses its closing bracket as every message does: the fingerprint ids
         // stored in error books are made of it)
         Level::error, Header{"fatal", "Write failed: Connection reset by peer [preauth"}},
        {"Dec <n> <time> LabSZ sshd[<n>]: error: Received disconnect from <ip>: <n>: bye", Level::error,
         Header{"Error", "Received disconnect from <ip>: <n>: bye"}},
        {"[Sun Dec <n> <time> <n>] [error] mod_jk child workerEnv in error state <n>", Level::error,
         Header{"Error", "mod_jk child workerEnv in error state <n>"}},
        {"[Sun Dec <n> <time> <n>] [warn] no listening sockets", Level::warn, std::nullopt},
        // upper-case levels behind BlueGene's eight-word RAS stamp (logpai/loghub BGL), and
        // java.util.logging's SEVERE
        {"- <n> <n>.<n> R<n>-M<n>-N<n>-C:J<n>-U<n> <time> R<n>-M<n>-N<n>-C:J<n>-U<n> RAS KERNEL FATAL data TLB error interrupt",
         Level::error, Header{"FATAL", "data TLB error interrupt"}},
        {"- <n> <n>.<n> R<n>-M<n>-N<n>-C:J<n>-U<n> <time> R<n>-M<n>-N<n>-C:J<n>-U<n> RAS KERNEL INFO instruction cache parity error corrected",
         Level::info, std::nullopt},
        {"SEVERE: Servlet.service() for servlet [jsp] threw exception", Level::error,
         Header{"SEVERE", "Servlet.service() for servlet [jsp] threw exception"}},
        {"a b c d e f g h i INFO after nine words is a message", Level::unknown, std::nullopt},
        // logs without levels: failure words make a warning
        {"Jun <n> <time> combo sshd(pam_unix)[<n>]: authentication failure; logname= uid=<n>", Level::warn,
         std::nullopt},
        {"Dec <n> <time> LabSZ sshd[<n>]: Failed password for invalid user webmaster from <ip>", Level::warn,
         std::nullopt},
        {"Jun <n> <time> combo su(pam_unix)[<n>]: session opened for user cyrus", Level::unknown, std::nullopt},
        {"sometimes a timetable is fine", Level::unknown, std::nullopt},
        {"just a line", Level::unknown, std::nullopt},
        {"", Level::unknown, std::nullopt},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.templ);
        const Classification got = Header::classify(c.templ);
        EXPECT_EQ(got.level, c.level);
        EXPECT_EQ(got.header, c.header);
    }
}

TEST(Classify, LogcatPriorityLetterDecides) {
    Masker masker;
    const struct {
        std::string line;
        Level level;
        std::optional<Header> header;
    } cases[] = {
        {"03-17 16:13:47.518  1702  1721 E ActivityManager: ANR in com.tencent.qt.qtl", Level::error,
         Header{"Error", "ActivityManager: ANR in com.tencent.qt.qtl"}},
        {"03-17 16:13:47.518  1702  1721 F libc: Fatal signal 11 (SIGSEGV)", Level::error,
         Header{"Fatal", "libc: Fatal signal <n> (SIGSEGV)"}},
        {"03-17 16:13:38.839  1702  2113 W ActivityManager: Unable to start service", Level::warn, std::nullopt},
        {"03-17 16:13:38.811  1702  2395 I PowerManager: acquire lock", Level::info, std::nullopt},
        // the words of a D line do not make it an error
        {"03-17 16:13:38.859  2227  2227 D TextView: showampm failed, error 3", Level::debug, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string templ(masker.scan(c.line));
        const Classification got = Header::classify(templ, c.line);
        EXPECT_EQ(got.level, c.level);
        EXPECT_EQ(got.header, c.header);
    }
    // Without a logcat line the template alone decides, as before.
    EXPECT_EQ(Header::classify("WARN disk low", "WARN disk low").level, Level::warn);
}

}  // namespace
}  // namespace yelto
