#pragma once

#include <filesystem>
#include <memory>

#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// video_ask: a question over the scene index of one video, answered with the scenes' times.
class VideoAskTool final : public MCPTool {
public:
    VideoAskTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
