#pragma once

#include <memory>

#include "core/engines.h"
#include "core/tool.h"

namespace yelto {

// redact_plan: the rectangles to black out in an image, from its OCR lines; never the covered text.
class RedactPlanTool final : public MCPTool {
public:
    // names: the person-name detector, when one is installed.
    explicit RedactPlanTool(std::shared_ptr<const NameDetector> names);

    const MCPToolDefinition& definition() const override { return definition_; }
    // lines that are not a list of line objects fail with the decoder's message.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const NameDetector> names_;
};

}  // namespace yelto
