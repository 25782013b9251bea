#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "gpu/http_gpu_backend.h"
#include "retrieval/deep_research.h"
#include "retrieval/deep_search.h"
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

}  // namespace
}  // namespace yelto
