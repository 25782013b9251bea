#include "privacy/scope_check_tool.h"

#include <charconv>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_manifest.h"
#include "privacy/scope_guard.h"

namespace yelto {

ScopeCheckTool::ScopeCheckTool(std::shared_ptr<const Embedder> embedder)
    : definition_(ToolManifest::definition("scope_check")),
      embedder_(std::move(embedder)) {}

MCPToolResult ScopeCheckTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> request = args.string("request");
    if (!request) throw YeltoError::usage("request와 tool이 필요합니다.");
    const std::optional<std::string> tool = args.string("tool");
    if (!tool) throw YeltoError::usage("request와 tool이 필요합니다.");
    ProposedAction action{*tool, args.string("command"), args.string("path"), args.string("url"),
                          args.string("content")};
    const std::optional<std::string> workspace = args.string("workspace");
    if (!embedder_) throw YeltoError::failed("임베딩 엔진이 없습니다.");

    const ScopeDecision decision = ScopeGuard::review(*request, action, workspace, *embedder_);

    JSONValue json = decision.toJSON();
    if (args.wantsJSON()) {
        std::string rendered = Output::json(json);
        return MCPToolResult::json(std::move(rendered), std::move(json));
    }
    const std::string label = decision.decision == "allow" ? "허용"
                              : decision.decision == "ask" ? "확인 필요"
                                                           : "거부";
    // Two decimals in the C locale whatever the process locale is.
    char risk[32];
    const auto printed = std::to_chars(risk, risk + sizeof risk, decision.risk, std::chars_format::fixed, 2);
    std::string out = label + " (위험 " + std::string(risk, printed.ptr) + ")";
    for (const std::string& reason : decision.reasons) out += "\n" + reason;
    return MCPToolResult::json(std::move(out), std::move(json));
}

}  // namespace yelto
