#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "repair/patch_tournament.h"
#include "repair/review_swarm.h"
#include "repair/test_factory.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The three repair tools with the model failing, over a scratch project.
TEST(RepairGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("calc.py", "def add(a, b):\n    return a - b\n");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->failWhenUserSays("", YeltoError::failed("down"));
    test::GoldenCalls::run(test::goldenCallsFile("repair"),
                           {std::make_shared<ReviewSwarmTool>(backend),
                            std::make_shared<TestFactoryTool>(backend, dir.file("data")),
                            std::make_shared<PatchTournamentTool>(backend, dir.file("data"))},
                           {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
