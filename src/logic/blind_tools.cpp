#include "logic/k_anon.h"
#include "logic/logic_tools.h"
#include "manifest/tool_defaults.h"

namespace yelto {

BlindProfileTool::BlindProfileTool() : LogicTool("blind_profile") {}

JSONValue BlindProfileTool::run(const LogicCall& call) const {
    return KAnon::profile(call.requiredPath("path"), call.k.value_or(ToolDefaults::blindProfile::kK));
}

BlindRunTool::BlindRunTool() : LogicTool("blind_run") {}

JSONValue BlindRunTool::run(const LogicCall& call) const {
    const std::string path = call.requiredPath("path");
    const std::string groupBy = call.requiredText("groupBy");
    const std::string aggregate = call.requiredText("aggregate");
    const std::optional<std::string> column = call.args.string("column");
    return KAnon::run(path, groupBy, aggregate, column, call.k.value_or(ToolDefaults::blindRun::kK));
}

}  // namespace yelto
