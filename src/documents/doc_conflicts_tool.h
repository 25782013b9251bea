#pragma once

#include <span>

#include "core/tool.h"

namespace yelto {

// doc_conflicts: facts that contradict each other inside or across documents, by fixed rules.
class DocConflictsTool final : public MCPTool {
public:
    DocConflictsTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    // Every argument is read in the tool's own order and words.
    std::span<const OwnCheck> ownChecks() const override { return kOwnChecks; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    static constexpr OwnCheck kOwnChecks[] = {{"tolerance"}, {"documents"}, {"files"}, {"format"}};
    MCPToolDefinition definition_;
};

}  // namespace yelto
