#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto::GPUDelegate {

// Task kind -> the instruction its system message carries, sorted by kind.
const std::map<std::string, std::string, std::less<>>& kinds();

struct Result {
    std::string kind;
    std::string output;  // the reply as returned
    double seconds = 0;
    std::int64_t inputChars = 0;

    // {"input_chars", "kind", "output", "seconds"}
    JSONValue json() const;
};

// [system, user]: the worker's frame with the kind's instruction (an unknown kind takes "free")
// and the instructions when given and not empty; the content unchanged.
std::vector<ChatMessage> messages(std::string_view kind, const std::optional<std::string>& instructions,
                                  std::string_view content);

// One delegated task on the large model. Throws what the backend throws.
Result run(std::string_view kind, const std::optional<std::string>& instructions, std::string_view content,
           std::int64_t maxTokens, const GPUBackend& backend);

}  // namespace yelto::GPUDelegate

namespace yelto {

// gpu_delegate: a chore (tests, refactor, summary, …) handed to the large local model.
class GPUDelegateTool final : public MCPTool {
public:
    explicit GPUDelegateTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Checks every argument itself, in its own order and words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
