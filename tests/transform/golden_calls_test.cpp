#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "transform/example_transform_tool.h"

namespace yelto {
namespace {

TEST(TransformGoldenCalls, File) {
    test::GoldenCalls::run(test::goldenCallsFile("transform"), {std::make_shared<ExampleSynthTool>()});
}

}  // namespace
}  // namespace yelto
