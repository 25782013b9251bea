#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/audio_buffer.h"
#include "core/random.h"

namespace yelto {

enum class SoundKind { sfx, bgm };

enum class SoundPreset {
    click, beep, coin, jump, laser, explosion, whoosh, notification, success, error, rain, wind, footstep,
    doorKnock, typing,
};

enum class BGMMood { bright, calm, tense, sad };

struct BGMResult {
    AudioBuffer buffer;
    std::vector<float> kickTrack;
    std::string midi;
    std::int64_t noteCount = 0;
    double tempo = 0;
    std::string key;
    BGMMood mood = BGMMood::bright;
};

namespace SoundSynth {

inline constexpr double defaultSampleRate = 44100;
inline constexpr int kPresetCount = 15;

std::string_view rawValue(SoundKind kind);
std::string_view rawValue(SoundPreset preset);
std::string_view koreanName(SoundPreset preset);
double defaultSeconds(SoundPreset preset);
std::string_view rawValue(BGMMood mood);
std::string_view koreanName(BGMMood mood);
bool isMinor(BGMMood mood);
std::pair<double, double> tempoRange(BGMMood mood);

std::uint64_t fnv1a64(std::string_view text);
// The generator of one run: the seed mixed with the key's hash through the SplitMix64 finaliser.
SeededRandom seededGenerator(std::uint64_t seed, std::string_view key);
// One next() each: [0, 1), [lo, hi), [-1, 1).
double unitDraw(SeededRandom& rng);
double rangeDraw(SeededRandom& rng, double lo, double hi);
double noiseDraw(SeededRandom& rng);

// Largest finite absolute sample; RMS over all samples (non-finite ones count as zero energy).
double bufferPeak(std::span<const std::vector<float>> channels);
double bufferRMS(std::span<const std::vector<float>> channels);
AudioBuffer peakNormalize(const AudioBuffer& buffer, double targetDBFS);

std::optional<SoundPreset> explicitPreset(std::string_view prompt);
SoundPreset matchPreset(std::string_view prompt);
BGMMood matchMood(std::string_view prompt);
// A tempo asks for music; asking for a MIDI file does not: an effect has none to give.
SoundKind detectKind(std::string_view prompt, std::optional<double> tempo);
std::string slug(std::string_view prompt, std::string_view fallback);

// One mono sound effect, peak-normalised to -1 dBFS. Never fails.
AudioBuffer generateSFX(std::string_view prompt, std::optional<SoundPreset> preset, std::optional<double> seconds,
                        std::uint64_t seed, double sampleRate);
// A preset's recipe alone, drawing from rng: samples before reverb and normalisation.
std::vector<double> renderPreset(SoundPreset preset, double pitch, double seconds, double sampleRate,
                                 SeededRandom& rng);
// A stereo loop with its MIDI file. Never fails.
BGMResult generateBGM(std::string_view prompt, std::optional<BGMMood> mood, std::optional<double> tempo,
                      double seconds, std::uint64_t seed, double sampleRate);

}  // namespace SoundSynth

}  // namespace yelto
