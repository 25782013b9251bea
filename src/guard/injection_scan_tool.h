#pragma once

#include "core/tool.h"

namespace yelto {

// injection_scan: the injection firewall over a text or a file, as a verdict with findings and
// the sanitised text.
class InjectionScanTool final : public MCPTool {
public:
    InjectionScanTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    // "source" is informational and takes any value; "include_text" is read only for the text
    // answer, so only that answer rejects a wrong kind.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
