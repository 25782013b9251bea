#pragma once

#include <cstddef>

#include "core/tool.h"

namespace yelto {

// repair_json: mends a broken JSON text and optionally conforms it to a schema.
class RepairJSONTool final : public MCPTool {
public:
    // Largest text accepted, in bytes.
    static constexpr std::size_t kMaxTextBytes = std::size_t{2} << 20;

    RepairJSONTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
