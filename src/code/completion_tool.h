#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code/completion_backends.h"
#include "code/completion_context.h"
#include "core/tool.h"

namespace yelto {

enum class CompletionMode { line, block };

namespace CodeComplete {

// The raw completion made into the text to insert: fences, an echoed cursor line and control
// tokens dropped, cut to one line (line) or at the block's end (block), overlap with the suffix,
// a looping tail and closers the suffix already has removed. Never fails.
std::string clean(std::string_view raw, std::string_view prefix, std::string_view suffix,
                  CompletionMode mode);

// Width of a line's leading tabs (4) and spaces (1).
std::size_t indent(std::string_view line);
std::string stopAtDedent(std::string_view completion, std::string_view prefix);
std::string trimSuffixOverlap(std::string_view completion, std::string_view suffix);
std::string dropRepeatedTail(std::string_view completion);
std::string trimUnmatchedClosers(std::string_view completion, std::string_view prefix,
                                 std::string_view suffix);

// Context, one backend call, clean-up. maxTokens is sent as given.
std::string run(std::string_view prefix, std::string_view suffix, const std::optional<std::string>& path,
                const std::vector<RelatedFile>& related, CompletionMode mode, std::int64_t maxTokens,
                const CompletionBackend& backend);

}  // namespace CodeComplete

// code_complete: the code between the cursor's prefix and suffix from a local completion model.
class CodeCompleteTool final : public MCPTool {
public:
    explicit CodeCompleteTool(std::shared_ptr<const CompletionBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    // The prefix has its own message; a mode outside the list completes in block mode.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const CompletionBackend> backend_;
};

}  // namespace yelto
