#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "evidence/butler_judge.h"
#include "evidence/case_timeline.h"
#include "evidence/contract_check.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The document judgement tools with the model and the embedding service failing.
TEST(JudgementGoldenCalls, File) {
    const test::TempDir dir;
    std::filesystem::create_directories(dir.file("empty"));
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->failWhenUserSays("", YeltoError::failed("down"));
    backend->onEmbed([](const std::vector<std::string>&) -> std::vector<std::vector<float>> {
        throw YeltoError::failed("down");
    });
    const ToolList tools = {std::make_shared<ContractCheckTool>(backend), std::make_shared<CaseTimelineTool>(backend),
                            std::make_shared<ButlerJudgeTool>(backend)};
    test::GoldenCalls::run(test::goldenCallsFile("evidence", "judgement"), tools, {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
