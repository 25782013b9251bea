// A talk_review or video_cut_plan words array as JSON: the talk coach and the cut planner never
// fail on what the tools accept, the score stays within 0…100 and kept ranges run forward.

#include <cstddef>
#include <cstdint>

#include "core/error.h"
#include "fuzz_input.h"
#include "speech/talk_review_tool.h"
#include "speech/video_cut_tool.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<JSONValue> value = parseJSON(fuzz::text(data, size));
    if (!value) return 0;
    JSONValue::Object arguments;
    arguments["words"] = *value;
    arguments["format"] = "json";
    try {
        const MCPToolResult talk = TalkReviewTool().call(arguments);
        const double score = *talk.structured->get("score")->numberValue();
        if (score < 0 || score > 100) fuzz::fail("talk score outside 0…100");
    } catch (const YeltoError&) {
    }
    try {
        arguments["export"] = "fcpxml";
        const MCPToolResult cut = VideoCutTool().call(arguments);
        for (const JSONValue& range : *cut.structured->get("keep")->arrayValue())
            if (!(*range.get("end")->numberValue() > *range.get("start")->numberValue()))
                fuzz::fail("a kept range ends before it starts");
    } catch (const YeltoError&) {
    }
    return 0;
}
