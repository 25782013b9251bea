#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "ocr_screen/ocr_tools.h"
#include "ocr_screen/screen_tools.h"

namespace yelto {
namespace {

TEST(ToolsGoldenCalls, File) {
    // The screen tools' cases all end before any capture.
    test::GoldenCalls::run(test::goldenCallsFile("ocr_screen"),
                           {std::make_shared<OCRScreenTool>(), std::make_shared<OCRImageTool>(),
                            std::make_shared<OCRClipboardTool>(), std::make_shared<ScreenStateTool>(),
                            std::make_shared<ListWindowsTool>()});
}

}  // namespace
}  // namespace yelto
