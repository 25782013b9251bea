#include "retrieval/cloud_triage.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/scripted_gpu_backend.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

const char* kSampleSystem =
    "요청에 정확히 답한다. 짧은 정답이 있는 문제만 마지막 줄에 '정답: ' 뒤에 답을 쓴다.";

// Samples for the sampling call, the word for the judge.
std::shared_ptr<test::ScriptedGPUBackend> scripted(std::vector<std::string> samples, std::string word) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->onGenerate(
        [samples, word](const test::GenerateRequest& r) -> std::optional<std::vector<std::string>> {
            if (r.content("system") == kSampleSystem) return samples;
            return std::vector<std::string>{word};
        });
    return backend;
}

TEST(CloudTriage, CheapGatesAnswerWithoutAModelCall) {
    struct Case {
        std::string task;
        std::optional<std::string> context;
        const char* reason;
    };
    const Case cases[] = {
        {"오늘 서울 날씨 알려줘", std::nullopt, "웹 검색이나 최신 정보가 필요합니다."},
        {"인터넷에서 찾아 줘", std::nullopt, "웹 검색이나 최신 정보가 필요합니다."},
        {"Please do a WEB SEARCH for it", std::nullopt, "웹 검색이나 최신 정보가 필요합니다."},
        {"what is today's weather", std::nullopt, "웹 검색이나 최신 정보가 필요합니다."},
        {"news about cats today", std::nullopt, "웹 검색이나 최신 정보가 필요합니다."},
        {std::string(59999, 'a'), std::string("bb"), "입력이 로컬 처리 한도를 넘습니다."},
    };
    for (const auto& c : cases) {
        auto backend = scripted({"x"}, "확실");
        const auto result = CloudTriage::run(c.task, c.context, 3, 60000, *backend);
        EXPECT_EQ(result.verdict, "cloud") << c.task.substr(0, 40);
        EXPECT_EQ(result.reason, c.reason) << c.task.substr(0, 40);
        EXPECT_EQ(result.candidates, 0);
        EXPECT_FALSE(result.judge);
        EXPECT_TRUE(backend->generateLog().empty());
    }
    // Web words in the context only, and exactly the limit, pass on to the model.
    auto backend = scripted({"정답: 4", "정답: 4", "정답: 4"}, "확실");
    EXPECT_EQ(CloudTriage::run("2+2?", std::string("오늘 날씨 뉴스"), 3, 60000, *backend).verdict, "local");
    EXPECT_EQ(CloudTriage::run(std::string(59998, 'a'), std::string("bb"), 3, 60000, *backend).verdict,
              "local");
    EXPECT_EQ(backend->generateLog().size(), 4u);
}

TEST(CloudTriage, VotesJudgesAndEstimates) {
    auto backend = scripted({"풀이\n정답: 42", "정답: 42.0", "정답: 41"}, "확실");
    const auto result = CloudTriage::run("6×7?", std::string("참고"), 3, 60000, *backend);
    EXPECT_EQ(result.verdict, "local");
    EXPECT_EQ(result.reason, "답이 일치하고 심판도 확실하다고 봅니다.");
    EXPECT_EQ(result.answer, "풀이\n정답: 42");
    EXPECT_DOUBLE_EQ(result.agreement, 2.0 / 3.0);
    EXPECT_EQ(result.candidates, 3);
    // (9 characters / 2) + (6 characters / 2)
    EXPECT_EQ(result.estimatedCloudTokensSaved, 4 + 3);
    const auto log = backend->generateLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].content("user"), "6×7?\n\n참고 자료:\n참고");
    EXPECT_EQ(log[0].options, GenerateOptions("big", 1024, 0.7, 3, false));
    EXPECT_EQ(log[1].content("user"), "작업:\n6×7?\n\n참고 자료:\n참고\n\n후보 답:\n풀이\n정답: 42");
    EXPECT_EQ(log[1].options, GenerateOptions("big", 8, 0, 1, false));
    EXPECT_EQ(
        log[1].content("system"),
        "작업과 후보 답을 평가해 확실, 애매, 불가 중 한 단어만 쓴다.\n인터넷, 최신 정보, 주어지지 않은 "
        "파일이 "
        "필요하거나 긴 다단계 코딩 등 로컬 30B가 감당하기 어려우면 불가.\n답이 정확하고 요청을 모두 충족하면 "
        "확실, 그 외에는 애매.");
}

TEST(CloudTriage, VerdictTable) {
    struct Case {
        std::vector<std::string> samples;
        std::string word;
        std::int64_t k;
        const char* verdict;
        const char* reason;
        const char* judge;
        double agreement;
    };
    const Case cases[] = {
        {{"정답: 4", "정답: 4", "정답: 4"},
         "확실.",
         3,
         "cloud",
         "심판이 로컬 답을 확신하지 못합니다.",
         "애매",
         1},
        {{"정답: 4", "정답: 4", "정답: 4"},
         " 불가\n",
         3,
         "cloud",
         "심판이 로컬 답을 확신하지 못합니다.",
         "불가",
         1},
        {{"정답: 4", "정답: 4", " ", ""}, "확실", 4, "cloud", "로컬 답의 일치도가 낮습니다.", "확실", 0.5},
        {{"a long paragraph about cats", "a long paragraph about cats", "a long paragraph about cats"},
         "확실",
         3,
         "local",
         "답이 일치하고 심판도 확실하다고 봅니다.",
         "확실",
         1},
    };
    for (const auto& c : cases) {
        auto backend = scripted(c.samples, c.word);
        const auto result = CloudTriage::run("t", std::nullopt, c.k, 60000, *backend);
        EXPECT_EQ(result.verdict, c.verdict) << c.word;
        EXPECT_EQ(result.reason, c.reason) << c.word;
        EXPECT_EQ(result.judge, c.judge) << c.word;
        EXPECT_DOUBLE_EQ(result.agreement, c.agreement) << c.word;
    }
    auto blank = scripted({" ", "\n"}, "확실");
    const auto none = CloudTriage::run("t", std::nullopt, 2, 60000, *blank);
    EXPECT_EQ(none.reason, "로컬 답을 얻지 못했습니다.");
    EXPECT_EQ(blank->generateLog().size(), 1u);
}

TEST(CloudTriage, JaccardPathScoresWordOverlap) {
    // Multi-line answers have no keys: words {a,b} {a,c} {a,b}: J = 1/3, 1, 1/3.
    const auto [answer, agreement] = CloudTriage::consensus({"a\nb", "a\nc", "b\na"}, 3);
    EXPECT_EQ(answer, "a\nb");
    EXPECT_DOUBLE_EQ(agreement, (2.0 / 3 + 2.0 / 3 + 2.0) / 6);
}

TEST(CloudTriageTool, ArgumentsAndText) {
    auto backend = scripted({"정답: 3", "정답: 3", "정답: 4"}, "확실");
    const CloudTriageTool tool(backend);
    EXPECT_EQ(test::callError(tool, {}).message(), "task가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"task", "t"}, {"k", 2.5}}).message(), "k는 정수여야 합니다.");
    EXPECT_EQ(test::callError(tool, {{"task", "t"}, {"k", 1}}).message(), "k는 2~64입니다.");
    EXPECT_EQ(test::callError(tool, {{"task", "t"}, {"k", 65}}).message(), "k는 2~64입니다.");
    EXPECT_EQ(test::callError(tool, {{"task", "t"}, {"k", "3"}}).message(), "k는 숫자여야 합니다.");
    EXPECT_TRUE(backend->generateLog().empty());
    EXPECT_EQ(
        tool.call({{"task", "오늘 서울 날씨 알려줘"}}).content,
        "cloud · 웹 검색이나 최신 정보가 필요합니다.\n후보 0개 · 일치도 0.0% · 심판 생략 · 예상 절약 0토큰");
    EXPECT_EQ(
        tool.call({{"task", "1+2?"}}).content,
        "local · 답이 일치하고 심판도 확실하다고 봅니다.\n후보 3개 · 일치도 66.7% · 심판 확실 · 예상 절약 "
        "4토큰\n정답: 3");
    const auto json = tool.call({{"task", "1+2?"}, {"k", 3}, {"format", "json"}});
    EXPECT_EQ(json.content,
              "{\n  \"agreement\": 0.6666666666666666,\n  \"answer\": \"정답: 3\",\n  \"candidates\": 3,\n"
              "  \"estimated_cloud_tokens_saved\": 4,\n  \"judge\": \"확실\",\n  \"reason\": \"답이 일치하고 "
              "심판도 "
              "확실하다고 봅니다.\",\n  \"verdict\": \"local\"\n}");
}

}  // namespace
}  // namespace yelto
