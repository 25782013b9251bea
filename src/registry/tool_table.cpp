#include "registry/tool_table.h"

#include <algorithm>
#include <optional>


#include "eye/eye_tools.h"
#include "eye/screen_eye_source.h"
#include "gpu/http_gpu_backend.h"
#include "model/gpu_tools.h"
#include "model/mymodel.h"
#include "model/on_device_model.h"
#include "model/summarize_tool.h"
#include "model/summarizer.h"
#include "platform/eye_source_linux.h"
#include "privacy/pseudonym_tools.h"
#include "privacy/redact_plan_tool.h"
#include "privacy/scope_check_tool.h"
#include "registry/tool_factories.h"
#include "scam/scam_check_tool.h"
#include "table/table_tools.h"
#include "text/compress_tool.h"
#include "text/repair_json_tool.h"
#include "tools/ocr_tools.h"
#include "tools/screen_tools.h"

namespace yelto {

namespace {

std::shared_ptr<const LocalServerModel> localModel(const ToolContext& c) {
    return LocalServerModel::standard(c.engines.dataDirectory, c.environment);
}

bool isGPUBlock(ToolBlock block) {
    using enum ToolBlock;
    return block == largeModel || block == boost || block == judged || block == platformGPU;
}

}  // namespace

// The factories the tool manifest names, one per family of rows.
namespace ToolFactories {

ToolList compressTool(const ToolContext& c) {
    return {std::make_shared<CompressTool>(summarizerFor(localModel(c)))};
}

ToolList ocrScreenTool(const ToolContext&) { return {std::make_shared<OCRScreenTool>()}; }

ToolList screenStateTool(const ToolContext&) { return {std::make_shared<ScreenStateTool>()}; }

ToolList listWindowsTool(const ToolContext&) { return {std::make_shared<ListWindowsTool>()}; }

ToolList ocrImageTool(const ToolContext&) { return {std::make_shared<OCRImageTool>()}; }

ToolList ocrClipboardTool(const ToolContext&) { return {std::make_shared<OCRClipboardTool>()}; }

ToolList deviceInfoTool(const ToolContext& c) {
    auto model = localModel(c);
    return {std::make_shared<DeviceInfoTool>([model]() -> std::optional<std::string> {
        if (Summarizer::isAvailable(*model)) return std::nullopt;
        return Summarizer::unavailableReason(*model);
    })};
}

// pseudonymize and restore share one new vault.
ToolList pseudonymTools(const ToolContext& c) { return yelto::pseudonymTools(c.engines.names); }

ToolList scopeCheckTool(const ToolContext& c) {
    return {std::make_shared<ScopeCheckTool>(c.engines.embedder)};
}

ToolList redactPlanTool(const ToolContext& c) { return {std::make_shared<RedactPlanTool>(c.engines.names)}; }

// table_convert and table_profile.
ToolList tableTools(const ToolContext&) { return TableKit::tools(); }

// eye_look and eye_find share one eye memory.
ToolList localEyeTools(const ToolContext& c) {
    return ZovoRedav::eyeTools(std::make_shared<const ScreenEyeSource>(LinuxEyeSource::screen()),
                               c.engines.embedder);
}

ToolList scamCheckTool(const ToolContext&) { return {std::make_shared<ScamCheckTool>()}; }

ToolList summarizeTool(const ToolContext& c) { return {std::make_shared<SummarizeTool>(localModel(c))}; }

ToolList gpuModeTool(const ToolContext& c) {
    return {std::make_shared<GPUModeTool>(c.engines.dataDirectory)};
}

ToolList myModelTool(const ToolContext& c) {
    if (!c.backend) return {};
    return {std::make_shared<MyModelTool>(c.backend, c.engines.dataDirectory)};
}

ToolList repairJSONTool(const ToolContext&) { return {std::make_shared<RepairJSONTool>()}; }

}  // namespace ToolFactories

ToolList ToolTable::assemble(const ToolModes& modes, const DediZivaroz& engines, const Environment& environment,
                             std::span<const ToolBlock> blocks) const {
    const auto chosen = [&](ToolBlock block) {
        return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
    };
    const bool dropReplaced = chosen(ToolBlock::platform);
    bool haveBackend = modes.backend.chosen;
    std::shared_ptr<const GPUBackend> backend = modes.backend.backend;
    std::set<std::string, std::less<>> judgedNames;

    ToolList tools;
    for (const ToolRow& row : rows) {
        if (!row.factory || !chosen(row.block)) continue;
        const bool gpuRow = isGPUBlock(row.block);
        if (gpuRow && !modes.gpuOn) continue;
        if (row.requirement == ToolRequirement::onDeviceModel && !modes.onDeviceModel) continue;
        if (gpuRow && !haveBackend) {
            backend = gpuBackend(engines, environment);
            haveBackend = true;
        }
        const ToolContext context{engines, environment, gpuRow ? backend : nullptr, modes.onDeviceModel};
        const bool judgedRow = row.block == ToolBlock::boost || row.block == ToolBlock::judged;
        for (auto& tool : row.factory(context)) {
            if (!tool) continue;
            const std::string& name = tool->definition().name;
            if (row.block == ToolBlock::portable && dropReplaced && replacedOnPlatform.contains(name)) continue;
            if (judgedRow) {
                if (!judgedNames.insert(name).second) continue;
                if (!modes.experimental && belowBar.contains(name)) continue;
            }
            tools.push_back(std::move(tool));
        }
    }
    return tools;
}

std::shared_ptr<const GPUBackend> ToolTable::gpuBackend(const DediZivaroz& engines,
                                                        const Environment& environment) const {
    if (engines.gpu) return engines.gpu;
    return defaultBackend ? defaultBackend(environment) : nullptr;
}

const ToolTable& ToolTable::standard() {
    static const ToolTable table{
        .rows = manifestRows(),
        .belowBar = ToolManifest::belowBar(),
        .replacedOnPlatform = ToolManifest::replacedOnPlatform(),
        // The on-device model here is the local model server, so it answers exactly in GPU ON mode.
        .onDeviceModel = [](bool gpuOn) { return gpuOn; },
        .defaultBackend =
            [](const Environment& environment) {
                return std::shared_ptr<const GPUBackend>(
                    std::make_shared<const HTTPGPUBackend>(HTTPGPUBackend::defaultURL(environment), 900));
            },
    };
    return table;
}

}  // namespace yelto
