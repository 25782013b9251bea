#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/test_support.h"
#include "testkit/mock_api_tool.h"
#include "testkit/synth_data_tool.h"

namespace yelto {
namespace {

TEST(TestkitGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("spec.json", R"({"openapi":"3.0.0","paths":{"/pets":{"get":{"responses":{"200":{}}}}}})");
    test::GoldenCalls::run(test::goldenCallsFile("testkit"),
                           {std::make_shared<MockAPITool>(std::make_shared<MockRegistry>()), std::make_shared<SynthDataTool>()}, {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
