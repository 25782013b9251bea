#pragma once

#include "core/tool.h"

namespace yelto {

// shift_schedule: a work roster planned under hard rules and a soft score within a time budget.
class ShiftScheduleTool final : public MCPTool {
public:
    ShiftScheduleTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    // Every argument is read in the tool's own words and order, and `text` is read although the
    // schema does not list it.
    bool checksArguments() const override { return false; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
