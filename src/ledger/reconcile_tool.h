#pragma once

#include <span>

#include "core/tool.h"

namespace yelto {

// reconcile: matches a ledger against bank deposits, each given as table text, a JSON array, a
// file path or an object with text or path.
class ReconcileTool final : public MCPTool {
public:
    ReconcileTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    // The argument errors come in the tool's own order and words.
    std::span<const OwnCheck> ownChecks() const override { return kOwnChecks; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    static constexpr OwnCheck kOwnChecks[] = {{"ledger"}, {"bank"}, {"date_window_days"}, {"fee_tolerance"}};
    MCPToolDefinition definition_;
};

}  // namespace yelto
