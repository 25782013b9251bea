#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "evidence/claim_check.h"
#include "evidence/context_hunt.h"
#include "evidence/counter_hunt.h"
#include "evidence/done_proof.h"
#include "evidence/handoff_tools.h"
#include "evidence/ledger_judge.h"
#include "evidence/live_ear.h"
#include "evidence/this_context.h"
#include "evidence/ui_report.h"
#include "evidence/verify_loop.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The evidence tools with the model failing, over a scratch folder and data directory.
TEST(EvidenceGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("notes/a.md", "배포는 목요일에 한다.");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->failWhenUserSays("", YeltoError::failed("down"));
    backend->onRerank([](std::string_view, const std::vector<std::string>&) -> std::vector<double> {
        throw YeltoError::failed("down");
    });
    const ToolList tools = {std::make_shared<ContextHuntTool>(backend),
                            std::make_shared<HandoffSaveTool>(backend, dir.file("data")),
                            std::make_shared<HandoffGetTool>(dir.file("data")),
                            std::make_shared<ClaimCheckTool>(backend),
                            std::make_shared<DoneProofTool>(backend),
                            std::make_shared<CounterHuntTool>(backend, dir.file("data")),
                            std::make_shared<VerifyLoopTool>(backend),
                            std::make_shared<EvidenceJudgeTool>(backend),
                            std::make_shared<AppHandJudgeTool>(backend),
                            std::make_shared<UIReportTool>(backend),
                            std::make_shared<LiveEarTool>(backend),
                            std::make_shared<ThisContextTool>(backend)};
    test::GoldenCalls::run(test::goldenCallsFile("evidence"), tools, {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
