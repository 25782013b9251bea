#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "eval/eval_score_tool.h"
#include "support/chosen_embedder.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(EvalGoldenCalls, File) {
    const test::TempDir dir;
    test::GoldenCalls::run(test::goldenCallsFile("eval"),
                           {std::make_shared<EvalScoreTool>(std::make_shared<test::ChosenEmbedder>("fixed"),
                                                            std::make_shared<KeywordJudge>(), dir.path())},
                           {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
