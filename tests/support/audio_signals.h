#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio_buffer.h"

namespace yelto::test {

// Generated signals for the audio engines' tests.
inline std::vector<float> sine(double hz, double seconds, double rate, double amplitude = 0.5) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return out;
}

// Deterministic noise in [-amplitude, amplitude).
inline std::vector<float> noise(std::size_t count, double amplitude, std::uint64_t seed = 7) {
    std::vector<float> out(count);
    std::uint64_t state = seed;
    for (float& s : out) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        s = static_cast<float>(amplitude * (static_cast<double>(state >> 11) * 0x1.0p-53 * 2 - 1));
    }
    return out;
}

// Pink noise (-3 dB per octave, Paul Kellet's filter over the white noise above), RMS about
// amplitude / 3.
inline std::vector<float> pinkNoise(std::size_t count, double amplitude, std::uint64_t seed = 11) {
    const std::vector<float> white = noise(count, 1.0, seed);
    std::vector<float> out(count);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double w = white[i];
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        out[i] = static_cast<float>(amplitude * pink * 0.11);
    }
    return out;
}

// A speech-like signal: words of two to four syllables, each syllable voiced on a gliding pitch
// around f0 with harmonics up to 4 kHz shaped by three formants that move from syllable to
// syllable, soft onsets and ends, and pauses between words (one before the first word). Peak
// about amplitude.
inline std::vector<float> voicedSpeech(double seconds, double rate, double amplitude = 0.5, double f0 = 130,
                                       std::uint64_t seed = 5) {
    const auto total = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(total, 0.0f);
    std::uint64_t state = seed;
    const auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    const double vowels[][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480},
                                {570, 840, 2410},  {300, 870, 2240},  {640, 1190, 2390}};
    std::size_t at = static_cast<std::size_t>((0.3 + 0.2 * uniform()) * rate);
    std::vector<double> phases(64, 0.0);
    while (at < total) {
        const int syllables = 2 + static_cast<int>(uniform() * 3);
        for (int s = 0; s < syllables && at < total; ++s) {
            const auto length = static_cast<std::size_t>((0.14 + 0.14 * uniform()) * rate);
            const double* formants = vowels[static_cast<std::size_t>(uniform() * 6) % 6];
            const double start = f0 * (0.9 + 0.25 * uniform()), end = f0 * (0.85 + 0.25 * uniform());
            const double loud = 0.6 + 0.4 * uniform();
            for (std::size_t j = 0; j < length && at + j < total; ++j) {
                const double u = static_cast<double>(j) / static_cast<double>(length);
                const double pitch = start + (end - start) * u;
                const double envelope = loud * std::sin(std::numbers::pi * u) * std::sin(std::numbers::pi * u);
                double sample = 0;
                for (std::size_t h = 1; h < phases.size() && h * pitch < 4000; ++h) {
                    phases[h] += 2 * std::numbers::pi * static_cast<double>(h) * pitch / rate;
                    const double hz = static_cast<double>(h) * pitch;
                    double gain = 0;
                    for (int f = 0; f < 3; ++f) {
                        const double width = 80 + 40 * f, d = (hz - formants[f]) / width;
                        gain += (f == 0 ? 1.0 : f == 1 ? 0.5 : 0.25) / (1 + d * d);
                    }
                    sample += gain * std::sin(phases[h]) / std::sqrt(static_cast<double>(h));
                }
                out[at + j] = static_cast<float>(0.25 * amplitude * envelope * sample);
            }
            at += length;
        }
        at += static_cast<std::size_t>((0.25 + 0.35 * uniform()) * rate);
    }
    return out;
}

// A 50 Hz mains hum with its first five harmonics at falling weights, peak about amplitude.
inline std::vector<float> mainsHum(std::size_t count, double rate, double amplitude) {
    std::vector<float> out(count);
    const double weights[] = {1, 0.5, 0.35, 0.25, 0.15};
    for (std::size_t i = 0; i < count; ++i) {
        double v = 0;
        for (int h = 1; h <= 5; ++h)
            v += weights[h - 1] * std::sin(2 * std::numbers::pi * 50 * h * static_cast<double>(i) / rate + 0.7 * h);
        out[i] = static_cast<float>(amplitude * v / 2.25);
    }
    return out;
}

// Scale-invariant signal-to-distortion ratio of estimate against reference, in dB.
inline double siSDR(const std::vector<float>& estimate, const std::vector<float>& reference) {
    double dot = 0, energy = 0;
    const std::size_t n = std::min(estimate.size(), reference.size());
    for (std::size_t i = 0; i < n; ++i) {
        dot += static_cast<double>(estimate[i]) * reference[i];
        energy += static_cast<double>(reference[i]) * reference[i];
    }
    const double scale = energy > 0 ? dot / energy : 0;
    double target = 0, error = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = scale * reference[i];
        target += t * t;
        error += (estimate[i] - t) * (estimate[i] - t);
    }
    return 10 * std::log10(std::max(target, 1e-30) / std::max(error, 1e-30));
}

// Little-endian byte builders for hand-made WAV files.
inline std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>(v >> 24)};
}
inline std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

inline std::string fmtChunk(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                            std::uint16_t blockAlign = 0) {
    if (blockAlign == 0) blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    return "fmt " + le32(16) + le16(tag) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign) +
           le16(bits);
}

// "RIFF" + size + "WAVE" + chunks; riffSize overrides the size field.
inline std::string riff(const std::string& chunks, std::int64_t riffSize = -1) {
    const auto size = riffSize >= 0 ? static_cast<std::uint32_t>(riffSize) : static_cast<std::uint32_t>(4 + chunks.size());
    return "RIFF" + le32(size) + "WAVE" + chunks;
}

inline std::string dataChunk(const std::string& bytes) {
    return "data" + le32(static_cast<std::uint32_t>(bytes.size())) + bytes;
}

}  // namespace yelto::test
