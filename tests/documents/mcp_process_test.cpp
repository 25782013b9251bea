#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/json.h"
#include "support/mcp_client.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

JSONValue documents() {
    return JSONValue::array({JSONValue::object({{"name", "계약서"}, {"text", "표지는 파란색으로 인쇄한다."}}),
                             JSONValue::object({{"name", "견적서"}, {"text", "표지: 빨간색 인쇄"}})});
}

// doc_conflicts_ai over `yelto mcp` in GPU ON mode: one generate request to the model server
// holding both documents, and the model's line kept because both values stand in the documents.
TEST(DocumentsMCPProcess, ConflictsAIAsksTheModelServerOnce) {
    test::StandInModelServer model;
    model.whenUserSays("[계약서]", "표지 색상 | 계약서 | 파란색 | 견적서 | 빨간색");
    const test::TempDir data;
    test::MCPClient mcp({{"YELTO_DATA_DIR", data.path()}, {"YELTO_GPU", "1"}, {"YELTO_GPU_URL", model.url()}});

    const std::string answer = mcp.text("doc_conflicts_ai", {{"documents", documents()}});
    EXPECT_NE(answer.find("표지 색상: 계약서 '파란색' ↔ 견적서 '빨간색' (모델)"), std::string::npos) << answer;
    EXPECT_EQ(model.requestsTo("generate").size(), 1u);

    const JSONValue json = mcp.call("doc_conflicts_ai", {{"documents", documents()}, {"format", "json"}});
    const JSONValue* content = json.get("structuredContent");
    ASSERT_NE(content, nullptr);
    const JSONValue* structured = content->get("conflicts");
    ASSERT_NE(structured, nullptr);
    ASSERT_TRUE(structured->arrayValue());
    ASSERT_EQ(structured->arrayValue()->size(), 1u);
    EXPECT_EQ(*structured->arrayValue()->at(0).get("source")->stringValue(), "model");

    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

}  // namespace
}  // namespace yelto
