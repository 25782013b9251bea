#include "logic/logic_tools.h"

#include "logic/money_match.h"

namespace yelto {

using LogicTools::list;
using LogicTools::requiredPath;
using LogicTools::requiredText;

EvidenceMatchTool::EvidenceMatchTool() : LogicTool("evidence_match") {}

JSONValue EvidenceMatchTool::run(const LogicCall& call) const {
    const std::string path = requiredPath(call.args, "path");
    const JSONValue::Array& evidence = list(call.arguments, "evidence");
    const std::int64_t window = call.args.integer("window").value_or(3);
    return MoneyMatch::run(path, evidence, window);
}

}  // namespace yelto
