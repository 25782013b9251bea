#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// big_eye: a screenshot or page picture read by the vision model at its own resolution.
class BigEyeTool final : public MCPTool {
public:
    // The cache folder is "bigeye" in the data directory; none without one.
    BigEyeTool(std::shared_ptr<const GPUBackend> backend, std::shared_ptr<const ImageTiler> tiler,
               std::optional<std::filesystem::path> dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::shared_ptr<const ImageTiler> tiler_;
    std::optional<std::filesystem::path> cacheDirectory_;
};

}  // namespace yelto
