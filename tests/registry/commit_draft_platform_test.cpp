#include <gtest/gtest.h>

#include <string>

#include "registry/tool_table.h"
#include "registry/yelto_tools.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

const std::string kDiff =
    "diff --git a/src/store/cache.py b/src/store/cache.py\n+++ b/src/store/cache.py\n+    def load(self):\n";

std::string firstLine(const ToolList& tools) {
    for (const auto& tool : tools)
        if (tool->definition().name == "commit_draft") {
            const std::string text = tool->call({{"diff", kDiff}}).content;
            return text.substr(0, text.find('\n'));
        }
    ADD_FAILURE() << "no commit_draft";
    return "";
}

// The platform commit_draft polishes its subject with the local model exactly in GPU ON mode.
TEST(PlatformCommitDraft, PolishesTheSubjectWithTheLocalModelOnlyWhenItAnswers) {
    test::TempDir dir;
    test::StandInModelServer server;
    server.whenUserSays("초안: feat(store): load 추가", "캐시 적재 추가");
    const DediZivaroz engines{.dataDirectory = dir.path()};

    const Environment on{{"YELTO_GPU", "1"}, {"YELTO_GPU_URL", server.url()}};
    EXPECT_EQ(firstLine(YeltoTools::assemble(ToolTable::standard(), engines, on)), "feat(store): 캐시 적재 추가");

    const std::size_t asked = server.requestsTo("generate").size();
    const Environment off{{"YELTO_GPU", "0"}, {"YELTO_GPU_URL", server.url()}};
    EXPECT_EQ(firstLine(YeltoTools::assemble(ToolTable::standard(), engines, off)), "feat(store): load 추가");
    EXPECT_EQ(server.requestsTo("generate").size(), asked);
}

}  // namespace
}  // namespace yelto
