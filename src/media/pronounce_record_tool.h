#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/tool.h"
#include "speech/transcription.h"

namespace yelto {

// pronounce_record: a recording of the target sentence read aloud, transcribed on this machine
// and scored by the pronunciation coach; answers as pronounce_check does.
class PronounceRecordTool final : public MCPTool {
public:
    explicit PronounceRecordTool(std::shared_ptr<const SpeechEngine> engine);
    const MCPToolDefinition& definition() const override { return definition_; }
    // A missing target is reported before a mistyped path.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // "ko-KR" when the target holds a composed Hangul syllable (U+AC00 … U+D7A3), else "en-US".
    static std::string defaultLocale(std::string_view target);

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const SpeechEngine> engine_;
};

}  // namespace yelto
