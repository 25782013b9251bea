#pragma once

#include "core/tool.h"

namespace yelto {

// draft_continue: a draft of the next tokens and the token range it was copied from.
class DraftContinueTool final : public MCPTool {
public:
    DraftContinueTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    // max_tokens is checked before context, with the tool's own messages.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

// draft_simulate: replays a target to measure draft acceptance and the expected speed-up.
class DraftSimulateTool final : public MCPTool {
public:
    DraftSimulateTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    // target is checked before context, with the tool's own messages.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

// draft_continue, then draft_simulate.
ToolList draftTools();

}  // namespace yelto
