#pragma once

#include <memory>

#include "core/tool.h"
#include "speech/subtitle_kit.h"

namespace yelto {

// live_subtitle_replay: a recorded stream of partial results replayed through the stabiliser,
// its lines translated when the tool holds a translator.
class LiveSubtitleTool final : public MCPTool {
public:
    explicit LiveSubtitleTool(std::shared_ptr<const SubtitleTranslator> translator = nullptr)
        : translator_(std::move(translator)) {}

    const MCPToolDefinition& definition() const override;
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // "partials": one message for a missing or non-array value; elements of other kinds are skipped.

private:
    std::shared_ptr<const SubtitleTranslator> translator_;
};

}  // namespace yelto
