#include "model/gpu_tools.h"

#include <chrono>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "gpu/gpu_mode.h"
#include "gpu/http_gpu_backend.h"
#include "model/mymodel.h"

namespace yelto {

namespace {

constexpr std::size_t kProbeBytes = 600;
constexpr std::chrono::milliseconds kProbeTimeout{2000};

}  // namespace

GPUModeTool::GPUModeTool(std::filesystem::path dataDirectory)
    : definition_{"gpu_mode",
                  "Yelto GPU ON 옵션을 보거나 바꾼다. GPU ON이면 30B급 언어 모델·시각 모델·리랭커 "
                  "기능(gpu_delegate, "
                  "patch_tournament 등 19개)이 열린다. 바꾼 뒤 Yelto를 다시 시작해야 도구 목록이 바뀐다.",
                  schema({{"set", prop("string", "on 또는 off. 없으면 상태만 본다", {"on", "off"})}})},
      dataDirectory_(std::move(dataDirectory)) {}

std::optional<std::string> GPUModeTool::probe(const std::string& baseURL) {
    return HTTPGPUBackend::probeHealth(baseURL, kProbeTimeout, kProbeBytes);
}

MCPToolResult GPUModeTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    if (const std::optional<std::string> set = args.string("set")) {
        if (*set != "on" && *set != "off") throw YeltoError::usage("set는 on, off 중 하나입니다.");
        GPUMode::set(*set == "on", dataDirectory_);
    }
    const bool on = GPUMode::isOn(dataDirectory_);
    const std::string engine = probe(HTTPGPUBackend::defaultURL()).value_or("꺼짐");
    return MCPToolResult::json("GPU ON: " + std::string(on ? "켜짐" : "꺼짐") + "\nGPU 엔진: " + engine,
                               JSONValue::object({{"on", on}, {"engine", engine}}));
}

namespace GPUTools {

namespace {

std::shared_ptr<const MCPTool> myModel(const Inputs& in) {
    return std::make_shared<MyModelTool>(in.backend, in.engines.dataDirectory);
}

constexpr Row kRows[] = {
    {"gpu_delegate"},
    {"patch_tournament"},
    {"export_check"},
    {"doc_extract_text"},
    {"deep_index"},
    {"deep_search"},
    {"meeting_dissect_text"},
    {"big_eye"},
    {"review_swarm"},
    {"long_digest"},
    {"best_of_n"},
    {"video_ask"},
    {"deep_research"},
    {"mymodel", myModel},
    {"eval_bench"},
    {"timemachine_search"},
    {"timemachine_digest"},
    {"test_factory"},
    {"cloud_triage"},
};

}  // namespace

std::span<const Row> rows() { return kRows; }

ToolList largeModelTools(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
                         std::shared_ptr<const ImageTiler> tiler) {
    if (!backend) return {};
    const Inputs inputs{backend, std::make_shared<GPUEmbedder>(backend), engines, std::move(tiler)};
    ToolList tools;
    for (const Row& row : kRows)
        if (row.factory) tools.push_back(row.factory(inputs));
    return tools;
}

const std::set<std::string, std::less<>>& replacedOnPlatform() {
    static const std::set<std::string, std::less<>> none;
    return none;
}

}  // namespace GPUTools

}  // namespace yelto
