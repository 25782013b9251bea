#include "logic/logic_tools.h"


namespace yelto {

using LogicTools::list;
using LogicTools::requiredPath;
using LogicTools::requiredText;

ButlerScanTool::ButlerScanTool() : LogicTool("butler_scan") {}

JSONValue ButlerScanTool::run(const LogicCall& call) const {
    const auto since = LogicTools::since(call.args);
    return ButlerPlanner::scan(requiredPath(call.args, "folder"), since);
}

ButlerApplyTool::ButlerApplyTool(std::filesystem::path dataDirectory)
    : LogicDataTool("butler_apply", std::move(dataDirectory)) {}

JSONValue ButlerApplyTool::run(const LogicCall& call) const {
    const std::string folder = requiredPath(call.args, "folder");
    return ButlerPlanner::apply(folder, LogicTools::records(call.arguments, "plan"), data(), call.dryRun);
}

ButlerUndoTool::ButlerUndoTool(std::filesystem::path dataDirectory)
    : LogicDataTool("butler_undo", std::move(dataDirectory)) {}

JSONValue ButlerUndoTool::run(const LogicCall& call) const {
    return ButlerPlanner::undo(requiredText(call.args, "id"), data(), call.dryRun);
}

}  // namespace yelto
