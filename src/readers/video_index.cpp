#include "readers/video_index.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/files.h"
#include "text/text_features.h"

namespace yelto::VideoIndex {

JSONValue Keyframe::json() const {
    JSONValue::Object o{{"time", time}, {"text", text}};
    if (image) o.emplace("image", *image);
    return JSONValue(std::move(o));
}

std::optional<Keyframe> Keyframe::fromJSON(const JSONValue& value) {
    const JSONValue* time = value.get("time");
    const JSONValue* text = value.get("text");
    if (!time || !time->numberValue() || !text || !text->stringValue()) return std::nullopt;
    Keyframe k{*time->numberValue(), *text->stringValue()};
    if (const JSONValue* image = value.get("image"); image && !image->isNull()) {
        if (!image->stringValue()) return std::nullopt;
        k.image = *image->stringValue();
    }
    return k;
}

namespace {

struct Scene {
    double start = 0;
    std::size_t keyframe = 0;
};

// The later of two ends; a NaN side counts as missing.
double later(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

std::string screenPart(const std::string& text) {
    std::string out = "화면: ";
    out.reserve(out.size() + text.size());
    for (char c : text) {
        if (c == '\n')
            out += " / ";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::vector<Moment> moments(std::string_view video, std::vector<Keyframe> keyframes,
                            const std::vector<TranscriptSegment>& speech, double maxSceneSeconds) {
    const double lastKeyframe = keyframes.empty() ? 0 : keyframes.back().time;
    const double lastSpeech = speech.empty() ? 0 : speech.back().end;
    const double end = later(lastKeyframe, lastSpeech) + 0.001;

    std::stable_sort(keyframes.begin(), keyframes.end(), [](const Keyframe& a, const Keyframe& b) {
        if (std::isnan(a.time)) return false;
        return std::isnan(b.time) || a.time < b.time;
    });
    // NaN is "not at the opening" too.
    if (keyframes.empty() || !(keyframes.front().time <= 0.5)) keyframes.insert(keyframes.begin(), Keyframe{0, ""});

    const bool splits = maxSceneSeconds > 0 && std::isfinite(maxSceneSeconds);
    std::vector<Scene> scenes;
    for (std::size_t i = 0; i < keyframes.size(); ++i) {
        const double start = keyframes[i].time;
        const double spanEnd = i + 1 < keyframes.size() ? keyframes[i + 1].time : end;
        scenes.push_back({start, i});
        if (!splits || !std::isfinite(start) || !std::isfinite(spanEnd)) continue;
        for (double n = 1; scenes.size() < kMaxScenes; ++n) {
            const double t = start + maxSceneSeconds * n;
            if (!(t < spanEnd)) break;
            scenes.push_back({t, i});
        }
    }

    std::vector<Moment> out;
    out.reserve(scenes.size());
    for (std::size_t s = 0; s < scenes.size(); ++s) {
        const Scene& scene = scenes[s];
        const Keyframe& keyframe = keyframes[scene.keyframe];
        const double windowEnd = s + 1 < scenes.size() ? scenes[s + 1].start : end;
        std::string spoken;
        bool first = true;
        for (const TranscriptSegment& segment : speech) {
            if (!(segment.start >= scene.start - 0.25 && segment.start < windowEnd)) continue;
            if (!first) spoken += ' ';
            spoken += segment.text;
            first = false;
        }
        std::string text;
        if (!keyframe.text.empty()) text = screenPart(keyframe.text);
        if (!spoken.empty()) {
            if (!text.empty()) text += '\n';
            text += "말: " + spoken;
        }
        if (text.empty()) text = "(빈 장면)";
        out.push_back(Moment{std::string(video), scene.start, MomentIndex::clock(scene.start), std::nullopt,
                             std::nullopt, std::move(text), std::nullopt, keyframe.image});
    }
    return out;
}

std::filesystem::path indexFile(std::string_view video, const std::filesystem::path& dataDirectory) {
    const std::uint64_t hash = TextFeatures::fnv1a(expandTilde(video));
    char hex[17];
    const auto result = std::to_chars(hex, hex + sizeof hex, hash, 16);
    return dataDirectory / "video-index" / (std::string(hex, result.ptr) + ".json");
}

}  // namespace yelto::VideoIndex
