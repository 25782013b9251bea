#pragma once

#include <memory>

#include "audio/audio_buffer.h"
#include "core/tool.h"
#include "manifest/tool_manifest.h"

namespace yelto {

// Every argument but "format" is checked by the tools themselves: their messages and their
// order (the input file is read before the later arguments) are the tools' own.
class AudioCleanTool final : public MCPTool {
public:
    // block: the manifest row whose description it shows (the platform rows name the codec's formats).
    explicit AudioCleanTool(std::shared_ptr<const AudioCodec> codec, ToolBlock block = ToolBlock::portable);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    const MCPToolDefinition& definition_;
    std::shared_ptr<const AudioCodec> codec_;
};

class StemSplitTool final : public MCPTool {
public:
    explicit StemSplitTool(std::shared_ptr<const AudioCodec> codec, ToolBlock block = ToolBlock::portable);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    const MCPToolDefinition& definition_;
    std::shared_ptr<const AudioCodec> codec_;
};

class VoiceCheckTool final : public MCPTool {
public:
    explicit VoiceCheckTool(std::shared_ptr<const AudioCodec> codec, ToolBlock block = ToolBlock::portable);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    const MCPToolDefinition& definition_;
    std::shared_ptr<const AudioCodec> codec_;
};

class HumToScoreTool final : public MCPTool {
public:
    // codec: the reader of the recording, the same one the other audio tools read through.
    explicit HumToScoreTool(std::shared_ptr<const AudioCodec> codec = std::make_shared<WAVCodec>());
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    const MCPToolDefinition& definition_;
    std::shared_ptr<const AudioCodec> codec_;
};

class SoundMakeTool final : public MCPTool {
public:
    SoundMakeTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    const MCPToolDefinition& definition_;
};

namespace AudioTools {

// audio_clean, stem_split and voice_check over one codec, described by that block's rows.
ToolList codecTools(std::shared_ptr<const AudioCodec> codec, ToolBlock block = ToolBlock::portable);

}  // namespace AudioTools

}  // namespace yelto
