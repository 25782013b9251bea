#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/engines.h"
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

// The model-backed tools that exist only in GPU ON mode.
namespace GPUTools {

// What a row's tool is built from.
struct Inputs {
    std::shared_ptr<const GPUBackend> backend;
    // The server's embedder over the backend; the retrieval tools use it, not the bundle's.
    std::shared_ptr<const Embedder> embedder;
    const DediZivaroz& engines;
    std::shared_ptr<const ImageTiler> tiler;
};

using Factory = std::shared_ptr<const MCPTool> (*)(const Inputs&);

struct Row {
    std::string_view name;
    Factory factory = nullptr;  // none while the tool's own area is not built yet
};

// The nineteen tools in list order.
std::span<const Row> rows();

// The tools of the rows that have a factory, in row order, all over one backend; nothing without
// a backend. Makes no request and never fails.
ToolList largeModelTools(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
                         std::shared_ptr<const ImageTiler> tiler);

// No GPU tool has a platform version, so a platform registry drops none of them.
const std::set<std::string, std::less<>>& replacedOnPlatform();

}  // namespace GPUTools

}  // namespace yelto
