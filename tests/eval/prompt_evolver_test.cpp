#include "eval/prompt_evolver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "eval_support.h"

namespace yelto {
namespace {

// A runner that answers by rule from the instructions and logs them.
class ScriptedRunner final : public PromptRunner {
public:
    using Rule = std::function<std::string(std::string_view instructions, std::string_view input)>;
    explicit ScriptedRunner(Rule rule) : rule_(std::move(rule)) {}
    std::string id() const override { return "scripted"; }
    std::string run(std::string_view instructions, std::string_view input) const override {
        {
            const std::lock_guard lock(mutex_);
            seen_.emplace_back(instructions);
        }
        return rule_(instructions, input);
    }
    std::vector<std::string> seen() const {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    Rule rule_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> seen_;
};

class ScriptedRewriter final : public PromptRewriter {
public:
    explicit ScriptedRewriter(std::vector<std::string> texts) : texts_(std::move(texts)) {}
    std::vector<std::string> rewrites(std::string_view, const std::vector<std::string>& failures,
                                      int count) const override {
        failures_ = failures;
        count_ = count;
        return texts_;
    }
    mutable std::vector<std::string> failures_;
    mutable int count_ = 0;

private:
    std::vector<std::string> texts_;
};

// One case whose output passes exactly when it holds "ok".
EvalSuite okSuite(int cases = 1) {
    EvalSuite suite{.name = "s", .cases = {}};
    for (int i = 0; i < cases; ++i)
        suite.cases.push_back({.id = "c" + std::to_string(i), .prompt = "질문", .mustInclude = {{"ok"}}});
    return suite;
}

const KeywordJudge kJudge;

TEST(PromptEvolver, TokenEstimatesAndUnits) {
    EXPECT_EQ(PromptEvolver::estimateTokens("hello world"), 3);
    EXPECT_EQ(PromptEvolver::estimateTokens("안녕하세요"), 4);
    EXPECT_EQ(PromptEvolver::estimateTokens("a.b"), 4);
    EXPECT_EQ(PromptEvolver::estimateTokens("Please be brief. Please be brief."), 9);
    EXPECT_EQ(PromptEvolver::estimateTokens(""), 0);
    EXPECT_EQ(PromptEvolver::units("1. Be brief."), (std::vector<std::string>{"1. Be brief."}));
    EXPECT_EQ(PromptEvolver::units("Be brief. Be kind."),
              (std::vector<std::string>{"Be brief.", "Be kind."}));
    EXPECT_EQ(PromptEvolver::units("A.\r\nB. c"), (std::vector<std::string>{"A.", "\r\nB.", "c"}));
    EXPECT_EQ(PromptEvolver::units(" - x \n\n\t* y"), (std::vector<std::string>{"- x", "* y"}));
}

TEST(PromptEvolver, MechanicalVariants) {
    using Variants = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(PromptEvolver::mechanicalVariants("Be brief."), Variants{});
    EXPECT_EQ(PromptEvolver::mechanicalVariants("Please be brief. Please be brief."),
              (Variants{{"Please be brief.", "빼기: Please be brief."},
                        {"Please be brief.", "빼기: Please be brief."},
                        {"Please be brief.", "중복 제거"},
                        {"be brief. be brief.", "군더더기 줄이기"}}));
    EXPECT_EQ(PromptEvolver::mechanicalVariants("반드시  정말 짧게"),
              (Variants{{"짧게", "군더더기 줄이기"}}));
}

TEST(PromptEvolver, NothingBetterWithOneUnit) {
    const ScriptedRunner runner([](std::string_view, std::string_view) { return "ok"; });
    const EvolveResult result =
        PromptEvolver::evolve("Be brief.", okSuite(), runner, kJudge, nullptr, nullptr, {});
    EXPECT_EQ(result.tried, 1);
    EXPECT_EQ(result.history.size(), 1u);
    EXPECT_EQ(result.best, result.baseline);
    EXPECT_EQ(result.baseline.origin, "원본");
    EXPECT_TRUE(PromptEvolver::render(result).ends_with("\n더 나은 지시문을 찾지 못했습니다."));
}

TEST(PromptEvolver, DuplicatesAreScoredOnceAndShorterWins) {
    const ScriptedRunner runner([](std::string_view, std::string_view) { return "ok"; });
    const EvolveResult result = PromptEvolver::evolve("Please be brief. Please be brief.", okSuite(), runner,
                                                      kJudge, nullptr, nullptr, {});
    ASSERT_GE(result.history.size(), 3u);
    EXPECT_EQ(result.history[1].prompt, "Please be brief.");
    EXPECT_EQ(result.history[1].round, 1);
    EXPECT_EQ(result.history[2].prompt, "be brief. be brief.");
    EXPECT_EQ(result.best.prompt, "be brief.");
    EXPECT_EQ(PromptEvolver::render(result),
              "원본: 점수 1.00, 9토큰\n최선: 점수 1.00, 4토큰 (56% 절감, 후보 4개 시험)\n--- 최선 지시문 "
              "---\nbe brief.");
}

TEST(PromptEvolver, AcceptanceRule) {
    // 100 cases; the prompt without its long unit fails `lost` of them and saves 41 tokens.
    const auto search = [](int lost) {
        auto failed = std::make_shared<int>(0);
        const ScriptedRunner runner(
            [lost, failed](std::string_view instructions, std::string_view) -> std::string {
                if (instructions.find("Long") != std::string_view::npos) return "ok";
                return ++*failed <= lost ? "no" : "ok";
            });
        EvolveOptions options;
        options.rounds = 1;
        std::string prompt = "Long";
        for (int i = 0; i < 30; ++i) prompt += " w";
        prompt += ".\nKeep it short.";
        return PromptEvolver::evolve(prompt, okSuite(100), runner, kJudge, nullptr, nullptr, options);
    };
    // 0.01 lower for 0.1 points of tokens is a good trade; 0.03 lower is past the tolerance.
    EXPECT_EQ(search(1).best.prompt, "Keep it short.");
    EXPECT_NE(search(3).best.prompt, "Keep it short.");
}

TEST(PromptEvolver, EqualTradeIsNotAccepted) {
    const ScriptedRunner runner([](std::string_view, std::string_view) { return "ok"; });
    // The rewrite has the same tokens and score as the given prompt.
    const ScriptedRewriter rewriter({"Ab cd.", "Ab cd!"});
    const EvolveResult result =
        PromptEvolver::evolve("Ab cd.", okSuite(), runner, kJudge, nullptr, &rewriter, {});
    EXPECT_EQ(result.best, result.baseline);
    EXPECT_EQ(rewriter.count_, 3);
    EXPECT_EQ(rewriter.failures_, (std::vector<std::string>{"c0"}));
}

TEST(PromptEvolver, AtMostTwelveCandidatesPerRound) {
    std::string prompt;
    for (int i = 0; i < 15; ++i) prompt += "Rule " + std::to_string(i) + " please. ";
    // Only the whole prompt passes, so no candidate is accepted and the search ends after one round.
    const ScriptedRunner runner([&](std::string_view instructions, std::string_view) {
        return instructions == prompt ? "ok" : "no";
    });
    EvolveOptions options;
    options.rounds = 10;
    const EvolveResult result =
        PromptEvolver::evolve(prompt, okSuite(), runner, kJudge, nullptr, nullptr, options);
    EXPECT_EQ(result.tried, 13);
    for (std::size_t i = 1; i < result.history.size(); ++i)
        EXPECT_TRUE(result.history[i].origin.starts_with("빼기: "));
}

TEST(PromptEvolver, ARunnerThatAlwaysFailsIsTheSearchsError) {
    const ScriptedRunner runner(
        [](std::string_view, std::string_view) -> std::string { throw YeltoError::failed("모델 고장"); });
    try {
        PromptEvolver::evolve("A. B.", okSuite(), runner, kJudge, nullptr, nullptr, {});
        FAIL();
    } catch (const YeltoError& e) {
        EXPECT_STREQ(e.what(), "모델 고장");
    }
}

TEST(PromptEvolver, ACandidateWhoseRunsAllFailedIsNeverAccepted) {
    // Runs of shorter prompts fail; an empty output would score as well as an empty-output baseline.
    const ScriptedRunner runner([](std::string_view instructions, std::string_view) -> std::string {
        if (instructions != "Aa. Bb.") throw YeltoError::failed("모델 고장");
        return "";
    });
    EvalSuite suite{.name = "s", .cases = {{.id = "a", .prompt = "p", .maxChars = 5}}};
    const EvolveResult result = PromptEvolver::evolve("Aa. Bb.", suite, runner, kJudge, nullptr, nullptr, {});
    EXPECT_GT(result.tried, 1);
    EXPECT_EQ(result.best, result.baseline);
}

TEST(PromptEvolver, SavedRatio) {
    EvolveResult result;
    EXPECT_EQ(result.savedRatio(), 0);
    result.baseline.tokens = 10;
    result.best.tokens = 4;
    EXPECT_DOUBLE_EQ(result.savedRatio(), 0.6);
}

}  // namespace
}  // namespace yelto
