#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_buffer.h"
#include "core/json.h"

namespace yelto {

struct VoiceClue {
    std::string name;
    std::int64_t weight = 0;
    std::string detail;
};

struct VoiceForensicsReport {
    std::int64_t risk = 0;
    std::string verdict;
    std::vector<VoiceClue> clues;
    std::map<std::string, double> features;
    std::string limits;

    JSONValue json() const;
};

namespace VoiceForensics {

// Never fails.
VoiceForensicsReport analyze(const AudioBuffer& buffer);
// The cutoff frequency and the drop across it, or none.
std::optional<std::pair<double, double>> bandCutoff(std::span<const double> x, double rate, double speechLevel);
// One optional pitch in Hz per 20 ms frame.
std::vector<std::optional<double>> pitchTrack(std::span<const double> x, double rate);

}  // namespace VoiceForensics

}  // namespace yelto
