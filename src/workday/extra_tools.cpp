#include "workday/extra_tools.h"

#include "manifest/tool_manifest.h"
#include "workday/egress_ledger.h"

namespace yelto::ExtraTools {

std::shared_ptr<const GuardOperation> egressLog(const GuardKit& kit) {
    return std::make_shared<const GuardOperation>(
        ToolManifest::definition("egress_log"),
        [kit](const Args& args) { return EgressTools::log(args, kit.engines.dataDirectory); });
}

std::shared_ptr<const GuardOperation> egressReport(const GuardKit& kit) {
    return std::make_shared<const GuardOperation>(
        ToolManifest::definition("egress_report"),
        [kit](const Args& args) { return EgressTools::report(kit, args); });
}

ToolList all(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines) {
    const GuardKit kit{std::move(backend), engines};
    return {egressLog(kit), egressReport(kit)};
}

}  // namespace yelto::ExtraTools
