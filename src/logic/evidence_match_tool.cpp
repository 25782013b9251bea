#include "logic/logic_tools.h"
#include "logic/money_match.h"
#include "manifest/tool_defaults.h"

namespace yelto {

EvidenceMatchTool::EvidenceMatchTool() : LogicTool("evidence_match") {}

JSONValue EvidenceMatchTool::run(const LogicCall& call) const {
    const std::string path = call.requiredPath("path");
    const JSONValue::Array& evidence = call.list("evidence");
    const std::int64_t window = call.args.integer("window").value_or(ToolDefaults::evidenceMatch::kWindow);
    return MoneyMatch::run(path, evidence, window);
}

}  // namespace yelto
