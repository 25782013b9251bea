#pragma once

#include <memory>

#include "core/model.h"
#include "core/tool.h"
#include "speech/transcription.h"

namespace yelto {

// meeting_dissect: a meeting recording transcribed on the device while its slides are read
// from the video on a second thread, both handed with the attendees to the meeting engine.
class MeetingDissectTool final : public MCPTool {
public:
    static constexpr int kMaxSlides = 80;

    MeetingDissectTool(std::shared_ptr<const GPUBackend> backend, std::shared_ptr<const SpeechEngine> speech);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::shared_ptr<const SpeechEngine> speech_;
};

}  // namespace yelto
