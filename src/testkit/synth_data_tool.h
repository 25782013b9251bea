#pragma once

#include "core/tool.h"

namespace yelto {

// synth_data: fake test records from a JSON Schema, a schema file or example records.
class SynthDataTool final : public MCPTool {
public:
    SynthDataTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
