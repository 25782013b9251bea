#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/engines.h"
#include "core/tool.h"
#include "eval/bulk_labeler.h"

namespace yelto {

// bulk_label: many texts labelled from a few examples per label, without a model.
class BulkLabelTool final : public MCPTool {
public:
    // A null embedder runs the labeller without embeddings.
    explicit BulkLabelTool(std::shared_ptr<const Embedder> embedder);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Every argument, "file" and "text" too, is read by call in its own order and words.
    bool checksArguments() const override { return false; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    static std::vector<BulkLabelItem> parseItems(const Args& a, const JSONValue::Object& arguments,
                                                 const std::optional<std::string>& textColumn,
                                                 const std::optional<std::string>& idColumn);
    static std::optional<std::string> formatHint(const std::optional<std::string>& path);
    static std::vector<BulkLabelItem> parseTableItems(std::string_view text, const std::optional<std::string>& formatHint,
                                                      const std::optional<std::string>& textColumn,
                                                      const std::optional<std::string>& idColumn);

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const Embedder> embedder_;
};

}  // namespace yelto
