#include "logic/logic_tools.h"

#include "logic/app_hand_matcher.h"

namespace yelto {

AppHandPlanTool::AppHandPlanTool() : LogicTool("app_hand_plan") {}

JSONValue AppHandPlanTool::run(const LogicCall& call) const {
    const JSONValue::Array& tree = call.list("tree");
    return AppHandMatcher::plan(tree, call.list("fields"));
}

AppHandVerifyTool::AppHandVerifyTool() : LogicTool("app_hand_verify") {}

JSONValue AppHandVerifyTool::run(const LogicCall& call) const {
    const JSONValue::Array& tree = call.list("tree");
    return AppHandMatcher::verify(tree, call.list("plan"));
}

}  // namespace yelto
