#include "model/summarizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "model_fixtures.h"
#include "text/unicode.h"

namespace yelto {
namespace {

using test::ScriptedModel;

std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

std::vector<std::size_t> lengths(const std::vector<std::string>& chunks) {
    std::vector<std::size_t> out;
    for (const auto& c : chunks) out.push_back(Unicode::graphemeCount(c));
    return out;
}

TEST(SummarizerSplit, ChunkLengthsFollowLineFeedsAndTheSize) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> expected;
    };
    const Case cases[] = {
        {"empty text", "", {0}},
        {"line feeds only", "\n\n\n", {0}},
        {"exactly the size", repeat("a", 4500), {4500}},
        {"one past the size", repeat("a", 4501), {4500, 1}},
        {"two lines fill one chunk", repeat("a", 2249) + "\n" + repeat("b", 2250), {4500}},
        {"two lines one too many", repeat("a", 2250) + "\n" + repeat("b", 2250), {2250, 2250}},
        {"Hangul syllables count one each", repeat("가", 4501), {4500, 1}},
        {"long line after a short one", "x\n" + repeat("a", 9001), {1, 4500, 4500, 1}},
        // A carriage return and a line feed are one character, not a line feed.
        {"CRLF lines are cut at the size", repeat("abcd\r\n", 1000), {4500, 500}},
    };
    for (const auto& c : cases) EXPECT_EQ(lengths(Summarizer::split(c.text)), c.expected) << c.name;
}

TEST(SummarizerSplit, KeepsInnerAndTrailingEmptyLinesAndDropsLeadingOnes) {
    EXPECT_EQ(Summarizer::split("\n\na\n\nb\n", 4500), (std::vector<std::string>{"a\n\nb\n"}));
    // A chunk that starts after a break loses its leading empty pieces.
    EXPECT_EQ(Summarizer::split("aaaa\n\nbb", 4), (std::vector<std::string>{"aaaa", "bb"}));
    EXPECT_EQ(Summarizer::split("ab\ncd\nef", 5), (std::vector<std::string>{"ab\ncd", "ef"}));
}

TEST(Summarizer, OneChunkSendsTheInstructionsAndTheOneChunkPrompt) {
    ScriptedModel s;
    s.backend->reply({"  요약입니다.\n"});
    EXPECT_EQ(Summarizer::summarize(*s.model, "빌드가 실패했다", std::string("빌드 오류"), 3), "요약입니다.");

    const auto log = s.backend->generateLog();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].messages.size(), 2u);
    EXPECT_EQ(log[0].messages[0], ChatMessage::system(Summarizer::instructions()));
    EXPECT_EQ(log[0].messages[1].content,
              "목표: 빌드 오류\n다음 글을 3문장 안으로 요약해.\n---\n빌드가 실패했다");
    EXPECT_EQ(log[0].options.n, 1);
}

TEST(Summarizer, GoalLineIsThereForAnEmptyGoalAndAbsentWithoutOne) {
    ScriptedModel s;
    Summarizer::summarize(*s.model, "", std::string(), 1);
    Summarizer::summarize(*s.model, "", std::nullopt, 1);
    const auto log = s.backend->generateLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].content("user"), "목표: \n다음 글을 1문장 안으로 요약해.\n---\n");
    EXPECT_EQ(log[1].content("user"), "다음 글을 1문장 안으로 요약해.\n---\n");
}

TEST(Summarizer, ManyChunksAreSummarisedThenJoinedInChunkOrder) {
    ScriptedModel s;
    const std::string text = repeat("a", 4500) + "\n" + repeat("b", 4500) + "\n" + "c";
    // Answers arrive out of order: the first chunk is the slowest.
    s.backend->onGenerate([](const test::GenerateRequest& r) -> std::optional<std::vector<std::string>> {
        const std::string user = r.content("user");
        if (user.find("1/3번째") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return std::vector<std::string>{"첫째"};
        }
        if (user.find("2/3번째") != std::string::npos) return std::vector<std::string>{"둘째"};
        if (user.find("3/3번째") != std::string::npos) return std::vector<std::string>{"셋째"};
        return std::vector<std::string>{" 전체 요약 "};
    });

    EXPECT_EQ(Summarizer::summarize(*s.model, text, std::string("g"), 2), "전체 요약");

    const auto log = s.backend->generateLog();
    ASSERT_EQ(log.size(), 4u);
    std::set<std::string> chunkPrompts;
    for (std::size_t i = 0; i < 3; ++i) chunkPrompts.insert(log[i].content("user"));
    EXPECT_EQ(chunkPrompts,
              (std::set<std::string>{
                  "목표: g\n다음은 긴 글의 1/3번째 조각이다. 핵심만 2문장 안으로 요약해.\n---\n" +
                      repeat("a", 4500),
                  "목표: g\n다음은 긴 글의 2/3번째 조각이다. 핵심만 2문장 안으로 요약해.\n---\n" +
                      repeat("b", 4500),
                  "목표: g\n다음은 긴 글의 3/3번째 조각이다. 핵심만 2문장 안으로 요약해.\n---\nc",
              }));
    EXPECT_EQ(log[3].content("user"),
              "목표: g\n다음은 긴 글의 조각별 요약이다. 전체를 2문장 안으로 합쳐 요약해.\n---\n"
              "[1] 첫째\n[2] 둘째\n[3] 셋째");
    for (const auto& request : log) EXPECT_EQ(request.content("system"), Summarizer::instructions());
}

TEST(Summarizer, FinalPromptCarriesAtMostTheChunkSizeOfJoinedSummaries) {
    ScriptedModel s;
    const std::string longSummary = repeat("요", 600);
    s.backend->replyWhenUserSays("번째 조각", {longSummary});
    std::string text;
    for (int i = 0; i < 10; ++i) text += repeat("x", 4500) + "\n";

    Summarizer::summarize(*s.model, text, std::nullopt, 3);

    const auto log = s.backend->generateLog();
    ASSERT_EQ(log.size(), 11u);
    const std::string header = "다음은 긴 글의 조각별 요약이다. 전체를 3문장 안으로 합쳐 요약해.\n---\n";
    const std::string final = log.back().content("user");
    ASSERT_TRUE(final.starts_with(header));
    const std::string carried = final.substr(header.size());
    EXPECT_EQ(Unicode::graphemeCount(carried), 4500u);
    EXPECT_TRUE(carried.starts_with("[1] " + longSummary + "\n[2] "));
}

TEST(Summarizer, ChunkCallsRunAtMostFourAtATime) {
    ScriptedModel s;
    s.backend->duringGenerate([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    Summarizer::summarize(*s.model, repeat(repeat("z", 4500) + "\n", 12), std::nullopt, 3);
    EXPECT_EQ(s.backend->generateLog().size(), 13u);
    EXPECT_LE(s.backend->maxConcurrentGenerates(), Summarizer::kParallelChunks);
    EXPECT_GE(s.backend->maxConcurrentGenerates(), 2u);
}

TEST(Summarizer, OneFailingChunkFailsTheWholeSummaryWithItsError) {
    ScriptedModel s;
    s.backend->failWhenUserSays("2/4번째", YeltoError::failed("GPU 엔진 오류 503: busy"));
    try {
        Summarizer::summarize(*s.model,
                              repeat("a", 4500) + "\nb\n" + repeat("c", 4500) + "\n" + repeat("d", 10),
                              std::nullopt, 3);
        FAIL() << "no error";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
        EXPECT_EQ(error.message(), "요약에 실패했습니다: GPU 엔진 오류 503: busy");
    }
    // No final prompt was sent.
    for (const auto& request : s.backend->generateLog())
        EXPECT_EQ(request.content("user").find("조각별 요약"), std::string::npos);
}

TEST(Summarizer, WithoutGPUOnModeFailsWithTheLinuxFixAndSendsNothing) {
    ScriptedModel s(/*gpuOn=*/false);
    try {
        Summarizer::summarize(*s.model, "text", std::nullopt, 3);
        FAIL() << "no error";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
        EXPECT_EQ(
            error.message(),
            "로컬 모델을 쓸 수 없습니다 (GPU ON 모드가 꺼져 있습니다). `yelto gpu on`으로 GPU ON 모드를 켜고 "
            "`yelto gpu start`로 로컬 모델 서버를 띄우세요.");
    }
    EXPECT_TRUE(s.backend->generateLog().empty());
    EXPECT_FALSE(Summarizer::isAvailable(*s.model));
    EXPECT_EQ(Summarizer::unavailableReason(*s.model), "GPU ON 모드가 꺼져 있습니다");
}

TEST(Summarizer, InstructionsAreFourLinesWithoutAFinalLineFeed) {
    const std::string& text = Summarizer::instructions();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_TRUE(text.ends_with("\"볼트\"는 옵시디언 노트 앱의 볼트다."));
    EXPECT_EQ(text.find("맥"), std::string::npos);
}

}  // namespace
}  // namespace yelto
