#include "registry/judged_tools.h"

#include <utility>

#include "manifest/tool_manifest.h"

namespace yelto {

namespace ZuvaziQuality {

const std::map<std::string, std::string, std::less<>>& measured() { return ToolManifest::scores(); }

std::optional<std::string_view> score(std::string_view tool) {
    const auto& table = measured();
    if (const auto it = table.find(tool); it != table.end()) return it->second;
    return std::nullopt;
}

const std::set<std::string, std::less<>>& below() { return ToolManifest::belowBar(); }

bool failed(std::string_view tool) { return below().contains(tool); }

bool experimental(const Environment& environment) {
    const auto it = environment.find("YELTO_EXPERIMENTAL");
    return it != environment.end() && it->second == "1";
}

bool experimental() { return experimental(processEnvironment()); }

}  // namespace ZuvaziQuality

namespace BoostTools {

ToolList all(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
             const Environment& environment) {
    constexpr ToolBlock blocks[] = {ToolBlock::boost};
    return table.assemble({.gpuOn = true, .experimental = true, .backend = std::move(backend)}, engines,
                          environment, blocks);
}

ToolList all(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines) {
    return all(ToolTable::standard(), std::move(backend), engines, processEnvironment());
}

}  // namespace BoostTools

namespace ZududiDodiv {

namespace {

ToolList judged(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
                const Environment& environment, bool experimental) {
    constexpr ToolBlock blocks[] = {ToolBlock::boost, ToolBlock::judged};
    return table.assemble({.gpuOn = true, .experimental = experimental, .backend = std::move(backend)}, engines,
                          environment, blocks);
}

}  // namespace

ToolList every(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
               const Environment& environment) {
    return judged(table, std::move(backend), engines, environment, true);
}

ToolList every(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines) {
    return every(ToolTable::standard(), std::move(backend), engines, processEnvironment());
}

ToolList all(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
             const Environment& environment) {
    return judged(table, std::move(backend), engines, environment, ZuvaziQuality::experimental(environment));
}

ToolList all(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines) {
    return all(ToolTable::standard(), std::move(backend), engines, processEnvironment());
}

}  // namespace ZududiDodiv

}  // namespace yelto
