#pragma once

#include <memory>

#include "core/engines.h"
#include "core/tool.h"

namespace yelto {

// redact_image: hides the names, phone numbers, addresses, keys, faces and codes of an image
// under filled rectangles and saves the result as a new PNG.
class RedactImageTool final : public MCPTool {
public:
    explicit RedactImageTool(std::shared_ptr<const NameDetector> names = nullptr);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const NameDetector> names_;
};

}  // namespace yelto
