#include "logic/counter_runner.h"
#include "logic/logic_tools.h"
#include "manifest/tool_defaults.h"

namespace yelto {

CounterexampleRunTool::CounterexampleRunTool(std::filesystem::path dataDirectory)
    : LogicDataTool("counterexample_run", std::move(dataDirectory)) {}

JSONValue CounterexampleRunTool::run(const LogicCall& call) const {
    const std::string command = call.requiredText("command");
    const JSONValue::Array& inputs = call.list("inputs");
    // A null "expected" is refused like any other non-array: given means compared.
    std::optional<std::vector<JSONValue>> expected;
    if (call.arguments.count("expected")) expected = call.list("expected");
    return CounterRunner::run(command, inputs, expected, call.timeout.value_or(10),
                              call.dryRun.value_or(ToolDefaults::counterexampleRun::kDryRun), containment());
}

SandboxRunTool::SandboxRunTool(std::filesystem::path dataDirectory)
    : LogicDataTool("sandbox_run", std::move(dataDirectory)) {}

JSONValue SandboxRunTool::run(const LogicCall& call) const {
    SandboxRun::Request request;
    if (call.arguments.count("files")) request.files = call.records("files");
    request.project = call.args.path("project");
    request.command = call.requiredText("command");
    request.network = call.args.boolean("network").value_or(ToolDefaults::sandboxRun::kNetwork);
    request.keep = call.args.boolean("keep").value_or(ToolDefaults::sandboxRun::kKeep);
    request.timeout = call.timeout.value_or(60);
    request.dryRun = call.dryRun.value_or(ToolDefaults::sandboxRun::kDryRun);
    return SandboxRun::run(request, containment());
}

}  // namespace yelto
