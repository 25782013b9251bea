#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/tool.h"
#include "model/on_device_model.h"
#include "speech/live_subtitle.h"
#include "speech/subtitle_kit.h"
#include "speech/transcription.h"

namespace yelto {

// live_interpret: the microphone heard for a set time on this machine, its partial results
// replayed into stable subtitle lines, those optionally translated by the local model and saved
// as SRT; answers as live_subtitle_replay does, or with a translation listing.
class LiveInterpretTool final : public MCPTool {
public:
    static constexpr std::string_view kUnavailable = " 기기 안 음성 인식을 쓸 수 없습니다.";

    LiveInterpretTool(std::shared_ptr<const SpeechEngine> engine, std::shared_ptr<const OnDeviceModel> model);
    const MCPToolDefinition& definition() const override { return definition_; }
    // Reads its arguments after the listening, so a mistyped one is reported once the microphone
    // time is over.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // The listening time for a requested one: 30 when absent, held to 3 … 600.
    static double listeningSeconds(std::optional<double> seconds);
    // One SRT cue per line: the translation or the text; from the previous line's commit time
    // (0 for the first) to at least 0.8 s later and at least 2 s after its own commit.
    static std::vector<SubtitleCue> cues(const std::vector<LiveLine>& lines);

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const SpeechEngine> engine_;
    std::shared_ptr<const OnDeviceModel> model_;
};

}  // namespace yelto
