#pragma once

#include <filesystem>
#include <memory>

#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// handoff_save: the masked work record's note appended to the project's hand-off notes.
class HandoffSaveTool final : public MCPTool {
public:
    HandoffSaveTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
};

// handoff_get: the project's hand-off sheet, without the model.
class HandoffGetTool final : public MCPTool {
public:
    explicit HandoffGetTool(std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
