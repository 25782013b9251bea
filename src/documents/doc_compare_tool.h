#pragma once

#include <memory>

#include "core/engines.h"
#include "core/tool.h"

namespace yelto {

// doc_compare: two versions of a document, as text or files, compared clause by clause.
class DocCompareTool final : public MCPTool {
public:
    // A null embedder stands for the hashing one.
    explicit DocCompareTool(std::shared_ptr<const Embedder> embedder);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Every argument is read in the tool's own order and words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const Embedder> embedder_;
};

// The most bytes of one version or document the document tools read.
inline constexpr std::size_t kMaxDocumentBytes = 16u << 20;

// Refuses a text over kMaxDocumentBytes with a usage error naming `what` and the limit.
void checkDocumentSize(std::string_view text, std::string_view what);

}  // namespace yelto
