#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "tools/ocr_tools.h"
#include "tools/screen_tools.h"

namespace yelto {
namespace {

TEST(ToolsGoldenCalls, File) {
    // The screen tools' cases all end before any capture.
    test::GoldenCalls::run(test::goldenCallsFile("tools"),
                           {std::make_shared<OCRScreenTool>(), std::make_shared<OCRImageTool>(),
                            std::make_shared<OCRClipboardTool>(), std::make_shared<ScreenStateTool>(),
                            std::make_shared<ListWindowsTool>()});
}

}  // namespace
}  // namespace yelto
