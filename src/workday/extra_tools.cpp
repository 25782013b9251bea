#include "workday/extra_tools.h"

#include "manifest/tool_manifest.h"
#include "workday/egress_ledger.h"
#include "workday/workday_tools.h"

namespace yelto::ExtraTools {

namespace {

std::shared_ptr<const GuardOperation> operation(const GuardKit& kit, std::string_view name,
                                                MCPToolResult (*run)(const GuardKit&, const Args&)) {
    return std::make_shared<const GuardOperation>(ToolManifest::definition(name),
                                                  [kit, run](const Args& args) { return run(kit, args); });
}

}  // namespace

std::shared_ptr<const GuardOperation> bugReport(const GuardKit& kit) {
    return operation(kit, "bug_report", BugReport::run);
}
std::shared_ptr<const GuardOperation> workHarvest(const GuardKit& kit) {
    return operation(kit, "work_harvest", WorkHarvest::run);
}
std::shared_ptr<const GuardOperation> qualCode(const GuardKit& kit) {
    return operation(kit, "qual_code", QualCode::run);
}
std::shared_ptr<const GuardOperation> perfCompare(const GuardKit& kit) {
    return operation(kit, "perf_compare", PerfCompare::run);
}
std::shared_ptr<const GuardOperation> envFacts(const GuardKit& kit) {
    return operation(kit, "env_facts", EnvFacts::run);
}
std::shared_ptr<const GuardOperation> secretRun(const GuardKit& kit) {
    return std::make_shared<const GuardOperation>(ToolManifest::definition("secret_run"), [kit](const Args& args) {
        static const SecretRun::SecretServiceStore store;
        return SecretRun::run(kit, args, store);
    });
}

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

}  // namespace yelto::ExtraTools
