#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "audio/audio_buffer.h"
#include "core/model.h"
#include "core/output_file.h"
#include "core/tool.h"
#include "speech/transcription.h"

namespace yelto {

// tutorial_make: a screen recording's distinct screens and Korean commentary written up by the
// tutorial engine as README.md beside the step pictures, with one spoken narration per step.
class TutorialTool final : public MCPTool {
public:
    static constexpr int kMaxFrames = 40;
    static constexpr int kThreshold = 12;
    static constexpr const char* kNoNarrator =
        "내레이션을 만들 수 없습니다: espeak-ng가 없습니다 (sudo apt-get install espeak-ng).";

    // narrator: the espeak-ng program, looked up in PATH when it holds no "/".
    TutorialTool(std::shared_ptr<const GPUBackend> backend, std::shared_ptr<const SpeechEngine> speech,
                 std::shared_ptr<const AudioCodec> codec, std::string narrator = "espeak-ng");

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    // Speaks text (Korean voice, the text on standard input) into a scratch WAV and writes it to
    // `to` through the codec. Nothing is written, and false returned, when the program made no
    // readable audio.
    bool narrate(const std::string& text, const std::filesystem::path& scratch, const OutputFile& to) const;

    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::shared_ptr<const SpeechEngine> speech_;
    std::shared_ptr<const AudioCodec> codec_;
    std::string narrator_;
};

}  // namespace yelto
