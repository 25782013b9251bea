#include "logic/logic_tools.h"

#include "logic/impact_map.h"

namespace yelto {

using LogicTools::list;
using LogicTools::requiredPath;
using LogicTools::requiredText;

ImpactMapTool::ImpactMapTool() : LogicTool("impact_map") {}

JSONValue ImpactMapTool::run(const LogicCall& call) const {
    const std::string project = requiredPath(call.args, "project");
    return ImpactMap::run(project, requiredText(call.args, "symbol"));
}

}  // namespace yelto
