#include "documents/doc_compare_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/error.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "text/text_features.h"

namespace yelto {
namespace {

JSONValue::Object args(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return JSONValue::Object(members);
}

TEST(DocCompareTool, FilesHomeAndInvalidUTF8) {
    const test::TempDir home;
    home.write("a.txt", "제1조 가\xff나");
    const char* saved = std::getenv("HOME");
    const std::string savedHome = saved ? saved : "";
    setenv("HOME", home.path().c_str(), 1);
    const DocCompareTool tool(nullptr);
    const MCPToolResult result = tool.call(args({{"before_path", "~/a.txt"}, {"after", "제1조 가\xef\xbf\xbd나"}}));
    EXPECT_EQ(result.content, "조항 1 → 1, 그대로 1, 변경 0 (높음 0, 중간 0, 낮음 0)");
    EXPECT_FALSE(result.structured.has_value());
    // An empty before is the text; the path beside it is not read.
    const MCPToolResult empty = tool.call(args({{"before", ""}, {"before_path", "~/missing"}, {"after", "x"}}));
    EXPECT_EQ(empty.content, "조항 0 → 1, 그대로 0, 변경 1 (높음 0, 중간 1, 낮음 0)\n! [추가] x: 조항 추가");
    const YeltoError missing = test::callError(tool, args({{"before", "x"}, {"after_path", "~/missing.txt"}}));
    EXPECT_EQ(missing.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(missing.message(), "파일이 없습니다: ~/missing.txt");
    if (saved) setenv("HOME", savedHome.c_str(), 1);
}

TEST(DocCompareTool, ArgumentErrorsInOrder) {
    const DocCompareTool tool(std::make_shared<HashEmbedder>(256));
    EXPECT_EQ(test::callError(tool, args({{"after", "x"}})).message(), "before 또는 before_path가 필요합니다.");
    EXPECT_EQ(test::callError(tool, args({{"before", "x"}})).message(), "after 또는 after_path가 필요합니다.");
    EXPECT_EQ(test::callError(tool, args({{"before", nullptr}, {"before_path", 3}})).message(),
              "before_path는 문자열이어야 합니다.");
    EXPECT_EQ(test::callError(tool, args({{"before", "x"}, {"after", "y"}, {"limit", "2"}})).message(),
              "limit은 정수여야 합니다.");
    // The JSON answer reads no limit.
    EXPECT_NO_THROW(tool.call(args({{"before", "x"}, {"after", "y"}, {"limit", "2"}, {"format", "json"}})));
}

TEST(DocCompareTool, LimitAndJSON) {
    const DocCompareTool tool(nullptr);
    const std::string five = "a\n\nb\n\nc\n\nd\n\ne";
    EXPECT_EQ(tool.call(args({{"before", ""}, {"after", five}, {"limit", 2}})).content,
              "조항 0 → 5, 그대로 0, 변경 5 (높음 0, 중간 5, 낮음 0)\n! [추가] a: 조항 추가\n! [추가] b: 조항 추가\n"
              "… 외 3건");
    const MCPToolResult json = tool.call(args({{"before", ""}, {"after", five}, {"limit", 2}, {"format", "json"}}));
    ASSERT_TRUE(json.structured.has_value());
    EXPECT_EQ(json.content, encoded(*json.structured));
    EXPECT_EQ(json.structured->get("changes")->arrayValue()->size(), 5u);
    EXPECT_EQ(json.content.find('\n'), std::string::npos);
    EXPECT_NE(json.content.find("\"clausesBefore\":0"), std::string::npos);
}

// A word as long as the clause is quoted cut in the detail line.
TEST(DocCompareTool, LongDetailLinesAreCut) {
    const DocCompareTool tool(nullptr);
    std::string word;
    for (int i = 0; i < 20000; ++i) word += "가";
    const MCPToolResult r = tool.call(args({{"before", "제1조 (목적)\n본 계약은 " + word + "를 정한다."},
                                            {"after", "제1조 (목적)\n본 계약은 " + word + "나를 정한다."}}));
    EXPECT_LT(r.content.size(), std::size_t{20} << 10);
    EXPECT_NE(r.content.find("자 생략"), std::string::npos);
    EXPECT_NE(r.content.find("[변경] 제1조 목적"), std::string::npos);
}

TEST(DocCompareTool, OversizedVersionIsRefused) {
    const DocCompareTool tool(nullptr);
    const std::string big(kMaxDocumentBytes + 1, 'a');
    const YeltoError e = test::callError(tool, args({{"before", big}, {"after", ""}}));
    EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
    EXPECT_NE(e.message().find("16MiB"), std::string::npos);
}

}  // namespace
}  // namespace yelto
