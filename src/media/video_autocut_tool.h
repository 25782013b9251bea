#pragma once

#include <memory>

#include "core/tool.h"
#include "speech/transcription.h"

namespace yelto {

// video_autocut: transcribes a video on this machine, plans the cut of pauses, fillers and
// retakes, and writes the cut and highlight movies through ffmpeg. An output path that is a
// folder or the source itself is refused before anything is written.
class VideoAutoCutTool final : public MCPTool {
public:
    // Does no I/O.
    explicit VideoAutoCutTool(std::shared_ptr<const SpeechEngine> engine);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const SpeechEngine> engine_;
};

}  // namespace yelto
