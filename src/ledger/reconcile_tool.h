#pragma once

#include "core/tool.h"

namespace yelto {

// reconcile: matches a ledger against bank deposits, each given as table text, a JSON array, a
// file path or an object with text or path.
class ReconcileTool final : public MCPTool {
public:
    ReconcileTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    // The argument errors come in the tool's own order and words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
