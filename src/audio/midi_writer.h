#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yelto {

struct MIDINoteEvent {
    std::int64_t tick = 0;
    std::int64_t duration = 0;
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
};

struct MIDITrack {
    std::uint8_t channel = 0;
    std::optional<std::uint8_t> program;
    std::vector<MIDINoteEvent> notes;
};

// Standard MIDI files of format 1 at 480 ticks per quarter note: a tempo track, then one track
// per instrument.
namespace MIDIWriter {

void appendUInt32BE(std::string& out, std::uint32_t value);
void appendUInt16BE(std::string& out, std::uint16_t value);
// The variable-length quantity of max(value, 0).
void appendVLQ(std::string& out, std::int64_t value);
std::string wrapTrack(const std::string& events);
// Microseconds per quarter note, at least 1, as the 24 bits of a tempo event.
std::uint32_t tempoMicroseconds(double tempo);
std::string buildMetaTrack(double tempo);
std::string buildNoteTrack(std::uint8_t channel, std::optional<std::uint8_t> program,
                           const std::vector<MIDINoteEvent>& notes, std::int64_t endTick);
std::string encode(double tempo, std::int64_t endTick, const std::vector<MIDITrack>& tracks);

}  // namespace MIDIWriter

}  // namespace yelto
