#include "evidence/context_hunt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/error.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

std::shared_ptr<const GPUBackend> borrowed(const GPUBackend& backend) {
    return std::shared_ptr<const GPUBackend>(&backend, [](const GPUBackend*) {});
}

class ContextHuntCall : public ::testing::Test {
protected:
    ContextHuntCall() {
        const std::string file =
            dir.write("notes/deploy.md", "# 배포\n배포는 매주 목요일 오후 3시에 한다.\n담당은 운영팀.\n");
        root = dir.path() + "/notes";
        source = std::filesystem::canonical(file).string() + ":1-3";
    }
    test::TempDir dir;
    std::string root, source;
    test::ScriptedGPUBackend backend;
};

TEST_F(ContextHuntCall, ModelPickedSentenceWithItsSource) {
    backend.reply({R"({"quotes":[{"doc":0,"text":"배포는 매주 목요일 오후 3시에 한다."}]})"});
    const ContextHuntTool tool(borrowed(backend));
    const MCPToolResult result =
        tool.call({{"question", "배포는 언제 하나요?"}, {"roots", JSONValue::array({root})}});
    EXPECT_EQ(result.content, "내 컴퓨터 자료 근거(원문 발췌):\n- [" + source +
                                  "] 배포는 매주 목요일 오후 3시에 한다.\n(문단 1개 중 선별)");
    ASSERT_TRUE(result.structured);
    EXPECT_EQ(*result.structured->get("model_used"), JSONValue(true));
    EXPECT_EQ(*result.structured->get("searched"), JSONValue(1));
    EXPECT_EQ(*result.structured->get("question"), JSONValue("배포는 언제 하나요?"));
    const auto log = backend.generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].options.model, "big");
    EXPECT_EQ(log[0].options.maxTokens, 700);
    EXPECT_EQ(log[0].content("user"), "질문: 배포는 언제 하나요?\n\n문단:\n[0] (" + source +
                                          ")\n# 배포\n배포는 매주 목요일 오후 3시에 한다.\n담당은 운영팀.");

    const MCPToolResult json = tool.call(
        {{"question", "배포는 언제 하나요?"}, {"roots", JSONValue::array({root})}, {"format", "json"}});
    EXPECT_EQ(json.structured, result.structured);
    EXPECT_NE(json.content.find("\"model_used\": true"), std::string::npos);
}

TEST_F(ContextHuntCall, FallsBackToExcerptsOrTheNotFoundBundle) {
    const struct {
        std::string reply;
        std::int64_t budget;
        std::string bundle;
        bool modelUsed;
    } cases[] = {
        {"", 5000,
         "내 컴퓨터 자료 근거(원문 발췌):\n- [{src}] # 배포\n배포는 매주 목요일 오후 3시에 한다.\n담당은 "
         "운영팀.",
         false},
        {R"({"quotes":[]})", 5000, "(내 컴퓨터 자료에서 관련 근거를 찾지 못함)", true},
        {R"({"quotes":[{"doc":3,"text":"배포"},{"doc":0,"text":"지어낸 문장"}]})", 4,
         "내 컴퓨터 자료 근거(원문 발췌):\n- [{src}] # 배포", false},
        {R"({"quotes":[{"doc":0,"text":"배포는 매주 목요일 오후 3시에 한다."}]})", 0,
         "(내 컴퓨터 자료에서 관련 근거를 찾지 못함)", false},
    };
    for (const auto& c : cases) {
        test::ScriptedGPUBackend model;
        model.reply({c.reply});
        const auto result = ContextHunt::run("배포는 언제 하나요?", {root}, 8, c.budget, model);
        std::string expected = c.bundle;
        if (const auto at = expected.find("{src}"); at != std::string::npos) expected.replace(at, 5, source);
        EXPECT_EQ(result.bundle, expected) << c.reply;
        EXPECT_EQ(result.modelUsed, c.modelUsed) << c.reply;
    }
}

TEST_F(ContextHuntCall, EmptyRootsAskNothing) {
    const ContextHuntTool tool(borrowed(backend));
    const MCPToolResult result = tool.call({{"question", ""}, {"roots", JSONValue::array()}});
    EXPECT_EQ(result.content, "(내 컴퓨터 자료에서 관련 근거를 찾지 못함)\n(문단 0개 중 선별)");
    EXPECT_EQ(*result.structured->get("model_used"), JSONValue(false));
    EXPECT_TRUE(backend.generateLog().empty());
    EXPECT_TRUE(backend.rerankLog().empty());
}

TEST_F(ContextHuntCall, Arguments) {
    const ContextHuntTool tool(borrowed(backend));
    EXPECT_EQ(test::callError(tool, {{"question", "q"}}).message(), "question과 roots가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"question", "q"}, {"roots", JSONValue::array({1})}}).message(),
              "roots는 문자열 배열이어야 합니다.");
    EXPECT_EQ(test::callError(tool, {{"question", "q"}, {"roots", root}, {"budget", "9"}}).message(),
              "budget은 정수여야 합니다.");
    EXPECT_EQ(
        test::callError(tool, {{"question", "q"}, {"roots", JSONValue::array({root, "없는곳"})}}).message(),
        "경로가 없습니다: 없는곳");
    // max_snippets below 1 still ranks one passage.
    dir.write("notes/more.md", "배포 후 점검");
    backend.reply({""});
    const auto result = tool.call({{"question", "배포"}, {"roots", root}, {"max_snippets", -5}});
    EXPECT_EQ(result.structured->get("quotes")->arrayValue()->size(), 1u);
}

}  // namespace
}  // namespace yelto
