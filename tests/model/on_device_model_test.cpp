#include "model/on_device_model.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "model/summarize_tool.h"
#include "model/summarizer.h"
#include "model_fixtures.h"
#include "support/stand_in_model_server.h"
#include "text/compressor.h"

namespace yelto {
namespace {

using test::ScriptedModel;

TEST(LocalServerModel, IsAvailableExactlyWhenGPUOnModeIsOn) {
    struct Case {
        const char* env;       // YELTO_GPU, null when unset
        const char* settings;  // settings.json, null when missing
        bool available;
    };
    const Case cases[] = {
        {nullptr, nullptr, false}, {nullptr, R"({"gpu": true})", true}, {nullptr, R"({"gpu": false})", false},
        {"on", nullptr, true},     {"off", R"({"gpu": true})", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        if (c.settings) dir.write("settings.json", c.settings);
        Environment environment;
        if (c.env) environment["YELTO_GPU"] = c.env;
        const LocalServerModel model(std::make_shared<test::ScriptedGPUBackend>(), dir.path(), environment);
        const ModelAvailability state = model.availability();
        EXPECT_EQ(state.available, c.available)
            << (c.env ? c.env : "-") << " " << (c.settings ? c.settings : "-");
        if (!state.available) {
            EXPECT_EQ(state.reason, "GPU ON 모드가 꺼져 있습니다");
        }
    }
}

TEST(LocalServerModel, SeesGPUOnModeSwitchedAfterItWasMade) {
    test::TempDir dir;
    const LocalServerModel model(std::make_shared<test::ScriptedGPUBackend>(), dir.path(), Environment{});
    EXPECT_FALSE(model.availability().available);
    dir.write("settings.json", R"({"gpu": true})");
    EXPECT_TRUE(model.availability().available);
}

TEST(LocalServerModel, RespondSendsInstructionsAndPromptAndReturnsTheTextAsItCame) {
    ScriptedModel s;
    s.backend->reply({" 답 \n", "둘째"});
    EXPECT_EQ(s.model->respond("지시", "질문"), " 답 \n");

    const auto log = s.backend->generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].messages,
              (std::vector<ChatMessage>{ChatMessage::system("지시"), ChatMessage::user("질문")}));
    EXPECT_EQ(log[0].options, LocalServerModel::options("지시"));
    EXPECT_EQ(log[0].options.n, 1);
    EXPECT_EQ(log[0].options.model, "big");
    EXPECT_EQ(s.model->id(), "local-model-server");
}

TEST(LocalServerModel, PrefixCacheKeyNamesTheInstructions) {
    const auto a = LocalServerModel::options("지시 A").prefixCacheKey;
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->starts_with("local-"));
    EXPECT_EQ(a, LocalServerModel::options("지시 A").prefixCacheKey);
    EXPECT_NE(a, LocalServerModel::options("지시 B").prefixCacheKey);
}

TEST(LocalServerModel, RespondWhileOffFailsWithTheFixAndSendsNothing) {
    ScriptedModel s(/*gpuOn=*/false);
    try {
        s.model->respond("지시", "질문");
        FAIL() << "no error";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
        EXPECT_NE(error.message().find("`yelto gpu on`"), std::string::npos);
        EXPECT_NE(error.message().find("`yelto gpu start`"), std::string::npos);
    }
    EXPECT_TRUE(s.backend->generateLog().empty());
}

TEST(LocalServerModel, PrewarmSendsOneShortRequestOnlyWhileOnAndSwallowsFailures) {
    ScriptedModel off(/*gpuOn=*/false);
    Summarizer::prewarm(*off.model);
    EXPECT_TRUE(off.backend->generateLog().empty());

    ScriptedModel on;
    on.backend->onGenerate([](const test::GenerateRequest&) -> std::optional<std::vector<std::string>> {
        throw YeltoError::failed("GPU 엔진에 닿지 못했습니다");
    });
    EXPECT_NO_THROW(Summarizer::prewarm(*on.model));
    const auto log = on.backend->generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].messages, (std::vector<ChatMessage>{ChatMessage::system(Summarizer::instructions())}));
    EXPECT_EQ(log[0].options.maxTokens, 1);
    EXPECT_EQ(log[0].options.prefixCacheKey,
              LocalServerModel::options(Summarizer::instructions()).prefixCacheKey);
}

TEST(LocalServerModel, StandardModelTalksToTheServerAtItsDefaultURL) {
    test::StandInModelServer server;
    server.whenUserSays("다음 글을", " 서버 요약 ");
    test::TempDir dir;
    const auto model =
        LocalServerModel::standard(dir.path(), {{"YELTO_GPU", "on"}, {"YELTO_GPU_URL", server.url()}});
    EXPECT_EQ(Summarizer::summarize(*model, "본문", std::nullopt, 3), "서버 요약");
    const auto generate = server.requestsTo("generate");
    ASSERT_EQ(generate.size(), 1u);
    EXPECT_EQ(generate[0].lastUserMessage(), "다음 글을 3문장 안으로 요약해.\n---\n본문");

    test::ClosedPort closed;
    const auto down =
        LocalServerModel::standard(dir.path(), {{"YELTO_GPU", "on"}, {"YELTO_GPU_URL", closed.url()}});
    try {
        Summarizer::summarize(*down, "본문", std::nullopt, 3);
        FAIL() << "no error";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
        EXPECT_TRUE(error.message().starts_with("요약에 실패했습니다: GPU 엔진에 닿지 못했습니다("))
            << error.message();
    }
}

TEST(SummarizeTool, ReadsTextGoalAndSentencesWithAFloorOfOne) {
    struct Case {
        JSONValue::Object arguments;
        std::string prompt;
    };
    test::TempDir files;
    const std::string path = files.write("note.txt", "파일 본문");
    const Case cases[] = {
        {{{"text", "본문"}}, "다음 글을 3문장 안으로 요약해.\n---\n본문"},
        {{{"text", "본문"}, {"max_sentences", 0}}, "다음 글을 1문장 안으로 요약해.\n---\n본문"},
        {{{"text", "본문"}, {"max_sentences", 5}, {"goal", "원인"}},
         "목표: 원인\n다음 글을 5문장 안으로 요약해.\n---\n본문"},
        {{{"path", path}}, "다음 글을 3문장 안으로 요약해.\n---\n파일 본문"},
        // No format argument: a stray one is not read.
        {{{"text", "본문"}, {"format", 7}}, "다음 글을 3문장 안으로 요약해.\n---\n본문"},
    };
    for (const auto& c : cases) {
        ScriptedModel s;
        s.backend->reply({"요약"});
        const SummarizeTool tool(s.model);
        const MCPToolResult result = tool.call(c.arguments);
        EXPECT_EQ(result, MCPToolResult::text("요약"));
        ASSERT_EQ(s.backend->generateLog().size(), 1u);
        EXPECT_EQ(s.backend->generateLog()[0].content("user"), c.prompt);
    }
}

TEST(SummarizeTool, WrongArgumentsAreUsageErrors) {
    ScriptedModel s;
    const SummarizeTool tool(s.model);
    EXPECT_THROW(tool.call({}), YeltoError);
    EXPECT_THROW(tool.call({{"text", "t"}, {"max_sentences", 1.5}}), YeltoError);
    EXPECT_TRUE(s.backend->generateLog().empty());
}

TEST(SummarizeCommand, AddSummarySummarisesTheKeptLinesAndCountsTokensAgain) {
    ScriptedModel s;
    s.backend->reply({"빌드가 실패했다."});
    CompressResult result = Compressor::compress("ok\nerror: link failed\nok\n", CompressOptions{});
    SummarizeCommand::addSummary(*s.model, result, std::string("빌드"));

    EXPECT_EQ(result.summary, "빌드가 실패했다.");
    EXPECT_EQ(result.estimatedTokensAfter, Compressor::estimateTokens(result.text()));
    std::string kept;
    for (std::size_t i = 0; i < result.lines.size(); ++i) kept += (i ? "\n" : "") + result.lines[i].text;
    EXPECT_EQ(s.backend->generateLog().at(0).content("user"),
              "목표: 빌드\n다음 글을 3문장 안으로 요약해.\n---\n" + kept);
}

TEST(SummarizeCommand, AFailedSummaryLeavesTheResultAsItWas) {
    ScriptedModel s(/*gpuOn=*/false);
    CompressResult result = Compressor::compress("error: x\n", CompressOptions{});
    const CompressResult before = result;
    EXPECT_THROW(SummarizeCommand::addSummary(*s.model, result, std::nullopt), YeltoError);
    EXPECT_EQ(result.summary, before.summary);
    EXPECT_EQ(result.estimatedTokensAfter, before.estimatedTokensAfter);
    EXPECT_THROW(SummarizeCommand::run(*s.model, "text", std::nullopt), YeltoError);
}

TEST(SummarizeCommand, CompressToolSummarizerUsesTheModel) {
    ScriptedModel s;
    s.backend->reply({"요약"});
    EXPECT_EQ(summarizerFor(s.model)("글", std::nullopt, 2), "요약");
    EXPECT_EQ(s.backend->generateLog().at(0).content("user"), "다음 글을 2문장 안으로 요약해.\n---\n글");
}

}  // namespace
}  // namespace yelto
