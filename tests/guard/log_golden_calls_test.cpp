#include <gtest/gtest.h>

#include "guard/draft_tools.h"
#include "guard/log_tools.h"
#include "guard/loop_tools.h"
#include "support/golden_calls.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(LogGoldenCalls, File) {
    const test::TempDir data;
    ToolList tools = logTools(data.path());
    for (auto& tool : loopWatchTools()) tools.push_back(tool);
    for (auto& tool : draftTools()) tools.push_back(tool);
    test::GoldenCalls::run(test::goldenCallsFile("guard", "log_calls"), std::move(tools));
}

}  // namespace
}  // namespace yelto
