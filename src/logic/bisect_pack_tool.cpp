#include "logic/logic_tools.h"

#include "logic/bisect_pack.h"

namespace yelto {

using LogicTools::list;
using LogicTools::requiredPath;
using LogicTools::requiredText;

BisectPackTool::BisectPackTool(std::filesystem::path dataDirectory)
    : LogicDataTool("bisect_pack", std::move(dataDirectory)) {}

JSONValue BisectPackTool::run(const LogicCall& call) const {
    const std::string project = requiredPath(call.args, "project");
    const std::string good = requiredText(call.args, "good");
    const std::string bad = requiredText(call.args, "bad");
    const std::string command = requiredText(call.args, "command");
    return BisectPack::run(project, good, bad, command, call.timeout.value_or(300), call.dryRun, containment());
}

}  // namespace yelto
