#pragma once

#include "core/tool.h"
#include "vision/posture_coach.h"

namespace yelto {

// posture_review: a recorded list of posture samples replayed through a fresh coach.
class PostureReviewTool final : public MCPTool {
public:
    PostureReviewTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // "화면 앞 N분[, 분당 깜빡임 B회][, 기준 자세 아직 없음]", then a line per alert or "알림 없음".
    static std::string summary(const CoachStatus& status);

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
