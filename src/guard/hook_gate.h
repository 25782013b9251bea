#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/tool.h"
#include "guard/hook_protocol.h"

namespace yelto {

// Runs the tool of that name with the arguments within the limit in seconds; nothing when no
// tool has the name, the tool failed or it did not finish in time. Called from any thread.
using HookToolCall =
    std::function<std::optional<MCPToolResult>(std::string_view name, const JSONValue::Object& arguments, double limit)>;

// Decides what an AI coding client is told at one hook event, by calling other tools by name:
// secrets and local context at the prompt, the shared command rules and the scope check before
// a command, a file write or a fetch, the injection scan and the repeated-failure watch after a
// tool, the claim check of the final answer. A tool that is missing, fails or is late counts as
// having found nothing; what the shared rules refuse needs no tool. Never fails.
class HookGate {
public:
    HookGate(std::filesystem::path stateDirectory, bool askOnConfirm, HookToolCall call);

    HookVerdict run(HookStage stage, const HookInput& event) const;

    HookVerdict prompt(const HookInput& event) const;
    HookVerdict pre(const HookInput& event) const;
    HookVerdict post(const HookInput& event) const;
    HookVerdict stop(const HookInput& event) const;

    // Tools whose output comes from outside the workspace: web pages, searches, MCP resources
    // and other servers' tools. Whole-name, case-sensitive.
    static bool isExternalTool(std::string_view toolName);
    // The clients' shell tools.
    static bool isShellTool(std::string_view toolName);
    // The clients' tools that write or edit a file.
    static bool isWriteTool(std::string_view toolName);

    // What is told at pre of an action refused by the rules: a block, or a question when the
    // user asked to be asked (YELTO_HOOK_ASK=1).
    static HookVerdict refusal(std::string_view reasons, bool askOnConfirm, bool interactive = false);

private:
    HookVerdict checkedPre(const HookInput& event) const;

    std::filesystem::path stateDirectory_;
    bool askOnConfirm_;
    HookToolCall call_;
};

}  // namespace yelto
