#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "media/photo_index_tool.h"
#include "media/receipt_scan_tool.h"
#include "support/golden_calls.h"
#include "support/ocr_fixtures.h"
#include "support/photo_fixtures.h"
#include "support/test_support.h"

namespace yelto {
namespace {

void renderReceipt(const std::string& file, const std::string& store, const std::string& date,
                   const std::string& item, const std::string& price, const std::string& approval) {
    test::renderText(file, 800, 560,
                     {{store, 60, 30, 36},
                      {date, 60, 100, 32},
                      {item, 60, 180, 32},
                      {price, 560, 180, 32},
                      {"합계 " + price + "원", 60, 260, 32},
                      {"승인번호 " + approval, 60, 340, 32}});
}

// receipt_scan over a folder of rendered receipts and photo_index over a photo folder in {{dir}},
// through the server's line handling.
TEST(ReceiptPhotoGoldenCalls, File) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("receipts"));
    renderReceipt(dir.file("receipts/a.png"), "블루빈 강남점", "2024.03.05 14:22", "아메리카노", "9,000", "1234");
    renderReceipt(dir.file("receipts/b.jpg"), "서울서점", "2024.04.11 10:05", "노트", "3,500", "5678");
    dir.write("receipts/notes.txt", "not a receipt");
    dir.write("notes.txt", "not an image");
    std::filesystem::create_directories(dir.file("empty"));
    dir.write("empty/list.txt", "x");
    std::filesystem::create_directories(dir.file("pics/.hidden"));
    test::writePhoto(dir.file("pics/a.jpg"), JSONValue::object({}));
    test::writePhoto(dir.file("pics/b.png"), JSONValue::object({{"seed", 2}}));
    test::writePhoto(dir.file("pics/.hidden/c.jpg"), JSONValue::object({}));
    const ToolList tools = {std::make_shared<ReceiptScanTool>(), std::make_shared<PhotoIndexTool>(dir.file("data"))};
    test::GoldenCalls::run(test::goldenCallsFile("media", "receipt_photo_calls"), tools,
                           {{"dir", std::filesystem::canonical(dir.path()).string()}});
}

}  // namespace
}  // namespace yelto
