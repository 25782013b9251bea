#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/test_support.h"
#include "text/compress_tool.h"
#include "text/repair_json_tool.h"

namespace yelto {
namespace {

TEST(TextGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("build.log", "ok\nerror: disk full\nok");
    test::GoldenCalls::run(test::goldenCallsFile("text"),
                           {std::make_shared<CompressTool>(), std::make_shared<RepairJSONTool>()},
                           {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
