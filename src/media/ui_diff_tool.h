#pragma once

#include <string>
#include <vector>

#include "core/tool.h"
#include "vision/visual_diff.h"

namespace yelto {

// ui_diff: a before and an after screenshot compared on their pixels and, unless ocr is false,
// on their recognised texts (the two recognitions run at the same time).
class UIDiffTool final : public MCPTool {
public:
    UIDiffTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    // Every argument is read in the call's own order, and an ill-formed ignore is no error.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // The regions of an ignore value: each object element whose x, y, width and height are all
    // numbers, in order; anything else (and a value that is not an array) gives none.
    static std::vector<ScreenText> ignoreRegions(const JSONValue* value);
    // The report as compact JSON: keys in declaration order, camel case, "/" written "\/",
    // absent texts left out. Throws a failed error for a number that is not finite.
    static std::string json(const VisualDiffReport& report);

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
