#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "forecast/forecast_tool.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(ForecastGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("sales.csv", "date,qty\n2024-01-01,10\n2024-02-01,10\n2024-03-01,10\n2024-04-01,10\n");
    test::GoldenCalls::run(test::goldenCallsFile("forecast"), {std::make_shared<ForecastTool>()}, {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
