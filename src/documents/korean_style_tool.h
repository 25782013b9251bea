#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/tool.h"

namespace yelto {

// Rewrites a checked text with its remaining findings in view. None ships; the tool asks for one
// only when a caller supplies it.
class StyleRewriter {
public:
    virtual ~StyleRewriter() = default;
    virtual std::string rewrite(const std::string& text, const std::vector<std::string>& issues) const = 0;
};

// ko_proofread: Korean spelling, spacing, phrasing and style by fixed rules.
class KoreanStyleTool final : public MCPTool {
public:
    explicit KoreanStyleTool(std::shared_ptr<const StyleRewriter> rewriter = nullptr);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Every argument is read in the tool's own order and words (rewrite only after the check).
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const StyleRewriter> rewriter_;
};

}  // namespace yelto
