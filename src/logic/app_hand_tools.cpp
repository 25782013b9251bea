#include "logic/logic_tools.h"

#include "logic/app_hand_matcher.h"

namespace yelto {

using LogicTools::list;
using LogicTools::requiredPath;
using LogicTools::requiredText;

AppHandPlanTool::AppHandPlanTool() : LogicTool("app_hand_plan") {}

JSONValue AppHandPlanTool::run(const LogicCall& call) const {
    const JSONValue::Array& tree = list(call.arguments, "tree");
    return AppHandMatcher::plan(tree, list(call.arguments, "fields"));
}

AppHandVerifyTool::AppHandVerifyTool() : LogicTool("app_hand_verify") {}

JSONValue AppHandVerifyTool::run(const LogicCall& call) const {
    const JSONValue::Array& tree = list(call.arguments, "tree");
    return AppHandMatcher::verify(tree, list(call.arguments, "plan"));
}

}  // namespace yelto
