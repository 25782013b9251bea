#include "evidence/counter_hunt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/error.h"
#include "tool_kit/jail.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

SandboxRun::Containment unjailed() {
    SandboxRun::Containment c;
    c.settings.jailed = false;
    return c;
}

JSONValue json(std::string_view text) { return parseJSON(text).value(); }

TEST(CounterHuntMatches, ComparisonTable) {
    const struct {
        std::string expected;
        bool succeeded;
        std::string out;
        bool holds;
    } cases[] = {
        {"\"error\"", false, "", true},
        {"\"error\"", true, "error", false},
        {"0", false, "0", false},
        {"3", true, "3.0000000001", true},
        {"3", true, "3.001", false},
        {"\"abc\"", true, "abc", true},
        {"\"abc\"", true, "\"abc\"", true},
        {"\"123\"", true, "123", false},
        {"\"1 2 3\"", true, CounterHunt::norm("1  2\n3 "), true},
        {"[1,2]", true, "[1, 2]", true},
        {"0.3", true, "0.30000000000000004", true},
        {"null", true, "null", true},
        {"null", true, "", false},
        {"{\"a\":1,\"b\":2}", true, "{\"b\": 2, \"a\": 1}", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CounterHunt::matches(json(c.expected), c.succeeded, c.out), c.holds) << c.expected << " / " << c.out;
    EXPECT_EQ(CounterHunt::norm(" \u3000a\t b\n"), "a b");
}

// The proposal, then the second opinions, answered by the user message.
void script(test::ScriptedGPUBackend& backend, std::string cases, std::vector<std::pair<std::string, std::string>> oracle) {
    for (auto& [input, answer] : oracle) backend.replyWhenUserSays("표준 입력으로 들어감): " + input, {answer});
    backend.replyWhenUserSays("명세: ", {std::move(cases)});
}

TEST(CounterHuntRun, SecondOpinionDecides) {
    test::TempDir project;
    // Fails on [], prints a wrong sum for [5], a right one otherwise.
    project.write("sum.py",
                  "import json, sys\nxs = json.load(sys.stdin)\n"
                  "def f(xs):\n    return xs[0] + sum(xs[1:])\n"
                  "print(f(xs) + (1 if xs == [5] else 0))\n");
    test::ScriptedGPUBackend backend;
    script(backend,
           R"({"cases":[{"input":[],"expected":0,"property":"empty_list"},{"input":[1,2,3],"expected":6},
               {"input":[5],"expected":5,"property":"single"},{"input":[7],"expected":0,"property":"wrong"},
               {"input":[9],"expected":"error","property":"err"},{"input":[1]}]})",
           {{"[]", R"({"output":0})"}, {"[5]", R"({"output":5})"}, {"[7]", R"({"output":7})"}});
    const auto result = CounterHunt::run("정수 리스트의 합, 빈 리스트는 0", "", "python3 sum.py", project.path(),
                                         std::nullopt, 8, 10, backend, unjailed());
    EXPECT_EQ(result.tried, 5);
    EXPECT_TRUE(result.modelUsed);
    ASSERT_EQ(result.counterexamples.size(), 2u);
    EXPECT_EQ(result.counterexamples[0].why, "실행 오류");
    EXPECT_TRUE(result.counterexamples[0].actual.starts_with("error: "));
    EXPECT_TRUE(result.counterexamples[0].actual.ends_with("IndexError: list index out of range\n"))
        << result.counterexamples[0].actual;
    EXPECT_EQ(result.counterexamples[1].property, "single");
    EXPECT_EQ(result.counterexamples[1].actual, "6");
    EXPECT_EQ(result.counterexamples[1].why, "출력이 명세와 다름");

    const auto log = backend.generateLog();
    // The reference code is the script the command names.
    EXPECT_NE(log[0].content("user").find("\n참고 코드:\nimport json, sys"), std::string::npos);
    EXPECT_EQ(log[0].options.maxTokens, 640);
    EXPECT_EQ(log.back().options.maxTokens, 120);
    EXPECT_EQ(log.back().content("user").find("참고 코드"), std::string::npos);
    EXPECT_TRUE(CounterHunt::text(result).starts_with(
        "반례 2개 / 5개 시도\n- [empty_list] 입력 [] → 기대 0 · 실제 error: "));
}

TEST(CounterHuntRun, MaxCasesClampsTheRunsNotThePrompt) {
    std::string many = R"({"cases":[)";
    for (int i = 0; i < 30; ++i) many += std::string(i ? "," : "") + R"({"input":)" + std::to_string(i) + R"(,"expected":"error"})";
    many += "]}";
    const struct {
        std::int64_t maxCases;
        std::string named;
        std::int64_t tried;
    } cases[] = {{8, "최대 8개.", 8}, {0, "최대 0개.", 1}, {-3, "최대 -3개.", 1}, {50, "최대 50개.", 20}};
    for (const auto& c : cases) {
        test::ScriptedGPUBackend backend;
        backend.replyWhenUserSays("명세: ", {many});
        const auto result =
            CounterHunt::run("s", "", "exit 1", std::nullopt, "", c.maxCases, 10, backend, unjailed());
        EXPECT_EQ(result.tried, c.tried);
        EXPECT_TRUE(result.counterexamples.empty());
        EXPECT_NE(backend.generateLog()[0].content("system").find(c.named), std::string::npos) << c.named;
        EXPECT_TRUE(backend.generateLog()[0].content("user").ends_with("\n참고 코드:\n"));
    }
}

TEST(CounterHuntRun, SilentModelRunsNothing) {
    test::ScriptedGPUBackend backend;
    backend.reply({"모르겠어요"});
    const auto none = CounterHunt::run("s", "", "x", "/no/such/folder", std::nullopt, 8, 10, backend, unjailed());
    EXPECT_EQ(CounterHunt::text(none), "반례 없음(0개 시도)");
    EXPECT_FALSE(none.modelUsed);

    test::ScriptedGPUBackend lacking;
    lacking.reply({R"({"cases":[{"input":1}]})"});
    EXPECT_TRUE(CounterHunt::run("s", "", "x", std::nullopt, std::nullopt, 8, 10, lacking, unjailed()).modelUsed);

    test::ScriptedGPUBackend proposing;
    proposing.reply({R"({"cases":[{"input":1,"expected":1}]})"});
    EXPECT_EQ(test::errorOf([&] {
                  CounterHunt::run("s", "", "x", "/no/such/folder", std::nullopt, 8, 10, proposing, unjailed());
              }).message(),
              "폴더가 없습니다: /no/such/folder");
    EXPECT_EQ(test::errorOf([&] {
                  CounterHunt::run("s", "", "", std::nullopt, std::nullopt, 8, 10, proposing, unjailed());
              }).message(),
              "위험 명령 또는 시간 범위 오류(1~600초)");
}

TEST(CounterHuntRun, ActualIsMaskedWholeBeforeTheCut) {
    const std::string key = "sk-abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    test::ScriptedGPUBackend backend;
    backend.replyWhenUserSays("표준 입력으로 들어감", {R"({"output":1})"});
    backend.replyWhenUserSays("명세: ", {R"({"cases":[{"input":1,"expected":1},{"input":2,"expected":2}]})"});
    // The key straddles the 200th character from the end of the error, and the 300th of the output.
    const std::string command = "read x; if [ \"$x\" = 1 ]; then printf '" + std::string(290, 'a') + " " + key +
                                "'; else printf '" + key + std::string(190, 'b') + "' >&2; exit 3; fi";
    const auto result = CounterHunt::run("s", "", command, std::nullopt, std::nullopt, 8, 10, backend, unjailed());
    ASSERT_EQ(result.counterexamples.size(), 2u);
    for (const auto& found : result.counterexamples) {
        EXPECT_EQ(found.actual.find("sk-"), std::string::npos) << found.actual;
        EXPECT_EQ(found.actual.find("ABCD"), std::string::npos) << found.actual;
    }
}

TEST(CounterHuntRun, UnjailedRunsDoNotSeeStoredSecrets) {
    ::setenv("YELTO_SECRET_HUNT", "hunted", 1);
    test::ScriptedGPUBackend backend;
    backend.replyWhenUserSays("표준 입력으로 들어감", {R"({"output":"x"})"});
    backend.replyWhenUserSays("명세: ", {R"({"cases":[{"input":1,"expected":"x"}]})"});
    const auto result = CounterHunt::run("s", "", "echo ${YELTO_SECRET_HUNT-none}", std::nullopt, std::nullopt, 8,
                                         10, backend, unjailed());
    ::unsetenv("YELTO_SECRET_HUNT");
    ASSERT_EQ(result.counterexamples.size(), 1u);
    EXPECT_EQ(result.counterexamples[0].actual, "none");
}

TEST(CounterHuntRun, JailedInAProjectWithAnApostrophe) {
    if (!Jail::usable()) GTEST_SKIP() << "bwrap cannot make namespaces here";
    test::TempDir base, data;
    const fs::path project = fs::path(base.path()) / "it's here";
    fs::create_directories(project);
    test::TempDir writer;
    std::ofstream(project / "echo.py") << "import sys\nprint(sys.stdin.read().strip())\nopen('out.txt','w').write('x')\n";
    test::ScriptedGPUBackend backend;
    backend.replyWhenUserSays("표준 입력으로 들어감", {R"({"output":3})"});
    backend.replyWhenUserSays("명세: ", {R"({"cases":[{"input":[1],"expected":[1]},{"input":2,"expected":3}]})"});
    SandboxRun::Containment jailed;
    jailed.dataDirectory = data.path();
    test::lendToJail(base.path());
    const auto result =
        CounterHunt::run("echo", "", "python3 echo.py", project.string(), std::nullopt, 8, 10, backend, jailed);
    ASSERT_EQ(result.counterexamples.size(), 1u) << CounterHunt::text(result);
    EXPECT_EQ(result.counterexamples[0].actual, "2");
    EXPECT_TRUE(fs::exists(project / "out.txt"));
}

TEST(CounterHuntTool, ArgumentsInOrder) {
    test::TempDir data;
    const CounterHuntTool tool(std::make_shared<test::ScriptedGPUBackend>(), data.path());
    EXPECT_EQ(test::callError(tool, {{"command", 3}}).message(), "spec과 command가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"spec", "s"}}).message(), "spec과 command가 필요합니다.");
    EXPECT_NE(test::callError(tool, {{"spec", "s"}, {"command", "c"}, {"max_cases", 2.5}}).message(), "");
}

}  // namespace
}  // namespace yelto
