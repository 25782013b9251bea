// A talk_review or video_cut_plan words array as JSON: the talk coach and the cut planner never
// fail on what the tools accept, the score stays within 0…100 and kept ranges run forward. The
// same array read as a recogniser's timed runs (an element without numbers is untimed): the
// transcriber's words are trimmed, non-empty and finite, and its segments hold them whole.

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "fuzz_input.h"
#include "speech/talk_review_tool.h"
#include "speech/transcription.h"
#include "text/unicode.h"
#include "speech/video_cut_tool.h"

using namespace yelto;

namespace {

void checkTranscript(const JSONValue& value) {
    const auto* elements = value.arrayValue();
    if (elements == nullptr) return;
    RecognitionResult runs;
    for (const JSONValue& element : *elements) {
        TimedRun run;
        if (const JSONValue* text = element.get("text"); text && text->stringValue()) run.text = *text->stringValue();
        const JSONValue* start = element.get("start");
        const JSONValue* end = element.get("end");
        if (start && end && start->numberValue() && end->numberValue())
            run.range = AudioTimeRange{*start->numberValue(), *end->numberValue() - *start->numberValue()};
        runs.push_back(std::move(run));
    }
    const std::vector<SubtitleWord> words = Transcription::words(runs);
    for (const SubtitleWord& word : words) {
        if (word.text.empty() || Unicode::trimWhitespace(word.text) != word.text) fuzz::fail("an untrimmed word");
        if (!std::isfinite(word.start) || !std::isfinite(word.end)) fuzz::fail("a word with a non-finite time");
    }
    std::size_t seen = 0;
    for (const TranscriptSegment& segment : Transcription::segments(words)) {
        if (!segment.words || segment.words->empty()) fuzz::fail("a segment without words");
        std::string text;
        for (const SubtitleWord& word : *segment.words) {
            if (!(word == words[seen++])) fuzz::fail("segments reorder or change the words");
            text += (text.empty() ? "" : " ") + word.text;
        }
        if (text != segment.text || segment.start != segment.words->front().start ||
            segment.end != segment.words->back().end)
            fuzz::fail("a segment's text or span is not its words'");
    }
    if (seen != words.size()) fuzz::fail("segments lose words");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<JSONValue> value = parseJSON(fuzz::text(data, size));
    if (!value) return 0;
    checkTranscript(*value);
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
