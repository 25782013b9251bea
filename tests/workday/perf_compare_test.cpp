#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "workday/extra_tools.h"
#include "workday/workday_tools.h"

namespace yelto {
namespace {

JSONValue command(const std::string& name, const std::string& text) {
    return JSONValue::object({{"name", name}, {"command", text}});
}

class PerfCompareTest : public ::testing::Test {
protected:
    JSONValue compare(JSONValue::Object raw) {
        raw.emplace("cwd", dir_.path());
        return *ExtraTools::perfCompare(GuardKit{backend_, {}})->call(raw).structured;
    }
    std::shared_ptr<test::ScriptedGPUBackend> backend_ = std::make_shared<test::ScriptedGPUBackend>();
    test::TempDir dir_;
};

TEST(PerfCompareStatistics, MannWhitney) {
    const struct {
        std::vector<double> a, b;
        bool significant;
    } cases[] = {
        // U = 0, k = m = 8: z = (32 - 0.5) / sqrt(90.67) = 3.31, p = 0.0009.
        {{10, 11, 12, 13, 14, 15, 16, 17}, {1, 2, 3, 4, 5, 6, 7, 8}, true},
        // k = m = 3, fully apart: z = (4.5 - 0.5) / sqrt(5.25) = 1.75, p = 0.081.
        {{4, 5, 6}, {1, 2, 3}, false},
        // Ties across the lists: U = 24.5 of 25, T = 6 for the tied 5s, V = 22.6, z = 2.42, p = 0.016.
        {{5, 6, 7, 8, 9}, {1, 2, 3, 4, 5}, true},
        {{5}, {1}, false},
        {{3, 3, 3}, {3, 3, 3}, false},
        {{1, 2, 3, 4}, {1, 2, 3, 4}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(PerfCompare::significant(c.a, c.b), c.significant) << c.a.size();
}

TEST(PerfCompareStatistics, NinetiethPercentileIndex) {
    auto series = [](int n) {
        std::vector<double> v;
        for (int i = n; i >= 1; --i) v.push_back(i);
        return v;
    };
    EXPECT_EQ(PerfCompare::p90(series(1)), 1);
    EXPECT_EQ(PerfCompare::p90(series(7)), 7);
    EXPECT_EQ(PerfCompare::p90(series(9)), 9);
    EXPECT_EQ(PerfCompare::p90(series(10)), 9);
    EXPECT_EQ(PerfCompare::p90(series(20)), 18);
    EXPECT_EQ(PerfCompare::p90(series(30)), 27);
}

TEST(PerfCompareStatistics, GNUTimeReportIsKibibytes) {
    EXPECT_EQ(PerfCompare::reportedRSS("1234 maximum resident set size\n"), 1234.0 * 1024);
    EXPECT_EQ(PerfCompare::reportedRSS("Command exited with non-zero status 1\n10 maximum resident set size\n20 maximum resident set size"),
              20.0 * 1024);
    EXPECT_EQ(PerfCompare::reportedRSS("no report"), std::nullopt);
}

TEST_F(PerfCompareTest, RefusalsRunNothing) {
    const std::string marker = dir_.file("out.txt");
    const struct {
        JSONValue commands;
        std::int64_t timeout;
    } cases[] = {
        {JSONValue::array({command("a", "true"), command("b", "echo hi > out.txt")}), 60},
        {JSONValue::array({command("a", "touch out.txt"), command("b", "ls; rm -rf build")}), 60},
        {JSONValue::array({command("a", "touch out.txt"), command("b", "git push origin")}), 60},
        {JSONValue::array({command("a", "touch out.txt"), command("b", "true")}), 601},
        {JSONValue::array({command("a", "touch out.txt"), command("b", "sudo ls")}), 60},
    };
    for (const auto& c : cases) {
        const JSONValue r = compare({{"commands", c.commands}, {"timeoutSeconds", c.timeout}});
        EXPECT_EQ(r, JSONValue::object({{"rejected", true}, {"verdict", "위험 명령 또는 시간 범위 오류"}}));
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
}

TEST_F(PerfCompareTest, ArgumentErrors) {
    const auto tool = ExtraTools::perfCompare(GuardKit{backend_, {}});
    const JSONValue two = JSONValue::array({command("a", "true"), command("b", "true")});
    const struct {
        JSONValue::Object args;
        std::string message;
    } cases[] = {
        {{{"commands", JSONValue::array({command("a", "true")})}, {"cwd", "."}}, "명령 2~4개 필요"},
        {{{"commands", "true"}, {"cwd", "."}}, "명령 2~4개 필요"},
        {{{"commands", JSONValue::array({command("a", "true"), command("a", "false")})}, {"cwd", "."}}, "명령 이름 중복"},
        {{{"commands", JSONValue::array({command("a", "true"), JSONValue::object({{"name", "b"}})})}, {"cwd", "."}},
         "command 필요"},
        {{{"commands", two}, {"cwd", "."}, {"runs", 0}}, "runs 범위를 확인하세요."},
        {{{"commands", two}, {"cwd", "."}, {"warmup", "1"}}, "warmup은 숫자여야 합니다."},
        {{{"commands", two}}, "cwd 필요"},
    };
    for (const auto& c : cases) EXPECT_EQ(test::callError(*tool, c.args).message(), c.message);
}

TEST_F(PerfCompareTest, FastestBaselineAndMemoryInBytes) {
    const JSONValue r = compare({{"commands", JSONValue::array({command("fast", "true"), command("slow", "sleep 0.05"),
                                                               command("broken", "exit 3")})},
                                 {"runs", 5},
                                 {"warmup", 0}});
    EXPECT_EQ(*r.get("fastest"), "fast");
    EXPECT_EQ(*r.get("rejected"), false);
    EXPECT_EQ(r.get("fallback"), nullptr);
    const JSONValue::Array& results = *r.get("results")->arrayValue();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(*results[0].get("exitCodes"), JSONValue::array({0, 0, 0, 0, 0}));
    EXPECT_EQ(*results[2].get("exitCodes"), JSONValue::array({3, 3, 3, 3, 3}));
    EXPECT_GE(*results[1].get("min")->numberValue(), 50);
    if (std::filesystem::exists("/usr/bin/time")) {
        // A shell takes more than 100 KiB, so a KiB figure left unconverted would show.
        EXPECT_GT(*results[0].get("maxRSS")->numberValue(), 100 * 1024.0);
    } else {
        EXPECT_TRUE(results[0].get("maxRSS")->isNull());
    }
    EXPECT_EQ(r.get("speedups")->objectValue()->size(), 2u);
    EXPECT_EQ(*r.get("speedups")->get("fast"), 1);
    EXPECT_EQ(r.get("significant")->objectValue()->size(), 1u);
    EXPECT_TRUE(r.get("verdict")->stringValue()->starts_with("fast의 중앙값이 "));
}

TEST_F(PerfCompareTest, ModelVerdictIsChecked) {
    const JSONValue two = JSONValue::array({command("ok", "true"), command("bad", "false")});
    const struct {
        std::string reply;
        bool kept;
    } cases[] = {
        {R"({"verdict":"ok가 가장 빠릅니다."})", true},
        {R"({"verdict":"ok가 1.2345배 빠릅니다."})", false},
        {R"({"verdict":"bad는 실패했습니다."})", false},
        {R"({"verdict":"  "})", false},
        {"no json", false},
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<test::ScriptedGPUBackend>();
        backend->reply({c.reply});
        const JSONValue r = *ExtraTools::perfCompare(GuardKit{backend, {}})
                                 ->call({{"commands", two}, {"cwd", dir_.path()}, {"runs", 1}, {"question", "어느 쪽?"}})
                                 .structured;
        EXPECT_EQ(r.get("fallback") != nullptr, !c.kept) << c.reply;
        if (!c.kept) {
            EXPECT_TRUE(r.get("verdict")->stringValue()->starts_with("ok의 중앙값이 ")) << c.reply;
        }
    }
}

}  // namespace
}  // namespace yelto
