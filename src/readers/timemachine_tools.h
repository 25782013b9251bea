#pragma once

#include <filesystem>
#include <memory>

#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// timemachine_search: a vague memory searched over the newest recorded days, answered with the
// scenes it rests on.
class TimeMachineSearchTool final : public MCPTool {
public:
    TimeMachineSearchTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
};

// timemachine_digest: captions and embeddings for the newest recorded days, one day at a time.
class TimeMachineDigestTool final : public MCPTool {
public:
    TimeMachineDigestTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
