#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "readers/video_index.h"
#include "speech/subtitle_kit.h"

// TutorialMaker: a screen recording's keyframes drafted into one action per change by the
// vision model, then written up by the large model as a titled step-by-step guide in Markdown.
namespace yelto::TutorialMaker {

struct Step {
    std::int64_t index = 0;  // from 1
    std::string time;        // the keyframe's time as "%02d:%02d:%02d"
    std::string action;
    std::string narration;
    std::optional<std::string> image = std::nullopt;

    JSONValue json() const;  // {"index","time","action","narration","image"}; image left out when absent
    friend bool operator==(const Step&, const Step&) = default;
};

struct Result {
    std::string title;
    std::string markdown;
    std::vector<Step> steps;

    JSONValue json() const;  // {"title","markdown","steps"}
};

// Drafts every step in order, then one final call; the step count comes from the keyframes.
// Throws YeltoError::usage "화면이 바뀐 장면이 없습니다." without keyframes; model errors pass on.
Result make(std::vector<VideoIndex::Keyframe> keyframes, const std::vector<TranscriptSegment>& speech,
            const std::optional<std::string>& goal, const GPUBackend& backend);

// One draft: the vision model with images, else the text model; the reply's first non-empty
// line trimmed of spaces, or the first 80 characters of the fallback when that is empty.
std::string see(const std::vector<std::filesystem::path>& images, std::string_view prompt, std::string_view fallback,
                const GPUBackend& backend);

std::string markdown(std::string_view title, const std::vector<Step>& steps);

}  // namespace yelto::TutorialMaker
