#include "logic/logic_tools.h"
#include "manifest/tool_defaults.h"

namespace yelto {

ButlerScanTool::ButlerScanTool() : LogicTool("butler_scan") {}

JSONValue ButlerScanTool::run(const LogicCall& call) const {
    const auto since = call.since();
    return ButlerPlanner::scan(call.requiredPath("folder"), since);
}

ButlerApplyTool::ButlerApplyTool(std::filesystem::path dataDirectory)
    : LogicDataTool("butler_apply", std::move(dataDirectory)) {}

JSONValue ButlerApplyTool::run(const LogicCall& call) const {
    const std::string folder = call.requiredPath("folder");
    return ButlerPlanner::apply(folder, call.records("plan"), data(),
                                call.dryRun.value_or(ToolDefaults::butlerApply::kDryRun));
}

ButlerUndoTool::ButlerUndoTool(std::filesystem::path dataDirectory)
    : LogicDataTool("butler_undo", std::move(dataDirectory)) {}

JSONValue ButlerUndoTool::run(const LogicCall& call) const {
    return ButlerPlanner::undo(call.requiredText("id"), data(),
                               call.dryRun.value_or(ToolDefaults::butlerUndo::kDryRun));
}

}  // namespace yelto
