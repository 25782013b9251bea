#pragma once

#include "core/tool.h"

namespace yelto {

// sketch_image: a photo of a hand drawing or a whiteboard read as shapes, strokes and texts,
// then turned into a diagram exactly as sketch_to_diagram does.
class SketchImageTool final : public MCPTool {
public:
    SketchImageTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
