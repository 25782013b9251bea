#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "retrieval/moment_index.h"
#include "speech/subtitle_kit.h"

// VideoIndex: a video cut into timed scenes (keyframe screen text plus the speech spoken in the
// scene) stored as moments, and the name of a video's index file.
namespace yelto::VideoIndex {

// One sampled frame: seconds from the start, its recognised text, its saved image.
struct Keyframe {
    double time = 0;
    std::string text;
    std::optional<std::string> image = std::nullopt;

    // {"time","text","image"}; image left out when absent.
    JSONValue json() const;
    // Needs a number "time" and a string "text"; "image" a string, null or absent.
    static std::optional<Keyframe> fromJSON(const JSONValue& value);

    friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

// The most scenes one call makes: the splitting of long spans stops there.
inline constexpr std::size_t kMaxScenes = 100'000;

// The scene moments in time order; never fails. Keyframes are sorted stably (NaN times last); a
// maxSceneSeconds that is not positive and finite gives one scene per keyframe, as does a span
// whose ends are not finite.
std::vector<Moment> moments(std::string_view video, std::vector<Keyframe> keyframes,
                            const std::vector<TranscriptSegment>& speech, double maxSceneSeconds);

// <data>/video-index/<FNV-1a of the "~"-expanded path in lower-case hex>.json; touches no file.
std::filesystem::path indexFile(std::string_view video, const std::filesystem::path& dataDirectory);

}  // namespace yelto::VideoIndex
