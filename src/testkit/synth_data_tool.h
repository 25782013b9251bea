#pragma once

#include "core/tool.h"

namespace yelto {

// synth_data: fake test records from a JSON Schema, a schema file or example records.
class SynthDataTool final : public MCPTool {
public:
    SynthDataTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // Every argument: the call's own texts for wrong kinds, fractions, ranges and enum values
    // come before the schema's, in the call's order.

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
