#include "logic/logic_tools.h"

#include "logic/clause_kit.h"

namespace yelto {

ClauseSplitTool::ClauseSplitTool() : LogicTool("clause_split") {}

JSONValue ClauseSplitTool::run(const LogicCall& call) const {
    const std::string text = call.requiredText("text");
    const std::optional<std::string> baseDate = call.args.string("baseDate");
    return ClauseKit::split(text, baseDate);
}

}  // namespace yelto
