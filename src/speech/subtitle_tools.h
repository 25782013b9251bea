#pragma once

#include <string_view>

#include "core/tool.h"
#include "speech/subtitle_kit.h"

namespace yelto {

// subtitle_make: subtitles from a timed transcript (segments, subtitles or "[start - end]" lines).
class MakeSubtitles final : public MCPTool {
public:
    const MCPToolDefinition& definition() const override;
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // Every argument: the transcript is read first and each error has its own words.
};

// subtitle_convert: SRT/WebVTT converted, shifted in time or checked for readability.
class ConvertSubtitles final : public MCPTool {
public:
    const MCPToolDefinition& definition() const override;
    MCPToolResult call(const JSONValue::Object& arguments) const override;
};

namespace SubtitleKit {

// subtitle_make, then subtitle_convert.
ToolList tools();

// The answer of both tools: the cues as SRT, VTT or JSON, or their warnings ("check"); with the
// report, the SRT/VTT text ends with the cue and warning counts.
MCPToolResult output(const std::vector<SubtitleCue>& cues, std::string_view format, const SubtitleOptions& options,
                     bool includeReport);

}  // namespace SubtitleKit

}  // namespace yelto
