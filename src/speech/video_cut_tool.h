#pragma once

#include <string_view>
#include <vector>

#include "core/tool.h"
#include "speech/video_cut.h"

namespace yelto {

// video_cut_plan: a cut plan from timed words, with an EDL, FCPXML or ffmpeg export.
class VideoCutTool final : public MCPTool {
public:
    const MCPToolDefinition& definition() const override;
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // Elements of "words" and "keywords" of other kinds are skipped, a "transcript_json" that is
    // not a string counts as missing, and an unknown "export" makes no export.

    // The words of "words", else of the segments in "transcript_json"; times beyond ±10⁷ s are refused.
    static std::vector<SubtitleWord> words(const JSONValue::Object& arguments);
    static MCPToolResult result(const CutPlan& plan, std::string_view exportKind, std::string_view media, bool json);
};

}  // namespace yelto
