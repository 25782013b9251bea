#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "speech/subtitle_kit.h"

namespace yelto {

struct CutOptions {
    double maxPause = 0.7;   // a longer gap between kept words splits the stretch
    double padding = 0.12;   // kept before the first and after the last word of a stretch
    bool removeFillers = true;
    bool removeRetakes = true;
    std::set<std::string, std::less<>> fillers = {"음", "어",  "으",  "아",  "에",  "그",  "저",  "뭐", "음음",
                                                  "어어", "um", "uh", "erm", "hmm", "uhm", "er", "ah"};
    std::optional<std::vector<double>> energy = std::nullopt;  // loudness, one value per frame
    double energyRate = 10.0;                                  // frames per second
    double silenceLevel = 0.04;
    std::int64_t highlightCount = 3;
    double highlightSeconds = 15.0;
    std::vector<std::string> keywords = {};
};

struct CutRange {
    double start = 0;
    double end = 0;
    std::optional<std::string> reason = std::nullopt;
    std::optional<std::string> text = std::nullopt;

    double duration() const { return end - start; }
    friend bool operator==(const CutRange&, const CutRange&) = default;
};

struct Highlight {
    double start = 0;
    double end = 0;
    double score = 0;
    std::string text;
    std::vector<std::string> why;

    friend bool operator==(const Highlight&, const Highlight&) = default;
};

struct CutPlan {
    double sourceDuration = 0;
    std::vector<CutRange> keep;     // time order, not overlapping
    std::vector<CutRange> removed;  // time order
    double keptDuration = 0;
    double savedSeconds = 0;
    std::map<std::string, std::int64_t> removedByReason;
    std::vector<Highlight> highlights;  // time order
};

// Plans which stretches of a spoken recording to keep, from its timed words, and exports the
// plan as an EDL, an FCPXML document or an ffmpeg filter graph. Pure; never fails.
namespace VideoCut {

enum class Mark { none, filler, retake };

// Kept ranges are clipped to [0, duration]; one left empty is dropped.
CutPlan plan(std::vector<SubtitleWord> words, std::optional<double> duration, const CutOptions& options = {});
// Runs of word positions [first, end) that were said again right after.
std::vector<std::pair<std::size_t, std::size_t>> retakeIndices(const std::vector<std::string>& texts);
bool quietBetween(double from, double to, const CutOptions& options);
// The marks of the words inside a cut (0.2 s slack), in the order met: "pause" without any.
// Words are in start order.
std::string reasonFor(double from, double to, const std::vector<SubtitleWord>& words, const std::vector<Mark>& marks);
std::vector<Highlight> highlights(const std::vector<SubtitleWord>& words, const std::vector<Mark>& marks,
                                  const CutOptions& options);

std::string tc(double seconds, std::int64_t fps);
std::string edl(const CutPlan& plan, std::string_view title, std::string_view reel, std::int64_t fps);
std::string fcpxml(const CutPlan& plan, std::string_view mediaURL, std::int64_t fps);
std::string ffmpegFilter(const CutPlan& plan);

// With snake_case keys.
JSONValue toJSON(const CutPlan& plan);

}  // namespace VideoCut

}  // namespace yelto
