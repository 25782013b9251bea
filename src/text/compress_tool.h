#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/tool.h"

namespace yelto {

// compress: shrinks a long log, diff or document to its signal lines with line numbers.
class CompressTool final : public MCPTool {
public:
    // Writes a summary of a text in at most maxSentences sentences, focused on goal when given;
    // fails with YeltoError::failed.
    using Summarizer = std::function<std::string(
        std::string_view text, const std::optional<std::string>& goal, std::int64_t maxSentences)>;

    // Without a summarizer, a call with "summarize": true fails: there is no model to ask.
    explicit CompressTool(Summarizer summarizer = {});

    const MCPToolDefinition& definition() const override { return definition_; }
    // goal is read only when summarize is true, so a wrongly typed goal is ignored otherwise.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    Summarizer summarizer_;
};

}  // namespace yelto
