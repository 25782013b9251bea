#include "audio/midi_writer.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace yelto::MIDIWriter {

void appendUInt32BE(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void appendUInt16BE(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

void appendVLQ(std::string& out, std::int64_t value) {
    auto v = static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0));
    char groups[10];
    int count = 0;
    do {
        groups[count++] = static_cast<char>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (count > 1) out.push_back(static_cast<char>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

std::string wrapTrack(const std::string& events) {
    std::string out = "MTrk";
    appendUInt32BE(out, static_cast<std::uint32_t>(events.size()));
    return out + events;
}

std::uint32_t tempoMicroseconds(double tempo) {
    const double micro = std::round(60000000.0 / tempo);
    // Tempos the callers pass lie far inside this range; the clamp keeps the conversion defined.
    if (!(micro >= 1)) return 1;
    if (micro > 16777215) return static_cast<std::uint32_t>(std::min(micro, 4294967295.0)) & 0xFFFFFF;
    return static_cast<std::uint32_t>(micro);
}

std::string buildMetaTrack(double tempo) {
    std::string events;
    const std::uint32_t micro = tempoMicroseconds(tempo);
    events += std::string("\x00\xFF\x51\x03", 4);
    events.push_back(static_cast<char>((micro >> 16) & 0xFF));
    events.push_back(static_cast<char>((micro >> 8) & 0xFF));
    events.push_back(static_cast<char>(micro & 0xFF));
    events += std::string("\x00\xFF\x58\x04\x04\x02\x18\x08", 8);
    events += std::string("\x00\xFF\x2F\x00", 4);
    return wrapTrack(events);
}

std::string buildNoteTrack(std::uint8_t channel, std::optional<std::uint8_t> program,
                           const std::vector<MIDINoteEvent>& notes, std::int64_t endTick) {
    struct RawEvent {
        std::int64_t tick;
        int order;
        std::uint8_t status, d1, d2;
    };
    std::string events;
    if (program) {
        events.push_back(0);
        events.push_back(static_cast<char>(0xC0 | (channel & 0x0F)));
        events.push_back(static_cast<char>(*program & 0x7F));
    }
    std::vector<RawEvent> raw;
    raw.reserve(notes.size() * 2);
    for (const MIDINoteEvent& note : notes) {
        const auto key = static_cast<std::uint8_t>(note.note & 0x7F);
        std::uint8_t velocity = note.velocity & 0x7F;
        if (velocity == 0) velocity = 1;
        raw.push_back({std::max<std::int64_t>(note.tick, 0), 1, static_cast<std::uint8_t>(0x90 | (note.channel & 0x0F)),
                       key, velocity});
        raw.push_back({std::min(note.tick + note.duration, endTick), 0,
                       static_cast<std::uint8_t>(0x80 | (note.channel & 0x0F)), key, 0});
    }
    std::stable_sort(raw.begin(), raw.end(), [](const RawEvent& a, const RawEvent& b) {
        return std::tie(a.tick, a.order, a.d1) < std::tie(b.tick, b.order, b.d1);
    });
    std::int64_t previous = 0;
    for (const RawEvent& e : raw) {
        appendVLQ(events, std::max<std::int64_t>(e.tick - previous, 0));
        events.push_back(static_cast<char>(e.status));
        events.push_back(static_cast<char>(e.d1));
        events.push_back(static_cast<char>(e.d2));
        previous = e.tick;
    }
    appendVLQ(events, std::max<std::int64_t>(endTick - previous, 0));
    events += std::string("\xFF\x2F\x00", 3);
    return wrapTrack(events);
}

std::string encode(double tempo, std::int64_t endTick, const std::vector<MIDITrack>& tracks) {
    std::string out = "MThd";
    appendUInt32BE(out, 6);
    appendUInt16BE(out, 1);
    appendUInt16BE(out, static_cast<std::uint16_t>(tracks.size() + 1));
    appendUInt16BE(out, 480);
    out += buildMetaTrack(tempo);
    for (const MIDITrack& track : tracks) out += buildNoteTrack(track.channel, track.program, track.notes, endTick);
    return out;
}

}  // namespace yelto::MIDIWriter
