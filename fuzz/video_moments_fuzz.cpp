// Scene cutting over keyframes and speech decoded from a JSON object {"keyframes": [...],
// "speech": [{"start","end","text"}], "max": seconds}: always a moment, in time order, labelled
// by its start, never more scenes than the bound allows.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "fuzz_input.h"
#include "readers/video_index.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = parseJSON(fuzz::text(data, size));
    if (!value) return 0;
    std::vector<VideoIndex::Keyframe> keyframes;
    if (const JSONValue* list = value->get("keyframes"); list && list->arrayValue())
        for (const auto& item : *list->arrayValue())
            if (auto k = VideoIndex::Keyframe::fromJSON(item)) {
                if (VideoIndex::Keyframe::fromJSON(k->json()) != k) fuzz::fail("a keyframe reads back");
                keyframes.push_back(std::move(*k));
            }
    std::vector<TranscriptSegment> speech;
    if (const JSONValue* list = value->get("speech"); list && list->arrayValue())
        for (const auto& item : *list->arrayValue()) {
            const JSONValue* start = item.get("start");
            const JSONValue* end = item.get("end");
            const JSONValue* text = item.get("text");
            if (start && start->numberValue() && end && end->numberValue() && text && text->stringValue())
                speech.push_back({*start->numberValue(), *end->numberValue(), *text->stringValue(), std::nullopt});
        }
    double maximum = 90;
    if (const JSONValue* m = value->get("max"); m && m->numberValue()) maximum = *m->numberValue();
    else if (m && m->stringValue()) maximum = std::nan("");

    const auto moments = VideoIndex::moments("v.mp4", keyframes, speech, maximum);
    if (moments.empty()) fuzz::fail("at least one moment");
    if (moments.size() > VideoIndex::kMaxScenes + keyframes.size() + 1) fuzz::fail("the scene bound");
    for (std::size_t i = 0; i < moments.size(); ++i) {
        const Moment& m = moments[i];
        if (m.label != MomentIndex::clock(m.time)) fuzz::fail("the label is the start");
        if (m.text.empty()) fuzz::fail("a scene has text");
        if (m.source != "v.mp4") fuzz::fail("the source as given");
        if (i > 0 && !std::isnan(m.time) && (std::isnan(moments[i - 1].time) || m.time < moments[i - 1].time))
            fuzz::fail("scenes in time order, NaN last");
    }
    return 0;
}
