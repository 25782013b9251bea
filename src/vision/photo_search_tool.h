#pragma once

#include <filesystem>

#include "core/tool.h"

namespace yelto {

// photo_search: finds photos of the index in a folder (or of records handed in) by a free query.
class PhotoSearchTool final : public MCPTool {
public:
    explicit PhotoSearchTool(std::filesystem::path directory);
    const MCPToolDefinition& definition() const override { return definition_; }
    // An empty index answers before limit is read, so a wrongly typed limit is ignored then.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::filesystem::path directory_;
};

}  // namespace yelto
