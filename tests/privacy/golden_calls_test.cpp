#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "privacy/pseudonym_tools.h"
#include "privacy/redact_plan_tool.h"
#include "privacy/scope_check_tool.h"
#include "text/text_features.h"

namespace yelto {
namespace {

TEST(PrivacyGoldenCalls, File) {
    ToolList tools = pseudonymTools(nullptr);
    tools.push_back(std::make_shared<ScopeCheckTool>(std::make_shared<HashEmbedder>()));
    tools.push_back(std::make_shared<RedactPlanTool>(nullptr));
    test::GoldenCalls::run(test::goldenCallsFile("privacy"), std::move(tools));
}

}  // namespace
}  // namespace yelto
