#include "registry/portable_tools.h"

#include <utility>

#include "gpu/gpu_mode.h"
#include "registry/judged_tools.h"

namespace yelto {

namespace ZovoRedav {

ToolList all(const ToolTable& table, const DediZivaroz& engines, const Environment& environment, bool gpuOn) {
    ToolList tools = table.build(ToolBlock::portable, ToolContext{engines, environment});
    if (!gpuOn) return tools;
    for (auto& tool : GPUTools::all(table, table.gpuBackend(engines, environment), engines, environment))
        tools.push_back(std::move(tool));
    return tools;
}

ToolList all(const DediZivaroz& engines) {
    const Environment environment = processEnvironment();
    return all(ToolTable::standard(), engines, environment,
               GPUMode::isOn(engines.dataDirectory, environment));
}

}  // namespace ZovoRedav

namespace GPUTools {

ToolList all(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
             const Environment& environment) {
    ToolList tools = table.build(ToolBlock::largeModel, ToolContext{engines, environment, backend});
    for (auto& tool : ZududiDodiv::all(table, std::move(backend), engines, environment))
        tools.push_back(std::move(tool));
    return tools;
}

ToolList all(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines) {
    return all(ToolTable::standard(), std::move(backend), engines, processEnvironment());
}

}  // namespace GPUTools

}  // namespace yelto
