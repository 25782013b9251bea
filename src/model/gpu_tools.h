#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// gpu_mode: shows GPU ON mode, switches it, and says whether the local model server answers.
class GPUModeTool final : public MCPTool {
public:
    explicit GPUModeTool(std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // The first 600 bytes of the body of GET <baseURL>/health (2 s, any status), invalid UTF-8
    // replaced; nothing when the request does not complete.
    static std::optional<std::string> probe(const std::string& baseURL);

private:
    MCPToolDefinition definition_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
