#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "gpu/http_gpu_backend.h"
#include "readers/big_eye_tool.h"
#include "readers/doc_extract_text_tool.h"
#include "readers/export_check_tool.h"
#include "readers/meeting_dissect_text_tool.h"
#include "readers/timemachine_tools.h"
#include "readers/video_ask_tool.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The reader tools over the model client, talking HTTP to a scripted model server.
TEST(ReadersGoldenCalls, File) {
    test::StandInModelServer server;
    server.whenUserSays("볼펜 2 × 150 = 300",
                        R"({"doc_type":"영수증","issuer":"가나, 상사","total":300,"items":[{"name":"볼펜","qty":2,"unit_price":150,"amount":300}]})");
    server.whenUserSays("회의 시작", R"({"decisions":[],"summary":"시작"})");
    server.whenUserSays("목적:", "모르겠음");
    test::TempDir data;
    auto backend = std::make_shared<const HTTPGPUBackend>(server.url(), 60);
    ToolList tools{std::make_shared<DocExtractTextTool>(backend), std::make_shared<ExportCheckTool>(backend, nullptr, data.path()),
                   std::make_shared<MeetingDissectTextTool>(backend),
                   std::make_shared<TimeMachineSearchTool>(backend, data.path()),
                   std::make_shared<TimeMachineDigestTool>(backend, data.path()),
                   std::make_shared<VideoAskTool>(backend, data.path()),
                   std::make_shared<BigEyeTool>(backend, nullptr, std::filesystem::path(data.path()))};
    test::GoldenCalls::run(test::goldenCallsFile("readers"), std::move(tools));
}

}  // namespace
}  // namespace yelto
