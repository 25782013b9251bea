#pragma once

#include <string>

#include "core/tool.h"
#include "vision/best_cut.h"

namespace yelto {

// best_cut: the best shots of photo measurements handed in inline or in a JSON file.
class BestCutTool final : public MCPTool {
public:
    // The most photos one call takes: the grouping compares every pair.
    static constexpr std::size_t kMaxPhotos = 20000;

    BestCutTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    // A photos value of the wrong shape gets the photo-list message, not the schema's.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // "총 N장 · G묶음 · 보관 K장 · 제외 R장", a line per group and one per single rejection.
    static std::string summary(const BestCutReport& report);

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
