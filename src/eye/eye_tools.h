#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/engines.h"
#include "core/tool.h"
#include "eye/local_eye.h"

namespace yelto {

// The last look at each window, shared by the eye tools of one tool list. In memory only.
class EyeMemory {
public:
    // Stores the look and returns the one it replaced under the same window number.
    std::optional<EyeSnapshot> swap(EyeSnapshot snapshot);
    std::optional<EyeSnapshot> latest(std::optional<std::uint32_t> windowId) const;

private:
    mutable std::mutex lock_;
    std::map<std::uint32_t, EyeSnapshot> last_;
};

// eye_look: a window's numbered elements with click points, or only what changed since the
// last look at it.
class EyeLookTool final : public MCPTool {
public:
    EyeLookTool(std::shared_ptr<const EyeSource> source, std::shared_ptr<EyeMemory> memory);

    const MCPToolDefinition& definition() const override { return definition_; }
    // A whole-number window is its id; changes_only is read after the look has been stored.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const EyeSource> source_;
    std::shared_ptr<EyeMemory> memory_;
};

// eye_find: the elements of a window that best fit a description in words.
class EyeFindTool final : public MCPTool {
public:
    EyeFindTool(std::shared_ptr<const EyeSource> source, std::shared_ptr<EyeMemory> memory,
                std::shared_ptr<const Embedder> embedder);

    const MCPToolDefinition& definition() const override { return definition_; }
    // limit is read after the look has been stored.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const EyeSource> source_;
    std::shared_ptr<EyeMemory> memory_;
    std::shared_ptr<const Embedder> embedder_;
};

namespace ZovoRedav {

// eye_look then eye_find, sharing one new memory and the source. Without an embedder eye_find
// uses the 256-slot hashing embedder. Never fails.
ToolList eyeTools(std::shared_ptr<const EyeSource> source, std::shared_ptr<const Embedder> embedder);

}  // namespace ZovoRedav

}  // namespace yelto
