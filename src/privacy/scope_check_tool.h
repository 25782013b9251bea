#pragma once

#include <memory>

#include "core/engines.h"
#include "core/tool.h"

namespace yelto {

// scope_check: whether one proposed action of a coding agent may run (allow, ask or deny).
class ScopeCheckTool final : public MCPTool {
public:
    explicit ScopeCheckTool(std::shared_ptr<const Embedder> embedder);

    const MCPToolDefinition& definition() const override { return definition_; }
    // A missing request or tool has one message for both.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const Embedder> embedder_;
};

}  // namespace yelto
