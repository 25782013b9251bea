#pragma once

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
