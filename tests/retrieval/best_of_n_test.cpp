#include "retrieval/best_of_n.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/error.h"
#include "support/scripted_gpu_backend.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

const char* kJudgeSystem =
    "너는 엄격한 심판이다. 후보 중 가장 좋은 것 하나를 고른다. 마지막 줄에 '선택: 번호'만 쓴다.";

std::string text(const MCPToolResult& result) { return result.content; }

TEST(BestOfNText, FinalAnswerTakesTheLastLineWithAMarker) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"풀이\n정답: 7\n검산: 정답 : 8", "8"},
        {"풀이\n정답:   \t", std::nullopt},
        {"최종 답: 5", "5"},
        {"Answer: x\r\n\r\nnothing here", "x"},
        {"정답: 1\u2028답: 2", "2"},
        {"no marker", std::nullopt},
        {"정답:답: 3", "답: 3"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(BestOfN::finalAnswer(input), expected) << input;
}

TEST(BestOfNText, NormalizeGivesOneFormPerValue) {
    const std::pair<const char*, const char*> cases[] = {
        {"1,234.0", "1234"},
        {"-0.50", "-0.5"},
        {"+5", "5"},
        {"1e3", "1e3"},
        {"12 apples and 3 pears", "12applesand3pears"},
        {"42 km", "42"},
        {"New York!", "newyork"},
        {"7점。", "7"},
        {"**42**.", "42"},
        {"$\\boxed{42}$", "42"},
        {"42 개", "42"},
        {"42.0", "42"},
        {"1000000000000000", "1e+15"},
        {"0.1", "0.1"},
        {"٣", "٣"},
        {"  A B\tc  ", "abc"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(BestOfN::normalize(input), expected) << input;
}

TEST(BestOfNJudge, PicksTheLastChoiceOrFallsBackToTheFirst) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"좋다\n선택: 2", 1}, {"선택：후보 2", 1}, {"선택 2", 1},       {"선택: 1 그리고 선택: 3", 2},
        {"선택: 0", 0},       {"선택: 99", 0},     {"고를 수 없다", 0}, {"선택: 99999999999999999999", 0},
    };
    std::vector<BestOfN::Candidate> candidates;
    for (int i = 0; i < 8; ++i) candidates.push_back({i, "후보" + std::to_string(i), std::nullopt});
    for (const auto& [reply, position] : cases) {
        test::ScriptedGPUBackend backend;
        backend.reply({reply});
        EXPECT_EQ(BestOfN::judge("q", candidates, std::nullopt, backend), position) << reply;
    }
}

TEST(BestOfNJudge, PromptCutsEachCandidateAndNamesTheCriteria) {
    test::ScriptedGPUBackend backend;
    backend.reply({"선택: 1"});
    const std::string longText(3005, 'x');
    BestOfN::judge("질문?", {{0, "A", std::nullopt}, {2, longText, std::nullopt}}, std::string(), backend);
    BestOfN::judge("질문?", {{0, "A", std::nullopt}, {1, "B", std::nullopt}}, std::nullopt, backend);
    const auto log = backend.generateLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].content("system"), kJudgeSystem);
    EXPECT_EQ(log[0].content("user"),
              "질문:\n질문?\n\n평가 기준: \n\n[후보 1]\nA\n\n[후보 2]\n" + std::string(3000, 'x'));
    EXPECT_EQ(log[1].content("user"),
              "질문:\n질문?\n\n평가 기준: 정확성, 요청 충족, 간결함.\n\n[후보 1]\nA\n\n[후보 2]\nB");
    EXPECT_EQ(log[0].options, GenerateOptions("big", 400, 0, 1, false));
}

TEST(BestOfNRun, MajorityVoteOverNormalisedAnswers) {
    test::ScriptedGPUBackend backend;
    backend.reply({"풀이\n정답: **42**.", "정답: $\\boxed{42}$", "정답: 42 개", "정답: 41"});
    const auto result = BestOfN::run("q", 4, "answer", std::nullopt, 0.8, 1024, backend);
    EXPECT_EQ(result.method, "majority");
    EXPECT_EQ(result.bestIndex, 0);
    EXPECT_EQ(result.finalAnswer, "**42**.");
    EXPECT_EQ(result.agreement, 0.75);
    EXPECT_EQ(result.votes, (std::map<std::string, std::int64_t>{{"41", 1}, {"42", 3}}));
    const auto log = backend.generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].content("system"),
              "너는 신중한 문제 해결자다. 풀이를 짧게 쓰고, 마지막 줄에 '정답: ' 뒤에 답만 쓴다.");
    EXPECT_EQ(log[0].content("user"), "q");
    EXPECT_EQ(log[0].options, GenerateOptions("big", 1024, 0.8, 4, false));
}

TEST(BestOfNRun, TiesGoToTheEarliestFirstVote) {
    test::ScriptedGPUBackend backend;
    backend.reply({"정답: 9", "정답: 5", "정답: 5", "정답: 9", "no answer"});
    const auto result = BestOfN::run("q", 5, "answer", std::nullopt, 0.8, 1024, backend);
    EXPECT_EQ(result.bestIndex, 0);
    EXPECT_EQ(result.agreement, 0.4);
}

TEST(BestOfNRun, JudgePathDropsBlanksAndKeepsGeneratedIndexes) {
    test::ScriptedGPUBackend backend;
    backend.onGenerate([](const test::GenerateRequest& r) -> std::optional<std::vector<std::string>> {
        if (r.content("system") == kJudgeSystem) return std::vector<std::string>{"선택: 2"};
        return std::vector<std::string>{"A", "   ", "B"};
    });
    const auto result = BestOfN::run("q", 3, "vote", std::nullopt, 0.8, 1024, backend);
    EXPECT_EQ(result.method, "judge");
    EXPECT_EQ(result.bestIndex, 2);
    EXPECT_EQ(result.best, "B");
    ASSERT_EQ(result.candidates.size(), 2u);
    EXPECT_EQ(result.candidates[1].index, 2);
    EXPECT_EQ(backend.generateLog()[0].content("system"), "너는 신중한 문제 해결자다.");
    const JSONValue json = result.json();
    EXPECT_EQ(json.get("agreement"), nullptr);
    EXPECT_EQ(json.get("votes"), nullptr);

    BestOfNTool tool(std::make_shared<test::ScriptedGPUBackend>());
    auto shared = std::make_shared<test::ScriptedGPUBackend>();
    shared->onGenerate([](const test::GenerateRequest& r) -> std::optional<std::vector<std::string>> {
        if (r.content("system") == kJudgeSystem) return std::vector<std::string>{"선택: 2"};
        return std::vector<std::string>{"A", "   ", "B"};
    });
    EXPECT_EQ(text(BestOfNTool(shared).call({{"prompt", "q"}, {"mode", "judge"}})), "심판 선택 후보 3/2\nB");
}

TEST(BestOfNRun, AnswerModeWithoutMarkersAsksTheJudgeAndOneCandidateNeedsNone) {
    test::ScriptedGPUBackend backend;
    backend.reply({"plain"});
    const auto one = BestOfN::run("q", 2, "judge", std::nullopt, 0.8, 1024, backend);
    EXPECT_EQ(one.method, "judge");
    EXPECT_EQ(backend.generateLog().size(), 1u);

    test::ScriptedGPUBackend two;
    two.onGenerate([](const test::GenerateRequest& r) -> std::optional<std::vector<std::string>> {
        if (r.content("system") == kJudgeSystem) return std::vector<std::string>{"선택: 2"};
        return std::vector<std::string>{"x", "y"};
    });
    const auto judged = BestOfN::run("q", 2, "answer", std::nullopt, 0.8, 1024, two);
    EXPECT_EQ(judged.method, "judge");
    EXPECT_EQ(judged.best, "y");
    EXPECT_EQ(judged.finalAnswer, std::nullopt);
}

TEST(BestOfNRun, NoCandidateFails) {
    test::ScriptedGPUBackend backend;
    backend.reply({" ", "\n"});
    const YeltoError error =
        test::errorOf([&] { BestOfN::run("q", 2, "answer", std::nullopt, 0.8, 1024, backend); });
    EXPECT_EQ(error.message(), "후보를 만들지 못했습니다.");
}

TEST(BestOfNTool, ArgumentsAndSummary) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply(std::vector<std::string>(8, "17×23 = 391\n정답: 391"));
    const BestOfNTool tool(backend);
    EXPECT_EQ(test::callError(tool, {}).message(), "prompt가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"prompt", "q"}, {"n", 1}}).message(), "n은 2~64입니다.");
    EXPECT_EQ(test::callError(tool, {{"prompt", "q"}, {"n", 65}}).message(), "n은 2~64입니다.");
    EXPECT_EQ(test::callError(tool, {{"prompt", "q"}, {"n", 2.5}}).message(), "n은 정수여야 합니다.");
    EXPECT_TRUE(backend->generateLog().empty());
    EXPECT_EQ(text(tool.call({{"prompt", "17×23은?"}, {"n", 8}})), "다수결 8/8 일치\n17×23 = 391\n정답: 391");
    EXPECT_EQ(backend->generateLog().back().options.n, 8);
    tool.call({{"prompt", ""}});
    EXPECT_EQ(backend->generateLog().back().options, GenerateOptions("big", 1024, 0.8, 8, false));
    const auto json = tool.call({{"prompt", "q"}, {"n", 2}, {"format", "json"}});
    EXPECT_TRUE(json.content.starts_with("{\n  \"agreement\": 1,\n  \"best\": ")) << json.content;
    EXPECT_EQ(*json.structured->get("best_index")->numberValue(), 0);
}

}  // namespace
}  // namespace yelto
