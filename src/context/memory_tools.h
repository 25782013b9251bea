#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "context/shared_memory.h"
#include "core/engines.h"
#include "core/tool.h"
#include "text/regex.h"

namespace yelto {

// The screen memory_remember puts every text through before anything is stored: what the secret
// scanner guards (secrets, resident, card and account numbers), then any number of the resident
// number's or a card's shape.
namespace PIIScanGuard {

// The personal-number patterns, in search order.
const std::vector<Regex>& patterns();
// Whether the text may be stored: the secret scanner finds nothing, no pattern matches, and
// every search ran to its end.
bool allows(std::string_view text);
bool allows(std::string_view text, std::span<const Regex> patterns);

}  // namespace PIIScanGuard

// memory_remember: stores a decision, preference, fact or to-do in the shared memory.
class RememberTool final : public MCPTool {
public:
    explicit RememberTool(std::shared_ptr<SharedMemory> memory);

    const MCPToolDefinition& definition() const override { return definition_; }
    // The missing text and an unknown kind answer with this tool's own messages.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<SharedMemory> memory_;
};

// memory_recall: the items that answer a question, or without one the project's brief.
class RecallTool final : public MCPTool {
public:
    explicit RecallTool(std::shared_ptr<SharedMemory> memory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<SharedMemory> memory_;
};

// memory_forget: removes one item.
class ForgetTool final : public MCPTool {
public:
    explicit ForgetTool(std::shared_ptr<SharedMemory> memory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<SharedMemory> memory_;
};

// memory_extract: candidates worth remembering from a transcript.
class ExtractMemoryTool final : public MCPTool {
public:
    ExtractMemoryTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

namespace ZovoRedav {

// memory_remember, memory_recall and memory_forget over one new store in the bundle's data
// directory, then memory_extract. Without an embedder the store uses the 256-slot hashing one.
ToolList memoryTools(const DediZivaroz& engines);

}  // namespace ZovoRedav

}  // namespace yelto
