#pragma once

#include <filesystem>

#include "core/tool.h"

namespace yelto {

// photo_index: a photo folder indexed into photo-index.json of the data directory, which
// photo_search reads; photos already indexed are skipped.
class PhotoIndexTool final : public MCPTool {
public:
    explicit PhotoIndexTool(std::filesystem::path directory);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::filesystem::path directory_;
};

}  // namespace yelto
