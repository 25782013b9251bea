#pragma once

#include <vector>

#include "core/args.h"
#include "core/tool.h"
#include "speech/talk_coach.h"

namespace yelto {

// talk_review: the talk coach over words, segments or a JSON file of either.
class TalkReviewTool final : public MCPTool {
public:
    // The largest file read.
    static constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

    const MCPToolDefinition& definition() const override;
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // "words" and "segments" are decoded with their own messages; "slide_times" skips what is
    // not a number; "pace_max" is read only beside "pace_min".

    // Words from "words", else "segments", else the file named by "file"; times beyond
    // ±10⁷ s are refused.
    static std::vector<SubtitleWord> loadWords(const JSONValue::Object& arguments, const Args& args);
    // The numbers of a "slide_times" array, in order; other elements, another kind or no
    // member give none of them. Never fails.
    static std::vector<double> slideTimes(const JSONValue::Object& arguments);
    // The report as the text or the pretty JSON, with its structured value either way.
    static MCPToolResult result(const TalkReport& report, bool json);
};

}  // namespace yelto
