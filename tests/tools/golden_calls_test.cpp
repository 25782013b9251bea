#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/test_support.h"
#include "tools/compress_tool.h"
#include "tools/ocr_tools.h"
#include "tools/repair_json_tool.h"
#include "tools/screen_tools.h"

namespace yelto {
namespace {

TEST(ToolsGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("build.log", "ok\nerror: disk full\nok");
    // The screen tools' cases all end before any capture.
    test::GoldenCalls::run(test::goldenCallsFile("tools"),
                           {std::make_shared<CompressTool>(), std::make_shared<RepairJSONTool>(),
                            std::make_shared<OCRScreenTool>(), std::make_shared<OCRImageTool>(),
                            std::make_shared<OCRClipboardTool>(), std::make_shared<ScreenStateTool>(),
                            std::make_shared<ListWindowsTool>()},
                           {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
