#include "logic/logic_tools.h"

#include "logic/claim_finder.h"

namespace yelto {

using LogicTools::list;
using LogicTools::requiredPath;
using LogicTools::requiredText;

AnswerCheckTool::AnswerCheckTool() : LogicTool("answer_check") {}

JSONValue AnswerCheckTool::run(const LogicCall& call) const {
    const std::string project = requiredPath(call.args, "project");
    return ClaimFinder::run(project, requiredText(call.args, "answer"));
}

}  // namespace yelto
