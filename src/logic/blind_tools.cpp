#include "logic/logic_tools.h"

#include "logic/k_anon.h"

namespace yelto {

using LogicTools::list;
using LogicTools::requiredPath;
using LogicTools::requiredText;

BlindProfileTool::BlindProfileTool() : LogicTool("blind_profile") {}

JSONValue BlindProfileTool::run(const LogicCall& call) const {
    return KAnon::profile(requiredPath(call.args, "path"), call.k);
}

BlindRunTool::BlindRunTool() : LogicTool("blind_run") {}

JSONValue BlindRunTool::run(const LogicCall& call) const {
    const std::string path = requiredPath(call.args, "path");
    const std::string groupBy = requiredText(call.args, "groupBy");
    const std::string aggregate = requiredText(call.args, "aggregate");
    const std::optional<std::string> column = call.args.string("column");
    return KAnon::run(path, groupBy, aggregate, column, call.k);
}

}  // namespace yelto
