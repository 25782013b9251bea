#include "logic/bisect_pack.h"
#include "logic/logic_tools.h"
#include "manifest/tool_defaults.h"

namespace yelto {

BisectPackTool::BisectPackTool(std::filesystem::path dataDirectory)
    : LogicDataTool("bisect_pack", std::move(dataDirectory)) {}

JSONValue BisectPackTool::run(const LogicCall& call) const {
    const std::string project = call.requiredPath("project");
    const std::string good = call.requiredText("good");
    const std::string bad = call.requiredText("bad");
    const std::string command = call.requiredText("command");
    return BisectPack::run(project, good, bad, command, call.timeout.value_or(300),
                           call.dryRun.value_or(ToolDefaults::bisectPack::kDryRun), containment());
}

}  // namespace yelto
