#pragma once

#include "core/tool.h"

namespace yelto {

// best_cut_folder: measures the photos of a folder on this machine and picks the best shots;
// it only reads the files.
class BestCutFolderTool final : public MCPTool {
public:
    BestCutFolderTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
