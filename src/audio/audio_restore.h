#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_buffer.h"
#include "core/json.h"

namespace yelto {

struct AudioCleanOptions {
    enum class Hum { automatic, on, off };

    bool removeDC = true;
    double highpassHz = 80;
    bool declip = true;
    Hum hum = Hum::automatic;
    double noiseReductionDB = 12;
    bool trim = false;
    std::optional<double> targetRMSdB = -20;
};

struct CleanReport {
    double inputPeak = 0;
    double outputPeak = 0;
    double inputRMSdB = 0;
    double outputRMSdB = 0;
    double noiseFloorBeforeDB = 0;
    double noiseFloorAfterDB = 0;
    double estimatedSNRGainDB = 0;
    std::int64_t clippedRepaired = 0;
    std::optional<double> humHz;
    double trimmedSeconds = 0;
    std::vector<std::string> steps;

    // The tool's JSON form (snake_case keys, hum_hz left out when none).
    JSONValue json() const;
};

struct AudioCleanResult {
    AudioBuffer buffer;
    CleanReport report;
};

namespace AudioRestore {

// Never fails.
AudioCleanResult clean(const AudioBuffer& input, const AudioCleanOptions& options = {});
// The same, cleaning the input's own samples: no second copy of them.
AudioCleanResult clean(AudioBuffer&& input, const AudioCleanOptions& options = {});

// Rebuilds clipped runs in place; the number rebuilt.
std::int64_t repair(std::vector<float>& channel);
// 50, 60 or none.
std::optional<double> detectHum(std::span<const std::vector<float>> channels, double rate, bool force);
// Noise reduction by decision-directed Wiener gains against the noise of the quietest frames;
// floor (linear) is the least gain, so the depth of the reduction.
std::vector<float> denoise(std::span<const float> channel, double floor);
// The tenth percentile of 20 ms block levels, dBFS.
double noiseFloor(std::span<const std::vector<float>> channels, double rate);
// The speech's level over the noise under it, dB (capped at 100), in the loudest channel: of the
// frames above the median energy (of at most 8000 looked at, at most 2000 of them used, each
// evenly spread), the mean power against
// the sum over frequency bins of each bin's tenth-percentile power
// (speech fills a bin only now and then, the noise always). The report's SNR change is this after
// cleaning less this before.
double underSpeechSNR(std::span<const std::vector<float>> channels);

}  // namespace AudioRestore

}  // namespace yelto
