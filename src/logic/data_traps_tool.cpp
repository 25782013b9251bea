#include "logic/logic_tools.h"

#include "logic/data_traps.h"

namespace yelto {

DataTrapsTool::DataTrapsTool() : LogicTool("data_traps") {}

JSONValue DataTrapsTool::run(const LogicCall& call) const {
    const std::string path = call.requiredPath("path");
    const std::optional<std::string> joinWith = call.args.path("joinWith");
    const std::optional<std::string> on = call.args.string("on");
    return DataTraps::run(path, joinWith, on);
}

std::string DataTrapsTool::text(const JSONValue& value) const { return LogicTools::renderDataTraps(value); }

}  // namespace yelto
