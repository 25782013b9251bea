#include "logic/logic_tools.h"

#include "logic/counter_runner.h"

namespace yelto {

using LogicTools::list;
using LogicTools::requiredPath;
using LogicTools::requiredText;

CounterexampleRunTool::CounterexampleRunTool(std::filesystem::path dataDirectory)
    : LogicDataTool("counterexample_run", std::move(dataDirectory)) {}

JSONValue CounterexampleRunTool::run(const LogicCall& call) const {
    const std::string command = requiredText(call.args, "command");
    const JSONValue::Array& inputs = list(call.arguments, "inputs");
    // A null "expected" is refused like any other non-array: given means compared.
    std::optional<std::vector<JSONValue>> expected;
    if (call.arguments.count("expected")) expected = list(call.arguments, "expected");
    return CounterRunner::run(command, inputs, expected, call.timeout.value_or(10), call.dryRun, containment());
}

SandboxRunTool::SandboxRunTool(std::filesystem::path dataDirectory)
    : LogicDataTool("sandbox_run", std::move(dataDirectory)) {}

JSONValue SandboxRunTool::run(const LogicCall& call) const {
    SandboxRun::Request request;
    if (call.arguments.count("files")) request.files = LogicTools::records(call.arguments, "files");
    request.project = call.args.path("project");
    request.command = requiredText(call.args, "command");
    request.network = call.args.boolean("network").value_or(false);
    request.keep = call.args.boolean("keep").value_or(false);
    request.timeout = call.timeout.value_or(60);
    request.dryRun = call.dryRun;
    return SandboxRun::run(request, containment());
}

}  // namespace yelto
