#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "media/receipt_scan_tool.h"
#include "support/ocr_fixtures.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

// A tool whose ledger records the arguments it was given and whose reader names the file.
struct FakeScan {
    std::vector<JSONValue::Object> handed;
    std::vector<std::string> read;
    ReceiptScanTool tool{[this](const JSONValue::Object& arguments) {
                             handed.push_back(arguments);
                             return MCPToolResult::text("ledger answer");
                         },
                         [this](const std::string& path) {
                             read.push_back(path);
                             return "text of " + fs::path(path).filename().string();
                         }};
};

JSONValue::Object object(const std::string& json) { return *parseJSON(json)->objectValue(); }

TEST(ReceiptScanTool, FolderEntriesByCodePointsWithImageExtensions) {
    test::TempDir dir;
    for (const char* name : {"b.jpg", "A.PNG", "notes.txt", "C.heic", ".hidden.jpeg", "scan.PDF", "noext"})
        dir.write(std::string("box/") + name, "x");
    dir.write("box/inner/d.jpg", "x");
    const std::string box = dir.file("box");
    EXPECT_EQ(ReceiptScanTool::images({box}),
              (std::vector<std::string>{box + "/.hidden.jpeg", box + "/A.PNG", box + "/C.heic", box + "/b.jpg",
                                        box + "/scan.PDF"}));
    // A trailing slash joins the same way; a file named directly is taken whatever its name.
    EXPECT_EQ(ReceiptScanTool::images({box + "/", box + "/notes.txt"}),
              (std::vector<std::string>{box + "/.hidden.jpeg", box + "/A.PNG", box + "/C.heic", box + "/b.jpg",
                                        box + "/scan.PDF", box + "/notes.txt"}));
}

TEST(ReceiptScanTool, CanonicallyEquivalentNamesSortTogether) {
    test::TempDir dir;
    // "가" decomposed (U+1100 U+1161) sorts as U+AC00 would, after "z" and before "힣".
    for (const char* name : {"\xe1\x84\x80\xe1\x85\xa1.png", "z.png", "\xed\x9e\xa3.png"}) dir.write(std::string("f/") + name, "x");
    const std::string f = dir.file("f");
    EXPECT_EQ(ReceiptScanTool::images({f}), (std::vector<std::string>{f + "/z.png", f + "/\xe1\x84\x80\xe1\x85\xa1.png",
                                                                      f + "/\xed\x9e\xa3.png"}));
}

TEST(ReceiptScanTool, HandsTheLedgerItsArgumentsRewritten) {
    test::TempDir dir;
    dir.write("r/b.jpg", "x");
    dir.write("r/A.PNG", "x");
    dir.write("one.png", "x");
    FakeScan scan;
    const std::string r = dir.file("r");
    const MCPToolResult result = scan.tool.call(object(R"({"paths":[")" + r + R"(",")" + dir.file("one.png") + R"(",")" +
                                                       dir.file("one.png") + R"("],"receipts":[{"text":"mine"}],)"
                                                       R"("rules":{"커피":"식비"},"format":"json","files":["a.txt"]})"));
    EXPECT_EQ(result, MCPToolResult::text("ledger answer"));
    ASSERT_EQ(scan.handed.size(), 1u);
    const JSONValue::Object expected = object(
        R"({"receipts":[{"file":")" + r + R"(/A.PNG","text":"text of A.PNG"},{"file":")" + r +
        R"(/b.jpg","text":"text of b.jpg"},{"file":")" + dir.file("one.png") + R"(","text":"text of one.png"},)"
        R"({"file":")" + dir.file("one.png") + R"(","text":"text of one.png"}],)"
        R"("rules":{"커피":"식비"},"format":"json","files":["a.txt"]})");
    EXPECT_EQ(JSONValue(scan.handed[0]), JSONValue(expected));
    // The same photo named twice is read twice.
    EXPECT_EQ(scan.read.size(), 4u);
}

TEST(ReceiptScanTool, OneStringIsOnePath) {
    test::TempDir dir;
    dir.write("a.jpg", "x");
    FakeScan scan;
    scan.tool.call(object(R"({"paths":")" + dir.file("a.jpg") + R"("})"));
    EXPECT_EQ(scan.read, std::vector<std::string>{dir.file("a.jpg")});
}

TEST(ReceiptScanTool, ErrorsComeBeforeAnythingIsRead) {
    test::TempDir dir;
    dir.write("empty/notes.txt", "x");
    dir.write("a.jpg", "x");
    FakeScan scan;
    struct Case {
        std::string arguments;
        YeltoError expected;
    };
    const std::vector<Case> cases = {
        {R"({"paths":[")" + dir.file("a.jpg") + R"(",")" + dir.path() + R"(/none.jpg"]})",
         YeltoError::notFound("파일이 없습니다: " + dir.path() + "/none.jpg")},
        {R"({"paths":["~/yelto-no-such-receipt-folder"]})",
         YeltoError::notFound("파일이 없습니다: ~/yelto-no-such-receipt-folder")},
        {R"({"paths":[]})", YeltoError::usage("영수증 사진이 없습니다.")},
        {R"({"paths":[")" + dir.file("empty") + R"("]})", YeltoError::usage("영수증 사진이 없습니다.")},
        {R"({"paths":[1]})", YeltoError::usage("paths는 문자열 배열이어야 합니다.")},
        {R"({"paths":7})", YeltoError::usage("paths는 문자열 배열이어야 합니다.")},
    };
    for (const Case& c : cases) EXPECT_EQ(test::servedCallError(scan.tool, object(c.arguments)), c.expected) << c.arguments;
    EXPECT_TRUE(scan.read.empty());
    EXPECT_TRUE(scan.handed.empty());
}

TEST(ReceiptScanTool, RealReadingFailsOnWhatIsNotAnImage) {
    test::TempDir dir;
    dir.write("notes.txt", "x");
    dir.write("box/sub.png/inside.jpg", "x");
    const ReceiptScanTool tool;
    EXPECT_EQ(test::callError(tool, object(R"({"paths":[")" + dir.file("notes.txt") + R"("]})")),
              YeltoError::failed("이미지로 읽을 수 없는 파일입니다: " + dir.file("notes.txt")));
    // A folder named like an image is taken as one and refused the same way.
    EXPECT_EQ(test::callError(tool, object(R"({"paths":[")" + dir.file("box") + R"("]})")),
              YeltoError::failed("이미지로 읽을 수 없는 파일입니다: " + dir.file("box") + "/sub.png"));
}

// A receipt rendered as a photo and as a one-page PDF reads to the same rows: the shop and the
// total each on a line, the item's name and price side by side.
TEST(ReceiptScanTool, ReadsReceiptPhotosAndPDFPages) {
    test::TempDir dir;
    const std::string png = dir.file("receipt.png");
    test::renderText(png, 700, 500, {{"BLUE BEAN CAFE", 60, 40, 40}, {"Coffee", 60, 180, 36}, {"4,500", 480, 180, 36},
                                     {"TOTAL 4,500", 60, 320, 36}});
    const std::string text = ReceiptScanTool::read(png);
    EXPECT_EQ(text, "BLUE BEAN CAFE\nCoffee  4,500\nTOTAL 4,500");
    const std::string pdf = dir.file("receipt.pdf");
    const test::ProcessOutput made = test::runProcess(
        {"/usr/bin/python3", "-c", "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], resolution=100)",
         png, pdf});
    if (made.status != 0) GTEST_SKIP() << "PIL could not write a PDF: " << made.err;
    EXPECT_EQ(ReceiptScanTool::read(pdf), text);
}

// A receipt page in a monospaced CJK font with its columns aligned by blanks: the item rows
// of name, quantity and amount read as items (they came out as "items": [] with every other
// field right), and a volume in a name stays in the name.
TEST(ReceiptScanTool, MonospacedReceiptGivesItsItems) {
    test::TempDir dir;
    const std::vector<std::string> rows = {
        "이마트 역삼점",        "사업자번호 123-45-67891",      "2024-03-05 14:22",
        "상품명          수량      금액", "신라면 멀티       2     9,800", "서울우유 1L       1     2,980",
        "바나나            1     3,500", "합계                   16,280", "(부가세 포함 1,480)",
        "신한카드 결제",        "승인 77712345"};
    std::vector<test::TextLine> lines;
    for (std::size_t i = 0; i < rows.size(); ++i)
        lines.push_back({.text = rows[i], .x = 20, .y = 20 + static_cast<int>(i) * 34, .size = 20, .monoCJK = true});
    const std::string png = dir.file("receipt.png");
    test::renderText(png, 560, 40 + static_cast<int>(rows.size()) * 34, lines);
    const MCPToolResult result = ReceiptScanTool().call(object(R"({"paths":[")" + png + R"("],"format":"json"})"));
    ASSERT_TRUE(result.structured) << result.content;
    const JSONValue& entry = result.structured->get("entries")->arrayValue()->at(0);
    EXPECT_EQ(*entry.get("total")->numberValue(), 16280);
    EXPECT_EQ(*entry.get("vat")->numberValue(), 1480);
    EXPECT_EQ(*entry.get("approval_number")->stringValue(), "77712345");
    const JSONValue::Array& items = *entry.get("items")->arrayValue();
    ASSERT_EQ(items.size(), 3u) << result.content;
    const struct {
        const char* name;
        int qty, amount;
    } expected[] = {{"신라면 멀티", 2, 9800}, {"서울우유", 1, 2980}, {"바나나", 1, 3500}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The recogniser may read the volume "1L" as "IL"; either way it is part of the name.
        EXPECT_TRUE(items[i].get("name")->stringValue()->starts_with(expected[i].name)) << i;
        EXPECT_EQ(*items[i].get("qty")->numberValue(), expected[i].qty) << i;
        EXPECT_EQ(*items[i].get("amount")->numberValue(), expected[i].amount) << i;
    }
}

}  // namespace
}  // namespace yelto
