#pragma once

#include "core/tool.h"

namespace yelto {

// doc_conflicts: facts that contradict each other inside or across documents, by fixed rules.
class DocConflictsTool final : public MCPTool {
public:
    DocConflictsTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    // Every argument is read in the tool's own order and words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
