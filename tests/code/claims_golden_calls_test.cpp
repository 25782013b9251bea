#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "code/claim_verifier.h"
#include "code/commit_draft_tool.h"
#include "core/process.h"
#include "core/scoped_env.h"
#include "support/golden_calls.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(ClaimsGoldenCalls, File) {
    test::TempDir dir;
    std::string config = "def parseConfig(path):\n    maxRetries = 5\n";
    for (int i = 3; i <= 40; ++i) config += "# " + std::to_string(i) + "\n";
    dir.write("src/config.py", config);

    // REPO: one commit of src/store/cache.py, then a new method staged.
    test::TempDir repo;
    test::ScopedEnv env;
    env.set("GIT_CONFIG_GLOBAL", "/dev/null");
    env.set("GIT_CONFIG_NOSYSTEM", "1");
    const auto git = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"git", "-C", repo.path()});
        const ProcessResult result = Process::run(args);
        ASSERT_TRUE(result.succeeded()) << result.err;
    };
    git({"init", "-q"});
    git({"config", "user.name", "Test"});
    git({"config", "user.email", "test@example.com"});
    repo.write("src/store/cache.py", "class Cache:\n    def get(self, key):\n        return self.items[key]\n");
    git({"add", "."});
    git({"commit", "-qm", "init"});
    repo.write("src/store/cache.py",
               "class Cache:\n    def get(self, key):\n        return self.items[key]\n\n    def load(self, path):\n"
               "        self.items = read(path)\n");
    git({"add", "."});

    ToolList tools{std::make_shared<VerifyClaimsTool>(), std::make_shared<CommitDraftTool>()};
    test::GoldenCalls::run(test::goldenCallsFile("code", "claims_calls"), std::move(tools),
                           {{"ROOT", dir.path()}, {"REPO", repo.path()}});
}

}  // namespace
}  // namespace yelto
