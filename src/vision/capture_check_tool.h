#pragma once

#include "core/tool.h"
#include "vision/capture_planner.h"

namespace yelto {

// capture_check: readiness of a photo set for 3D capture, or the summary of an OBJ mesh.
class CaptureCheckTool final : public MCPTool {
public:
    CaptureCheckTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    static MCPToolResult result(const CaptureCheck& check, bool json);
    // The OBJ file streamed in pieces of chunkBytes; a not-found error when it cannot be read or
    // is not UTF-8, a usage error "OBJ 줄이 너무 깁니다(최대 1MiB): PATH" at a longer line.
    static MeshSummary summarizeFile(const std::string& given, std::size_t chunkBytes = std::size_t{1} << 20);

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
