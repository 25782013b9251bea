#include "readers/secret_spotter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/error.h"
#include "support/scripted_gpu_backend.h"

namespace yelto {
namespace {

using Range = std::optional<std::pair<std::int64_t, std::int64_t>>;
Range span(std::int64_t a, std::int64_t b) { return std::pair<std::int64_t, std::int64_t>(a, b); }

TEST(SecretSpotterValueRange, Separators) {
    struct Case {
        std::string line;
        Range expected;
    } cases[] = {
        {"계좌 = 110 222", span(5, 12)},
        {"a:b", span(2, 3)},
        {"암호：  x", span(5, 6)},
        {"key:   ", std::nullopt},
        {"https://x.example/a=1", std::nullopt},   // "=" at 19 counts, but…
        {"no separator", std::nullopt},
        {std::string(24, 'a') + ":v", span(25, 26)},
        {std::string(25, 'a') + ":v", std::nullopt},
        {"a:/b", span(2, 4)},
        {"a:", std::nullopt},
        {"a: b=c", span(3, 6)},
        {"a=b: c", span(2, 6)},
    };
    cases[4].expected = span(20, 21);
    for (const auto& c : cases) EXPECT_EQ(SecretSpotter::valueRange(c.line), c.expected) << c.line;
    // A web address at the start and no other separator in the first 25 units.
    EXPECT_EQ(SecretSpotter::valueRange("http://intra.example.com/login"), std::nullopt);
}

TEST(SecretSpotterReply, Numbers) {
    struct Case {
        const char* reply;
        std::size_t count;
        std::set<std::int64_t> expected;
    } cases[] = {
        {"2, 5", 3, {1}},
        {"0, 3", 3, {2}},
        {"1줄과 3줄", 3, {0, 2}},
        {"없음", 3, {}},
        {"99999999999999999999999, 1", 3, {0}},
        {"１, 2", 3, {1}},  // full-width digits are not read
        {"2٣", 3, {}},      // a run with a non-ASCII digit is one piece, ignored
        {"-2", 3, {1}},
    };
    for (const auto& c : cases) EXPECT_EQ(SecretSpotter::chosenLines(c.reply, c.count), c.expected) << c.reply;
}

TEST(SecretSpotterSpot, MergeCacheAndPrompt) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({"1, 2, 3, 4"});
    SecretSpotter spotter(backend, {});
    const std::vector<std::string> lines = {"계좌 = 110 222", "문의 010-1234-5678", std::string(26, 'x') + ": 값", "메뉴"};
    const auto marks = spotter.spot(lines);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0], (SecretSpotter::Mark{0, span(5, 12), "context"}));
    EXPECT_EQ(marks[1].line, 1);
    EXPECT_EQ(marks[1].kind, "phone");
    EXPECT_EQ(marks[2], (SecretSpotter::Mark{2, std::nullopt, "context"}));
    EXPECT_EQ(marks[3], (SecretSpotter::Mark{3, std::nullopt, "context"}));
    EXPECT_EQ(spotter.gpuCalls(), 1);
    const auto log = backend->generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].content("system"), SecretSpotter::systemPrompt());
    EXPECT_EQ(log[0].content("user"), "1: 계좌 = 110 222\n2: 문의 010-1234-5678\n3: " + std::string(26, 'x') + ": 값\n4: 메뉴");
    EXPECT_EQ(log[0].options, GenerateOptions("big", 60, 0, 1, false, std::string("secret-spotter")));

    EXPECT_EQ(spotter.spot(lines), marks);
    EXPECT_EQ(spotter.gpuCalls(), 1);
    auto changed = lines;
    changed[3] = "메뉴!";
    spotter.spot(changed);
    EXPECT_EQ(spotter.gpuCalls(), 2);
    EXPECT_EQ(backend->generateLog().size(), 2u);
}

TEST(SecretSpotterSpot, ContextBesideARuleMark) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({"1, 2"});
    SecretSpotter spotter(backend, {"김민수"});
    const auto marks = spotter.spot({"담당: 김민수 010-1234-5678", std::string(30, 'y') + " 김민수: 값"});
    // Line 1: the rule marks and a context mark over the value part, ordered by start; the
    // context mark comes after the name mark that starts where it does.
    ASSERT_GE(marks.size(), 3u);
    EXPECT_EQ(marks[0], (SecretSpotter::Mark{0, span(4, 7), "name"}));
    EXPECT_EQ(marks[1], (SecretSpotter::Mark{0, span(4, 21), "context"}));
    for (std::size_t i = 1; i + 1 < marks.size(); ++i) EXPECT_LE(marks[i].range->first, marks[i + 1].range->first);
    // Line 2: its separator is past 24 and the scanner marked the name, so no context mark.
    for (const auto& m : marks) {
        if (m.line == 1) {
            EXPECT_EQ(m.kind, "name");
        }
    }
}

TEST(SecretSpotterSpot, WithoutBackendAndEmpty) {
    SecretSpotter spotter(nullptr, {});
    EXPECT_TRUE(spotter.spot({}).empty());
    const auto marks = spotter.spot({"메일 a.kim@example.com", "없음"});
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].kind, "email");
    EXPECT_EQ(marks[0].range, span(3, 20));
    EXPECT_EQ(spotter.gpuCalls(), 0);

    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({"없음"});
    SecretSpotter asking(backend, {});
    EXPECT_TRUE(asking.spot({"", ""}).empty());
    EXPECT_EQ(backend->generateLog().at(0).content("user"), "1: \n2: ");
    asking.spot({"", ""});
    EXPECT_EQ(asking.gpuCalls(), 1);  // "없음" is remembered too
}

TEST(SecretSpotterSpot, FailedCallCachesNothing) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    auto fail = std::make_shared<std::atomic<bool>>(true);
    backend->onGenerate([fail](const test::GenerateRequest&) -> std::optional<std::vector<std::string>> {
        if (*fail) throw YeltoError::failed("모델 서버 없음");
        return std::vector<std::string>{"1"};
    });
    SecretSpotter spotter(backend, {});
    EXPECT_THROW(spotter.spot({"a: b"}), YeltoError);
    EXPECT_EQ(spotter.gpuCalls(), 1);
    *fail = false;
    EXPECT_EQ(spotter.spot({"a: b"}).size(), 1u);
    EXPECT_EQ(spotter.gpuCalls(), 2);
}

// Two overlapping calls with one text both ask: the lock is not held across the call.
TEST(SecretSpotterSpot, OverlappingCallsBothAsk) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    auto arrived = std::make_shared<std::atomic<int>>(0);
    backend->duringGenerate([arrived] {
        ++*arrived;
        while (*arrived < 2) std::this_thread::yield();
    });
    backend->reply({"1"});
    SecretSpotter spotter(backend, {});
    std::thread other([&] { spotter.spot({"a: b"}); });
    spotter.spot({"a: b"});
    other.join();
    EXPECT_EQ(spotter.gpuCalls(), 2);
    EXPECT_EQ(backend->generateLog().size(), 2u);
}

TEST(SecretSpotterMark, JSON) {
    EXPECT_EQ(writeJSON((SecretSpotter::Mark{2, span(1, 4), "context"}).json()), R"({"kind":"context","line":2,"range":[1,4]})");
    EXPECT_EQ(writeJSON((SecretSpotter::Mark{0, std::nullopt, "phone"}).json()), R"({"kind":"phone","line":0})");
}

}  // namespace
}  // namespace yelto
