#include <gtest/gtest.h>

#include <memory>

#include "guard/injection_scan_tool.h"
#include "support/golden_calls.h"

namespace yelto {
namespace {

TEST(InjectionScanGoldenCalls, File) {
    test::GoldenCalls::run(test::goldenCallsFile("guard", "firewall_calls"),
                           {std::make_shared<InjectionScanTool>()});
}

}  // namespace
}  // namespace yelto
