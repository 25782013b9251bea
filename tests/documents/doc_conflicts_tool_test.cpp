#include "documents/doc_conflicts_tool.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

TEST(DocConflictsTool, DocumentsNamedByPathAndFiles) {
    const test::TempDir dir;
    const std::string a = dir.write("a.txt", "참가비는 3만원입니다.\n참가비는 5만원입니다.");
    const std::string b = dir.write("b.txt", "참가비는 4만원입니다.");
    const DocConflictsTool tool;
    // One file alone is audited within itself.
    const MCPToolResult single = tool.call({{"files", JSONValue(a)}});
    EXPECT_EQ(single.content, "충돌 의심 1건\n" + a + " 1행 “참가비는 3만원입니다.” ↔ " + a +
                                  " 2행 “참가비는 5만원입니다.” (97%)");
    // An item named by its path (name null), then a file: two documents.
    const MCPToolResult both = tool.call(
        {{"documents", JSONValue::array({JSONValue::object({{"name", nullptr}, {"path", JSONValue(b)}})})},
         {"files", JSONValue::array({JSONValue(a)})},
         {"tolerance", 0.5}});
    ASSERT_TRUE(both.structured.has_value());
    const JSONValue::Array& facts = *both.structured->get("facts")->arrayValue();
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(*facts[0].get("document")->stringValue(), b);
    EXPECT_EQ(*facts[2].get("document")->stringValue(), a);
    EXPECT_EQ(both.content.substr(0, both.content.find('\n')), "충돌 의심 1건");
}

TEST(DocConflictsTool, Refusals) {
    const DocConflictsTool tool;
    const auto message = [&](JSONValue::Object arguments) { return test::callError(tool, arguments).message(); };
    EXPECT_EQ(message({{"tolerance", "x"}}), "tolerance는 숫자여야 합니다.");
    EXPECT_EQ(message({{"tolerance", -0.5}, {"documents", 3}}), "허용 오차는 0 이상이어야 합니다.");
    EXPECT_EQ(message({{"documents", JSONValue::array({JSONValue(3)})}}), "문서 이름이 필요합니다.");
    EXPECT_EQ(message({{"documents", JSONValue::array({JSONValue::object({{"path", 3}})})}}),
              "path는 문자열이어야 합니다.");
    EXPECT_EQ(message({{"documents", JSONValue::array({JSONValue::object({{"name", "A"}, {"text", 3}})})}}),
              "text는 문자열이어야 합니다.");
    // A failing item is reported before files are read.
    EXPECT_EQ(message({{"documents", JSONValue::array({JSONValue::object({{"name", "A"}})})}, {"files", 3}}),
              "text 또는 path가 필요합니다.");
    EXPECT_EQ(message({{"files", 3}}), "files는 문자열 배열이어야 합니다.");
    const std::string big((16u << 20) + 1, 'a');
    EXPECT_NE(message({{"documents", JSONValue::array({JSONValue::object({{"name", "A"}, {"text", big}})})}})
                  .find("16MiB"),
              std::string::npos);
}

TEST(DocConflictsTool, TooManyFactsIsAUsageError) {
    std::string text;
    for (int i = 0; i < 20001; ++i) text += "수량은 " + std::to_string(i) + "개\n";
    const DocConflictsTool tool;
    const YeltoError e = test::callError(tool, {{"documents", JSONValue::array({JSONValue::object(
                                                                   {{"name", "A"}, {"text", JSONValue(text)}})})}});
    EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
    EXPECT_NE(e.message().find("20000"), std::string::npos);
}

// One 140 KB file named 995 times (a 62 KB request) was read and compared 995 times.
TEST(DocConflictsTool, DocumentCountAndTotalBytesAreCapped) {
    const test::TempDir dir;
    const std::string a = dir.write("a.txt", "참가비는 3만원입니다.\n");
    const DocConflictsTool tool;
    JSONValue files = JSONValue::array();
    for (int i = 0; i < 995; ++i) files.push(a);
    EXPECT_EQ(test::callError(tool, {{"files", files}}).message(), "문서가 너무 많습니다: 한 번에 100개까지 대조합니다.");
    // Documents and files count together.
    JSONValue documents = JSONValue::array();
    for (int i = 0; i < 60; ++i) documents.push(JSONValue::object({{"name", "D" + std::to_string(i)}, {"text", "x"}}));
    JSONValue forty = JSONValue::array();
    for (int i = 0; i < 41; ++i) forty.push(a);
    EXPECT_EQ(test::callError(tool, {{"documents", documents}, {"files", forty}}).message(),
              "문서가 너무 많습니다: 한 번에 100개까지 대조합니다.");
    // Three documents of 12 MiB each pass the one-document cap but not the total.
    const std::string twelve((std::size_t{12} << 20), 'a');
    JSONValue large = JSONValue::array();
    for (int i = 0; i < 3; ++i) large.push(JSONValue::object({{"name", "L" + std::to_string(i)}, {"text", twelve}}));
    EXPECT_EQ(test::callError(tool, {{"documents", large}}).message(),
              "문서가 모두 합쳐 너무 큽니다: 한 번에 32MiB까지 대조합니다.");
    JSONValue hundred = JSONValue::array();
    for (int i = 0; i < 100; ++i) hundred.push(a);
    EXPECT_TRUE(tool.call({{"files", hundred}}).structured.has_value());
}

}  // namespace
}  // namespace yelto
