#pragma once

#include <memory>

#include "core/engines.h"
#include "core/tool.h"

namespace yelto {

// garden_scan: a read-only health check of a folder of Markdown notes, as a morning note or JSON.
class GardenScanTool final : public MCPTool {
public:
    // A null embedder stands for the hashing one.
    explicit GardenScanTool(std::shared_ptr<const Embedder> embedder);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Every argument is read in the tool's own order and words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const Embedder> embedder_;
};

}  // namespace yelto
