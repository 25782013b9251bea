#include "registry/portable_tools.h"

#include <utility>

#include "gpu/gpu_mode.h"
#include "registry/judged_tools.h"

namespace yelto {

namespace ZovoRedav {

ToolList all(const ToolTable& table, const DediZivaroz& engines, const Environment& environment, bool gpuOn) {
    constexpr ToolBlock blocks[] = {ToolBlock::portable, ToolBlock::largeModel, ToolBlock::boost,
                                    ToolBlock::judged};
    return table.assemble({.gpuOn = gpuOn, .experimental = ZuvaziQuality::experimental(environment)}, engines,
                          environment, blocks);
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
    constexpr ToolBlock blocks[] = {ToolBlock::largeModel, ToolBlock::boost, ToolBlock::judged};
    return table.assemble({.gpuOn = true,
                           .experimental = ZuvaziQuality::experimental(environment),
                           .backend = std::move(backend)},
                          engines, environment, blocks);
}

ToolList all(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines) {
    return all(ToolTable::standard(), std::move(backend), engines, processEnvironment());
}

}  // namespace GPUTools

}  // namespace yelto
