#include "logic/logic_tools.h"

#include "logic/impact_map.h"

namespace yelto {

ImpactMapTool::ImpactMapTool() : LogicTool("impact_map") {}

JSONValue ImpactMapTool::run(const LogicCall& call) const {
    const std::string project = call.requiredPath("project");
    return ImpactMap::run(project, call.requiredText("symbol"));
}

}  // namespace yelto
