#include "logic/logic_tools.h"

#include "logic/claim_finder.h"

namespace yelto {

AnswerCheckTool::AnswerCheckTool() : LogicTool("answer_check") {}

JSONValue AnswerCheckTool::run(const LogicCall& call) const {
    const std::string project = call.requiredPath("project");
    return ClaimFinder::run(project, call.requiredText("answer"));
}

}  // namespace yelto
