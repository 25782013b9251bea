#include "logic/logic_tools.h"

#include "logic/clause_kit.h"

namespace yelto {

using LogicTools::list;
using LogicTools::requiredPath;
using LogicTools::requiredText;

ClauseSplitTool::ClauseSplitTool() : LogicTool("clause_split") {}

JSONValue ClauseSplitTool::run(const LogicCall& call) const {
    const std::string text = requiredText(call.args, "text");
    const std::optional<std::string> baseDate = call.args.string("baseDate");
    return ClauseKit::split(text, baseDate);
}

}  // namespace yelto
