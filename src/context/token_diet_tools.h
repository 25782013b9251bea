#pragma once

#include <memory>

#include "core/engines.h"
#include "core/tool.h"

namespace yelto {

// select_tools: the few tool definitions a task needs, from a list in any common shape.
class SelectToolsTool final : public MCPTool {
public:
    explicit SelectToolsTool(std::shared_ptr<const Embedder> embedder);

    const MCPToolDefinition& definition() const override { return definition_; }
    // A missing task or tools, and tools of any other shape, share one message.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const Embedder> embedder_;
};

// slim_prompt: a prompt or context text without what costs tokens and says nothing.
class SlimPromptTool final : public MCPTool {
public:
    SlimPromptTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

// Both, select_tools first.
ToolList tokenDietTools(std::shared_ptr<const Embedder> embedder);

}  // namespace yelto
