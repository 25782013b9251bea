#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "egress/guard_kit.h"
#include "support/scripted_gpu_backend.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

std::shared_ptr<const MCPTool> visualGuard(std::shared_ptr<const GPUBackend> backend) {
    return GuardKit{std::move(backend), {}}.visualTools().at(0);
}

struct Guard {
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();

    MCPToolResult call(const std::vector<std::string>& texts, JSONValue::Object extra = {}) const {
        JSONValue::Array boxes;
        for (std::size_t i = 0; i < texts.size(); ++i)
            boxes.push_back(JSONValue::object({{"text", texts[i]},
                                               {"x", 0},
                                               {"y", static_cast<double>(10 * i)},
                                               {"w", 100},
                                               {"h", 8}}));
        extra.emplace("image", "s.png");
        extra.emplace("purpose", "질문");
        extra.emplace("boxes", std::move(boxes));
        return visualGuard(backend)->call(extra);
    }
};

TEST(VisualGuard, RuleFindings) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"file", "edit", "view", "help", "window"}, "보내도 됨 · 유지 5개"},
        {{"token=abc123"}, "가리고 보냄 · 유지 0개\n0 credential 민감 정보 규칙"},
        {{"file", "password: hunter22 sk-abcdefgh12345"}, "가리고 보냄 · 유지 1개\n1 credential 민감 정보 규칙"},
        {{"see build.corp.internal now"}, "가리고 보냄 · 유지 0개\n0 internal 민감 정보 규칙"},
        {{"view", "메일 kim@example.com"}, "가리고 보냄 · 유지 1개\n1 email 민감 정보 규칙"},
        {{"여권 M12345678"}, "가리고 보냄 · 유지 0개\n0 passport 민감 정보 규칙"},
    };
    for (const auto& [texts, expected] : cases) {
        Guard g;
        EXPECT_EQ(g.call(texts).content, expected) << texts.back();
        EXPECT_TRUE(g.backend->generateLog().empty());
    }
}

TEST(VisualGuard, CandidateReplies) {
    const std::vector<std::string> texts = {"file", "메뉴판", "Falcon release", "view"};
    const std::string failed = "가리고 보냄 · 유지 2개\n1 sensitive 판정 실패 · 확인 필요\n2 sensitive 판정 실패 · 확인 필요";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"sensitive":[2]})", "가리고 보냄 · 유지 3개\n2 sensitive 이름·코드명 의심"},
        {R"({"sensitive":["1", 9]})", "가리고 보냄 · 유지 3개\n1 sensitive 이름·코드명 의심"},
        {R"({"sensitive":[]})", "보내도 됨 · 유지 4개"},
        {R"({"sensitive":[0, 3]})", failed},  // no candidate among them
        {R"({"sensitive":[1.5]})", failed},
        {R"({"sensitive":"1"})", failed},
        {"no json here", failed},
    };
    for (const auto& [reply, expected] : cases) {
        Guard g;
        g.backend->reply({reply});
        EXPECT_EQ(g.call(texts).content, expected) << reply;
        ASSERT_EQ(g.backend->generateLog().size(), 1u);
        EXPECT_NE(g.backend->generateLog()[0].content("user").find("보내는 목적: 질문\n상자(번호 글):\n1 메뉴판\n2 Falcon release"),
                  std::string::npos);
    }
    Guard down;
    down.backend->failWhenUserSays("", YeltoError::failed("down"));
    EXPECT_EQ(down.call(texts).content, failed);
}

TEST(VisualGuard, PlanRectangleOverlapGivesItsKind) {
    Guard g;
    JSONValue::Object arguments{{"image", "s.png"}, {"purpose", "질문"}};
    // The second box lies over the first one's rectangle; the third only touches it.
    arguments.emplace("boxes", JSONValue::array({
                                   JSONValue::object({{"text", "전화 010-1234-5678"}, {"x", 0}, {"y", 0}, {"w", 100}, {"h", 10}}),
                                   JSONValue::object({{"text", "zz"}, {"x", 50}, {"y", 2}, {"w", 10}, {"h", 5}}),
                                   JSONValue::object({{"text", "zz"}, {"x", 0}, {"y", 10}, {"w", 100}, {"h", 10}}),
                               }));
    const std::string text = visualGuard(g.backend)->call(arguments).content;
    EXPECT_EQ(text, "가리고 보냄 · 유지 1개\n0 phone 민감 정보 규칙\n1 phone 민감 정보 규칙");
}

TEST(VisualGuard, PicturePath) {
    Guard g;
    g.backend->replyToSee("token=abc123\n\nkim@example.com\n");
    const MCPToolResult r = visualGuard(g.backend)->call(
        {{"image", "s.png"}, {"purpose", "질문"}, {"format", "json"}});
    ASSERT_TRUE(r.structured);
    EXPECT_EQ(*r.structured->get("verdict")->stringValue(), "보내지 말 것");
    const JSONValue::Array& boxes = *r.structured->get("boxes")->arrayValue();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(boxes[0].get("number"));
    EXPECT_EQ(*boxes[1].get("kind")->stringValue(), "email");
    ASSERT_EQ(g.backend->seeLog().size(), 1u);
    EXPECT_TRUE(g.backend->seeLog()[0].images.at(0).is_absolute());
    EXPECT_EQ(g.backend->seeLog()[0].maxTokens, 384);

    const std::string text =
        visualGuard(g.backend)->call({{"image", "s.png"}, {"purpose", "질문"}}).content;
    EXPECT_EQ(text, "보내지 말 것 · 유지 0개\n위치 미상 credential 민감 정보 규칙\n위치 미상 email 민감 정보 규칙");

    Guard down;  // see is not scripted: it throws
    const JSONValue::Object plain{{"image", "s.png"}, {"purpose", "질문"}};
    EXPECT_EQ(visualGuard(down.backend)->call(plain).content, "보내지 말 것 · 유지 0개");
}

TEST(VisualGuard, Errors) {
    Guard g;
    auto tool = visualGuard(g.backend);
    EXPECT_EQ(test::errorOf([&] { tool->call({{"purpose", "질문"}, {"boxes", JSONValue::array()}}); }).message(),
              "image가 필요합니다.");
    EXPECT_EQ(test::errorOf([&] { tool->call({{"image", "s.png"}, {"purpose", "질문"}, {"boxes", nullptr}}); }).message(),
              "boxes는 [{text, x, y, w, h}] 배열이어야 합니다.");
}

}  // namespace
}  // namespace yelto
