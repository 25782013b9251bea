#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "code/claim_verifier.h"
#include "support/golden_calls.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(ClaimsGoldenCalls, File) {
    test::TempDir dir;
    std::string config = "def parseConfig(path):\n    maxRetries = 5\n";
    for (int i = 3; i <= 40; ++i) config += "# " + std::to_string(i) + "\n";
    dir.write("src/config.py", config);
    ToolList tools{std::make_shared<VerifyClaimsTool>()};
    test::GoldenCalls::run(test::goldenCallsFile("code", "claims_calls"), std::move(tools), {{"ROOT", dir.path()}});
}

}  // namespace
}  // namespace yelto
