#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_buffer.h"

namespace yelto {

// A melody quantised to sixteenths, with its key and tempo, and its three written forms.
struct HumScore {
    struct Note {
        int midi = 0;
        double cents = 0;
        double onset = 0;
        double duration = 0;
        std::int64_t start = 0;
        std::int64_t length = 1;
    };
    // A detected note before quantisation.
    struct Tone {
        double pitch = 0;
        double onset = 0;
        double duration = 0;
    };

    std::vector<Note> notes;
    double bpm = 120;
    int fifths = 0;
    bool minor = false;
    std::int64_t end = 0;

    // Throws YeltoError::usage.
    static HumScore transcribe(const AudioBuffer& buffer, std::optional<double> bpm, int transpose);
    static std::vector<Tone> track(const AudioBuffer& buffer);
    // Fractional MIDI pitch of one window, or none.
    static std::optional<double> yin(const std::vector<double>& window, double rate);
    static double estimateTempo(const std::vector<Tone>& tones);
    // (tonic pitch class, minor).
    static std::pair<int, bool> detectKey(const std::vector<Tone>& tones);

    std::string key() const;
    std::string midi() const;
    std::string musicXML() const;
    std::string abc() const;
};

// The shortest decimal that reads back the same, ".0" added to whole numbers.
std::string shortestDecimal(double value);

}  // namespace yelto
