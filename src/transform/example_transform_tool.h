#pragma once

#include "core/tool.h"

namespace yelto {

// example_transform: learns a text transformation from example rows and applies it to new rows.
class ExampleSynthTool final : public MCPTool {
public:
    ExampleSynthTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // Examples are read by call, which ignores members the declared item schema leaves out.

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
