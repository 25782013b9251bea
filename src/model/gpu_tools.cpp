#include "model/gpu_tools.h"

#include <chrono>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "gpu/gpu_mode.h"
#include "gpu/http_gpu_backend.h"
#include "manifest/tool_manifest.h"

namespace yelto {

namespace {

constexpr std::size_t kProbeBytes = 600;
constexpr std::chrono::milliseconds kProbeTimeout{2000};

}  // namespace

GPUModeTool::GPUModeTool(std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("gpu_mode")),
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

}  // namespace yelto
