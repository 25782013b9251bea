#include "readers/ui_render_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "support/scripted_gpu_backend.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using UIRenderCheck::Finding;
using UIRenderCheck::Render;

TEST(UIRenderCheckKind, KeywordsAnywhereInOrder) {
    struct Case {
        const char* text;
        std::optional<std::string> kind;
    } cases[] = {
        {"Element OVERFLOWS the viewport", "overflow"},
        {"버튼이 화면 밖으로 나감", "overflow"},
        {"low Contrast text", "contrast"},
        {"글이 안 읽힘", "contrast"},
        {"title truncated", "truncation"},
        {"말줄임표로 잘림", "truncation"},
        {"cards overlap", "overlap"},
        {"메뉴가 겹침", "overlap"},
        {"overlap and overflow", "overflow"},  // the first row wins
        {"header | 넘침", "overflow"},
        {"wrong font", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(UIRenderCheck::kind(c.text), c.kind) << c.text;
}

TEST(UIRenderCheckReview, NoRenderingsNoCall) {
    test::ScriptedGPUBackend backend;
    const auto report = UIRenderCheck::review({}, backend);
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(report.renders, 0);
    EXPECT_TRUE(report.findings.empty());
    EXPECT_TRUE(backend.seeLog().empty());
}

TEST(UIRenderCheckReview, MeasuredKindsDecideTheFindings) {
    struct Case {
        const char* name;
        std::vector<std::string> dom;
        const char* reply;
        std::vector<Finding> findings;
    } cases[] = {
        {"no measurement", {}, "overflow | 헤더 | 넘침", {}},
        {"three overflows, model says none", {"a overflow", "b overflow", "c overflow"}, "없음", {{"wide", "overflow", "a overflow", "dom"}}},
        {"confirmed", {"title truncated"}, "  truncation | 제목 | 잘림\t\n", {{"wide", "truncation", "truncation | 제목 | 잘림", "both"}}},
        {"kind from the whole line", {"x overflow"}, "header | overflow", {{"wide", "overflow", "header | overflow", "both"}}},
        {"unmeasured kind dropped", {"x overflow"}, "overlap | 카드", {{"wide", "overflow", "x overflow", "dom"}}},
        {"no-problem markers", {"x overflow", "y overlap"}, "overflow 않음\nnone overlap\n정상 overflow", {{"wide", "overflow", "x overflow", "dom"}, {"wide", "overlap", "y overlap", "dom"}}},
        {"first line of a kind", {"x overflow"}, "overflow | 하나\noverflow | 둘", {{"wide", "overflow", "overflow | 하나", "both"}}},
        {"confirmed first, then DOM order", {"a overlap", "b contrast", "c overflow"}, "|||\r\n| overflow | 오른쪽\u2028contrast | 회색",
         {{"wide", "overflow", "| overflow | 오른쪽", "both"}, {"wide", "contrast", "contrast | 회색", "both"}, {"wide", "overlap", "a overlap", "dom"}}},
        {"an issue with no kind", {"font is ugly"}, "overflow", {}},
    };
    for (const auto& c : cases) {
        test::ScriptedGPUBackend backend;
        backend.replyToSee(c.reply);
        const auto report = UIRenderCheck::review({{"wide", 1280, "/r/wide.png", c.dom}}, backend);
        EXPECT_EQ(report.findings, c.findings) << c.name;
        EXPECT_EQ(report.ok, c.findings.empty()) << c.name;
        EXPECT_EQ(report.renders, 1) << c.name;
    }
}

TEST(UIRenderCheckReview, PromptHintAndOneFindingPerCondition) {
    test::ScriptedGPUBackend backend;
    backend.replyToSee("없음");
    std::vector<std::string> nine;
    for (int i = 1; i <= 9; ++i) nine.push_back("issue " + std::to_string(i) + (i == 9 ? " overlap" : ""));
    const auto report = UIRenderCheck::review({{"wide", 1280, "/r/w.png", nine}, {"narrow", 375, "/r/n.png", {}}, {"dark", 1280, "/r/d.png", {"overlap"}}}, backend);
    const auto log = backend.seeLog();
    ASSERT_EQ(log.size(), 3u);
    const std::string base =
        "이 웹 화면 그림에서 깨진 곳만 찾는다: 화면 밖으로 넘친 요소(overflow), 배경과 거의 같은 색이라 안 읽히는 글(contrast),\n"
        "잘린 글(truncation), 서로 겹친 요소(overlap). 디자인 취향은 쓰지 않는다.\n"
        "한 줄에 하나씩 \"종류 | 어디 | 무엇\" 으로 쓴다. 종류는 overflow, contrast, truncation, overlap 중 하나. 없으면 없음.";
    EXPECT_EQ(log[0].prompt, base + "\n브라우저 측정이 의심한 곳: issue 1; issue 2; issue 3; issue 4; issue 5; issue 6; issue 7; issue 8");
    EXPECT_EQ(log[1].prompt, base);
    EXPECT_EQ(log[0].maxTokens, 300);
    EXPECT_EQ(log[0].images, (std::vector<std::filesystem::path>{"/r/w.png"}));
    EXPECT_EQ(report.findings, (std::vector<Finding>{{"wide", "overlap", "issue 9 overlap", "dom"}, {"dark", "overlap", "overlap", "dom"}}));
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.renders, 3);
    EXPECT_EQ(report.json().get("findings")->arrayValue()->at(0), JSONValue::object({{"condition", "wide"}, {"kind", "overlap"}, {"detail", "issue 9 overlap"}, {"source", "dom"}}));

    test::ScriptedGPUBackend failing;
    EXPECT_EQ(test::errorOf([&] { UIRenderCheck::review({{"wide", 1, "/r/w.png", {}}}, failing); }).message(),
              "scripted backend: see is not scripted");
}

}  // namespace
}  // namespace yelto
