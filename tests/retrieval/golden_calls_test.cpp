#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "gpu/http_gpu_backend.h"
#include "retrieval/best_of_n.h"
#include "retrieval/cloud_triage.h"
#include "retrieval/deep_research.h"
#include "retrieval/deep_search.h"
#include "retrieval/eval_bench.h"
#include "retrieval/gpu_delegate.h"
#include "retrieval/long_digest.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The four tools over the model client, talking HTTP to a scripted model server.
TEST(RetrievalGoldenCalls, File) {
    test::StandInModelServer server;
    server.whenUserSays("인용문", "## 요약\n휴가는 15일이다 [rules/vacation.md:1]\n## 근거\n15일 [rules/vacation.md:1]\n"
                                  "추측 [rules/x.md:9]\n## 빈틈\n없음");
    test::TempDir notes, notes2, data;
    notes.write("rules/vacation.md", "휴가 규정 휴가는 15일");
    notes.write("build.md", "빌드 방법");
    notes2.write("rules/vacation.md", "휴가 규정 휴가는 15일");
    auto backend = std::make_shared<const HTTPGPUBackend>(server.url(), 60);
    auto embedder = std::make_shared<const GPUEmbedder>(backend);
    ToolList tools{std::make_shared<DeepIndexTool>(embedder, backend, data.path()),
                   std::make_shared<DeepSearchTool>(embedder, backend, data.path()),
                   std::make_shared<LongDigestTool>(backend),
                   std::make_shared<DeepResearchTool>(embedder, backend, data.path())};
    test::GoldenCalls::run(test::goldenCallsFile("retrieval"), std::move(tools),
                           {{"notes", std::filesystem::canonical(notes.path()).string()},
                            {"notes2", std::filesystem::canonical(notes2.path()).string()}});
}

// best_of_n, cloud_triage, eval_bench and gpu_delegate over the model client.
TEST(RetrievalGoldenCalls, AnswerTools) {
    test::StandInModelServer server;
    server.whenUserSays("17×23은?", "17×23 = 391\n정답: 391");
    server.whenUserSays("후보 답:", "확실");
    server.whenUserSays("3+4는?", "3+4 = 7\n정답: 7");
    server.whenUserSays("2+2?", "정답: 4");
    server.whenUserSays("2+3?", "정답: 5");
    test::TempDir src, data;
    src.write("a.py", "def add(a, b):\n    return a + b\n");
    auto backend = std::make_shared<const HTTPGPUBackend>(server.url(), 60);
    ToolList tools{std::make_shared<GPUDelegateTool>(backend), std::make_shared<BestOfNTool>(backend),
                   std::make_shared<EvalBenchTool>(backend, data.path()), std::make_shared<CloudTriageTool>(backend)};
    test::GoldenCalls::run(test::goldenCallsFile("retrieval", "answer_calls"), std::move(tools),
                           {{"src", src.path()}});
    EXPECT_EQ(server.requestsTo("generate").size(), 6u);
}

}  // namespace
}  // namespace yelto
