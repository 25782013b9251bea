#include "ledger/receipt_ledger_tool.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "text/bounded_text.h"

namespace yelto {
namespace {

const char* const kCafe =
    "블루빈 강남점\n사업자번호 123-45-67891\n2024.03.05 14:22\n아메리카노 2 4,500 9,000\n합계 9,000원\n부가세 818\n"
    "신한카드 1234-****-****-5678\n승인번호 ab12cd";

JSONValue::Object arguments(std::string_view json) { return *parseJSON(json)->objectValue(); }

JSONValue receipt(std::string text) { return JSONValue::object({{"text", JSONValue(std::move(text))}}); }

TEST(ReceiptLedgerTool, OneReceiptText) {
    const ReceiptLedgerTool tool;
    const MCPToolResult result = tool.call({{"receipts", JSONValue::array({receipt(kCafe)})}});
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.content,
              "장부 1건 · 중복 0건\n2024-03 KRW · 카페 9000\n공제 후보 부가세 KRW 818\n"
              "날짜,가맹점,사업자번호,분류,공급가액,부가세,합계,결제수단,승인번호,파일\n"
              "2024-03-05,블루빈 강남점,1234567891,카페,,818,9000,신한카드 ****5678,AB12CD,");
    ASSERT_TRUE(result.structured);
    EXPECT_EQ(*result.structured->get("summary")->get("duplicates")->numberValue(), 0);
}

TEST(ReceiptLedgerTool, DuplicatesWarningsAndUndatedMonth) {
    const ReceiptLedgerTool tool;
    const MCPToolResult result = tool.call({{"receipts", JSONValue::array({receipt(kCafe), receipt(kCafe),
                                                                           receipt("합계 1,000\n2024.01.02")})}});
    EXPECT_EQ(result.content.substr(0, result.content.find('\n')), "장부 2건 · 중복 1건");
    EXPECT_NE(result.content.find("\n2024-01 KRW · 기타 1000\n2024-03 KRW · 카페 9000\n"), std::string::npos);
    EXPECT_NE(result.content.find("\n2번 · 가맹점 누락, 사업자번호 누락, 결제수단 누락\n"), std::string::npos);
    const MCPToolResult undated = tool.call({{"receipts", JSONValue::array({receipt(kCafe), receipt("합계 500")})}});
    EXPECT_NE(undated.content.find("2024-03 KRW · 카페 9000\n미상 KRW · 기타 500\n"), std::string::npos);
}

TEST(ReceiptLedgerTool, JSONFormatIsTheStructuredReport) {
    const ReceiptLedgerTool tool;
    const MCPToolResult result =
        tool.call({{"receipts", JSONValue::array({receipt(kCafe)})}, {"format", JSONValue("json")}});
    const auto parsed = parseJSON(result.content);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, *result.structured);
    EXPECT_NE(result.content.find("\"deductible_vat\": {\n      \"KRW\": 818\n"), std::string::npos);
}

TEST(ReceiptLedgerTool, FilesComeAfterReceiptsWithTheirPathAsLabel) {
    const test::TempDir dir;
    dir.write("r1.txt", "가맹점: 파일상점\n합계 700");
    const ReceiptLedgerTool tool;
    const std::string path = dir.path() + "/r1.txt";
    const MCPToolResult result = tool.call(
        {{"files", JSONValue(path)}, {"receipts", JSONValue::array({receipt("가맹점: 인라인\n합계 5")})},
         {"rules", JSONValue::object({{"파일", JSONValue("자료")}})}});
    const JSONValue::Array& entries = *result.structured->get("entries")->arrayValue();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(*entries[0].get("store")->stringValue(), "인라인");
    EXPECT_EQ(*entries[1].get("file")->stringValue(), path);
    EXPECT_EQ(*entries[1].get("category")->stringValue(), "자료");
}

TEST(ReceiptLedgerTool, ErrorsInOrder) {
    const ReceiptLedgerTool tool;
    struct Case {
        const char* arguments;
        const char* message;
    } cases[] = {
        {R"({})", "receipts 또는 files가 필요합니다."},
        {R"({"receipts":[]})", "receipts 또는 files가 필요합니다."},
        {R"({"receipts":{}})", "receipts 배열과 rules 객체를 확인하세요."},
        {R"({"rules":"x"})", "receipts 배열과 rules 객체를 확인하세요."},
        {R"({"rules":"x","receipts":{}})", "receipts 배열과 rules 객체를 확인하세요."},
        {R"({"rules":{"a":1},"receipts":[{}]})", "분류명은 문자열이어야 합니다."},
        {R"({"receipts":["text"]})", "영수증 글이 필요합니다."},
        {R"({"receipts":[{}]})", "영수증 글이 필요합니다."},
        {R"({"receipts":[{"text":null}]})", "영수증 글이 필요합니다."},
        {R"({"receipts":[{"text":5}]})", "text는 문자열이어야 합니다."},
        {R"({"receipts":[{"text":"a","file":5}]})", "file은 문자열이어야 합니다."},
        {R"({"receipts":[{"text":5}],"files":3})", "text는 문자열이어야 합니다."},
        {R"({"receipts":[{"text":"a"}],"files":3})", "files는 문자열 배열이어야 합니다."},
        {R"({"files":["/nonexistent/r.txt"]})", "파일이 없습니다: /nonexistent/r.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(test::callError(tool, arguments(c.arguments)).message(), c.message) << c.arguments;
    // An empty text is a receipt with five warnings.
    const MCPToolResult empty = tool.call(arguments(R"({"receipts":[{"text":""}]})"));
    EXPECT_NE(empty.content.find("1번 · 가맹점 누락, 날짜 누락, 합계 누락, 사업자번호 누락, 결제수단 누락"), std::string::npos);
}

TEST(ReceiptLedgerTool, Bounds) {
    const ReceiptLedgerTool tool;
    EXPECT_EQ(test::callError(tool, {{"receipts", JSONValue::array({receipt(std::string((1 << 20) + 1, 'a'))})}}).message(),
              "영수증 글은 1MiB 이하여야 합니다.");
    JSONValue::Array many(ReceiptLedgerTool::kMaxReceipts + 1, receipt("a"));
    EXPECT_EQ(test::callError(tool, {{"receipts", JSONValue(std::move(many))}}).message(),
              "receipts와 files는 합쳐 10000개 이하여야 합니다.");
    JSONValue::Array some(ReceiptLedgerTool::kMaxReceipts, receipt("a"));
    EXPECT_EQ(test::callError(tool, {{"receipts", JSONValue(std::move(some))}, {"files", JSONValue("x")}}).message(),
              "receipts와 files는 합쳐 10000개 이하여야 합니다.");
}

// The text answer holds the whole CSV ledger; a call of many receipts with long store lines is cut
// at a line with a note, while the structured report keeps the full CSV.
TEST(ReceiptLedgerTool, TextAnswerIsBounded) {
    JSONValue::Array receipts;
    for (int i = 0; i < 1500; ++i)
        receipts.push_back(receipt(std::string(1000, 'q') + std::to_string(i) + "\n합계 1,000"));
    const MCPToolResult result = ReceiptLedgerTool().call({{"receipts", JSONValue(std::move(receipts))}});
    EXPECT_LE(result.content.size(), BoundedText::kReplyBytes + 128);  // and the note line
    EXPECT_NE(result.content.find("\n… 응답이 길어 나머지 "), std::string::npos);
    EXPECT_GT(result.structured->get("csv")->stringValue()->size(), BoundedText::kReplyBytes);
}

}  // namespace
}  // namespace yelto
