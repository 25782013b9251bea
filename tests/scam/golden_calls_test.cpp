#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "scam/scam_check_tool.h"

namespace yelto {
namespace {

TEST(ScamGoldenCalls, File) {
    test::GoldenCalls::run(test::goldenCallsFile("scam"), {std::make_shared<ScamCheckTool>()});
}

}  // namespace
}  // namespace yelto
