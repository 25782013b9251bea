#include "documents/doc_conflicts_ai_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "model/on_device_model.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using Line = DocConflictsAITool::Line;

const std::vector<std::string> kNames = {"계약서", "견적서"};

TEST(DocConflictsAIParseLine, Cases) {
    struct Row {
        std::string line;
        std::optional<Line> parsed;
    };
    const std::vector<Row> rows = {
        {"표지 색상 | 계약서 | 파란색 | 견적서 | 빨간색", Line{"표지 색상", "계약서", "파란색", "견적서", "빨간색"}},
        {"계약서 | 3일 | 견적서 | 5일", Line{"모델", "계약서", "3일", "견적서", "5일"}},
        {"- 【납기】 | **계약서** | '3일' || • 견적서 | \"5일\"", Line{"납기", "계약서", "3일", "견적서", "5일"}},
        {"납기 | 계약서 | 계약서 | 3일 | 견적서 | 5일", Line{"납기", "계약서", "3일", "견적서", "5일"}},
        {"납기 | 계약서 | 3일 | 계약서 | 5일", std::nullopt},
        {"없음", std::nullopt},
        {"납기 | 계약서 | 견적서 | 5일", std::nullopt},
        {"납기 | 계약서 | 3일 | 견적서", std::nullopt},
        {"a | 계약서 | 1 | 견적서 | 2 | 계약서 | 3", Line{"a", "계약서", "1", "견적서", "2"}},
    };
    for (const Row& r : rows) EXPECT_EQ(DocConflictsAITool::parseLine(r.line, kNames), r.parsed) << r.line;
}

TEST(DocConflictsAIAnchor, Cases) {
    const std::string text = "납품 기한은 3 일 이내이며 단가는 5,000원이다. 담당 김철수 과장";
    struct Row {
        std::string value;
        std::optional<std::string> anchored;
    };
    const std::vector<Row> rows = {
        {"3일", "3일"},  // white space inside the document is ignored
        {"5,000원 (부가세 별도)", "5,000원"},
        {"김철수 과장 외 2명", "김철수 과장"},
        {"다", std::nullopt},  // one non-digit character
        {"5", "5"},
        {"  ", std::nullopt},
        {"없는 값", std::nullopt},
        {std::string(31, '1') + " 3", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(DocConflictsAITool::anchor(r.value, text), r.anchored) << r.value;
    EXPECT_EQ(DocConflictsAITool::compact(" a\tb\n c\u3000d "), "abcd");
}

struct ModelSetup {
    test::TempDir dir;
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();
    DocConflictsAITool tool(bool gpu = true) const {
        return DocConflictsAITool(
            std::make_shared<LocalServerModel>(backend, dir.path(), Environment{{"YELTO_GPU", gpu ? "1" : "0"}}));
    }
};

JSONValue docs(std::vector<std::pair<std::string, std::string>> named) {
    JSONValue::Array out;
    for (auto& [name, text] : named) out.push_back(JSONValue::object({{"name", name}, {"text", text}}));
    return JSONValue(std::move(out));
}

TEST(DocConflictsAIToolTest, SendsOneExactRequestAndKeepsAnchoredFindings) {
    ModelSetup s;
    s.backend->reply({"표지 색상 | 계약서 | 파란색 | 견적서 | 빨간색\n납기 | 계약서 | 없는값 | 견적서 | 빨간색\n"
                      "수량 | 계약서 | 10개 | 견적서 | 10 개"});
    const DocConflictsAITool tool = s.tool();
    const MCPToolResult result =
        tool.call({{"documents", docs({{"계약서", "표지는 파란색, 수량 10개"}, {"견적서", "표지는 빨간색, 수량 10 개"}})}});
    EXPECT_EQ(result.content, "1. 표지 색상: 계약서 '파란색' ↔ 견적서 '빨간색' (모델)");
    const auto log = s.backend->generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].content("system"), DocConflictsAITool::instructions());
    EXPECT_EQ(log[0].content("user"), "[계약서]\n표지는 파란색, 수량 10개\n\n[견적서]\n표지는 빨간색, 수량 10 개");
    ASSERT_TRUE(result.structured);
    EXPECT_EQ(*result.structured->get("conflicts"), JSONValue(JSONValue::Array{JSONValue::object(
                                      {{"topic", "표지 색상"}, {"first", "계약서"}, {"first_value", "파란색"},
                                       {"second", "견적서"}, {"second_value", "빨간색"}, {"source", "model"}})}));
}

TEST(DocConflictsAIToolTest, RuleFindingsComeFirstAndModelRepeatsAreDropped) {
    ModelSetup s;
    // Both dates read as amounts of one unit by the quantity reader: the model's line restates the rule.
    s.backend->reply({"납기 | A | 2025년 3월 31일 | B | 2025년 4월 15일"});
    const MCPToolResult result = s.tool().call(
        {{"documents", docs({{"A", "납품 기한은 2025년 3월 31일까지입니다."}, {"B", "납품 기한은 2025년 4월 15일까지입니다."}})}});
    EXPECT_EQ(result.content, "1. delivery: A '2025-03-31' ↔ B '2025-04-15'");

    ModelSetup t;
    t.backend->reply({"코드 | A | X100 | B | Y200\n코드 | B | Y200 | A | X100\n코드 | B | Y200 호 | A | X100 번"});
    EXPECT_EQ(t.tool().call({{"documents", docs({{"A", "코드 X100 번"}, {"B", "코드 Y200 호"}})}}).content,
              "1. 코드: A 'X100' ↔ B 'Y200' (모델)");
}

// Installments that miss the total were shown as "total: 5000000 ↔ 2000000", two values the
// documents never set against each other.
TEST(DocConflictsAIToolTest, AnInstallmentSumIsNoPairOfValues) {
    ModelSetup s;
    s.backend->reply({""});
    const MCPToolResult result = s.tool().call(
        {{"documents", docs({{"A", "출연료 총액은 5,000,000원으로 한다.\n계약금 : 1,000,000원\n잔금 : 2,000,000원"},
                             {"B", "공연은 5회로 한다."}})}});
    EXPECT_EQ(result.content.find("2000000"), std::string::npos) << result.content;
}

TEST(DocConflictsAIToolTest, DocumentsAndFailures) {
    ModelSetup s;
    s.backend->reply({"없음"});
    const DocConflictsAITool tool = s.tool();
    EXPECT_EQ(test::callError(tool, {}).message(), "documents가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"documents", "a"}}).message(), "documents가 필요합니다.");
    JSONValue::Array one{JSONValue::object({{"text", "a"}}), JSONValue("b")};
    EXPECT_EQ(test::callError(tool, {{"documents", JSONValue(one)}}).message(), "문서가 두 개 이상 필요합니다.");
    JSONValue::Array badName{JSONValue::object({{"name", 1}, {"text", "a"}})};
    EXPECT_EQ(test::callError(tool, {{"documents", JSONValue(badName)}}).message(), "name은 문자열이어야 합니다.");
    JSONValue::Array noText{JSONValue::object({{"name", "a"}})};
    EXPECT_EQ(test::callError(tool, {{"documents", JSONValue(noText)}}).message(), "text 또는 path가 필요합니다.");

    JSONValue::Array unnamed{JSONValue(3), JSONValue::object({{"text", "가"}}), JSONValue::object({{"text", "나"}}),
                             JSONValue::object({{"text", "다"}})};
    const MCPToolResult none = tool.call({{"documents", JSONValue(unnamed)}});
    EXPECT_EQ(none.content, "모순을 찾지 못했습니다.");
    EXPECT_EQ(*none.structured, JSONValue::object({{"conflicts", JSONValue(JSONValue::Array{})}}));
    EXPECT_EQ(s.backend->generateLog().back().content("user"), "[문서1]\n가\n\n[문서2]\n나\n\n[문서3]\n다");
    EXPECT_EQ(tool.call({{"documents", JSONValue(unnamed)}, {"format", "json"}}).content, "[]");

    const std::string big(DocConflictsAITool::kMaxRequestBytes, 'a');
    const std::size_t before = s.backend->generateLog().size();
    EXPECT_EQ(test::callError(tool, {{"documents", docs({{"a", big}, {"b", "x"}})}}).message(),
              "문서가 너무 큽니다: 모두 합쳐 2MiB까지 읽습니다.");
    EXPECT_EQ(s.backend->generateLog().size(), before);
}

TEST(DocConflictsAIToolTest, WithoutTheModelTheCallFailsNamingTheFix) {
    ModelSetup s;
    const std::string message =
        test::callError(s.tool(false), {{"documents", docs({{"A", "납품 기한은 2025년 3월 31일까지입니다."},
                                                            {"B", "납품 기한은 2025년 4월 15일까지입니다."}})}})
            .message();
    EXPECT_NE(message.find("yelto gpu on"), std::string::npos);
    EXPECT_TRUE(s.backend->generateLog().empty());
}

TEST(DocConflictsAIToolTest, SameAmountWrittenDifferentlyIsDropped) {
    ModelSetup s;
    s.backend->reply({"금액 | A | 4백만 원 | B | 4,000,000원\n수량 | A | 3개 | B | 30개"});
    const MCPToolResult result = s.tool().call({{"documents", docs({{"A", "대금 4백만 원, 3개"}, {"B", "대금 4,000,000원, 30개"}})}});
    // 3개 and 30개: "3개" is inside "30개"? No: compact forms differ and neither contains the other.
    EXPECT_EQ(result.content, "1. 수량: A '3개' ↔ B '30개' (모델)");
}

}  // namespace
}  // namespace yelto
