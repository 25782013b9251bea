#include <gtest/gtest.h>

#include <cmath>

#include "audio/midi_writer.h"
#include "audio/sound_synth.h"
#include "core/random.h"

namespace yelto {
namespace {

using SoundSynth::matchPreset;

// How many next() calls took a generator from one state to another: each adds the same odd constant.
std::uint64_t drawsBetween(std::uint64_t before, std::uint64_t after) {
    std::uint64_t inverse = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 6; ++i) inverse *= 2 - 0x9E3779B97F4A7C15ULL * inverse;
    return (after - before) * inverse;
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(SeededRandom, SplitMixSequenceAndHash) {
    SeededRandom rng(0);
    EXPECT_EQ(rng.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(rng.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(drawsBetween(0, rng.state), 2u);
    EXPECT_EQ(SoundSynth::fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(SoundSynth::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    SeededRandom draws(5);
    const double u = SoundSynth::unitDraw(draws);
    EXPECT_GE(u, 0);
    EXPECT_LT(u, 1);
    EXPECT_EQ(drawsBetween(5, draws.state), 1u);
}

TEST(SoundSynthMatch, PresetsMoodsKindsAndSlugs) {
    struct PresetCase {
        const char* prompt;
        SoundPreset preset;
    };
    for (const PresetCase c : {PresetCase{"buttons please", SoundPreset::click}, PresetCase{"타자기", SoundPreset::typing},
                               PresetCase{"성공 알림음", SoundPreset::notification},
                               PresetCase{"비 오는 소리", SoundPreset::rain}, PresetCase{"coin", SoundPreset::coin},
                               PresetCase{"  KNOCK  ", SoundPreset::doorKnock}})
        EXPECT_EQ(matchPreset(c.prompt), c.preset) << c.prompt;
    EXPECT_FALSE(SoundSynth::explicitPreset("typewriter"));
    EXPECT_FALSE(SoundSynth::explicitPreset("비트 있는"));
    EXPECT_EQ(static_cast<std::uint64_t>(matchPreset("hello there")), SoundSynth::fnv1a64("hello there") % 15);

    EXPECT_EQ(SoundSynth::matchMood("dark ambient"), BGMMood::tense);
    EXPECT_EQ(SoundSynth::matchMood("happy song"), BGMMood::bright);
    EXPECT_EQ(SoundSynth::matchMood("잔잔한 음악"), BGMMood::calm);
    EXPECT_EQ(SoundSynth::detectKind("laser", 100), SoundKind::bgm);
    EXPECT_EQ(SoundSynth::detectKind("happy laser", std::nullopt), SoundKind::sfx);
    EXPECT_EQ(SoundSynth::detectKind("happy", std::nullopt), SoundKind::bgm);
    EXPECT_EQ(SoundSynth::detectKind("coin", std::nullopt), SoundKind::sfx);

    EXPECT_EQ(SoundSynth::slug("  Rain --  on the 지붕!!", "x"), "rain-on-the-지붕");
    EXPECT_EQ(SoundSynth::slug("?!.", "click"), "click");
    EXPECT_EQ(SoundSynth::slug(std::string(50, 'a'), "x"), std::string(36, 'a'));
}

TEST(SoundSynthSFX, DeterministicLengthsAndLevels) {
    for (int i = 0; i < SoundSynth::kPresetCount; ++i) {
        const auto preset = static_cast<SoundPreset>(i);
        const AudioBuffer a = SoundSynth::generateSFX("test", preset, std::nullopt, 1, 44100);
        const AudioBuffer b = SoundSynth::generateSFX("test", preset, std::nullopt, 1, 44100);
        ASSERT_EQ(a.channels.size(), 1u);
        EXPECT_EQ(a.channels, b.channels) << i;
        EXPECT_EQ(a.frameCount(), static_cast<std::size_t>(std::round(44100 * SoundSynth::defaultSeconds(preset)))) << i;
        EXPECT_NEAR(SoundSynth::bufferPeak(a.channels), 0.8912509, 1e-6) << i;
    }
    const auto rain1 = SoundSynth::generateSFX("rain", SoundPreset::rain, 0.5, 1, 44100);
    const auto rain2 = SoundSynth::generateSFX("rain", SoundPreset::rain, 0.5, 2, 44100);
    EXPECT_NE(rain1.channels, rain2.channels);
    EXPECT_EQ(SoundSynth::generateSFX("x", SoundPreset::click, 0.01, 1, 44100).frameCount(), 1764u);
}

TEST(SoundSynthSFX, DrawCountsPerRecipe) {
    const double sr = 44100;
    const auto draws = [&](SoundPreset preset, double seconds) {
        SeededRandom rng(99);
        SoundSynth::renderPreset(preset, 1.0, seconds, sr, rng);
        return drawsBetween(99, rng.state);
    };
    const auto n = [&](double seconds) { return static_cast<std::uint64_t>(std::round(sr * seconds)); };
    EXPECT_EQ(draws(SoundPreset::click, 0.08), n(0.08));
    EXPECT_EQ(draws(SoundPreset::beep, 0.25), 1u);
    EXPECT_EQ(draws(SoundPreset::coin, 0.45), 0u);
    EXPECT_EQ(draws(SoundPreset::jump, 0.3), 2u);
    EXPECT_EQ(draws(SoundPreset::explosion, 0.2), n(0.2));
    EXPECT_EQ(draws(SoundPreset::wind, 0.3), 2 + n(0.3));
    // Rain: two draws a sample, a third when a drop falls; replayed on a twin generator.
    SeededRandom twin(99);
    std::uint64_t expected = 0;
    for (std::uint64_t i = 0; i < n(0.5); ++i) {
        twin.next();
        const double u = SoundSynth::unitDraw(twin);
        expected += 2;
        if (u < 18 / sr) {
            twin.next();
            ++expected;
        }
    }
    EXPECT_EQ(draws(SoundPreset::rain, 0.5), expected);
    // Knocks at 0.02 and 0.19 s take timing, gain and noise; the one at 0.36 s only its timing draw.
    const std::uint64_t knocks = draws(SoundPreset::doorKnock, 0.2);
    const std::uint64_t k = static_cast<std::uint64_t>(0.15 * sr);
    EXPECT_GT(knocks, 3 + 2 + k);
    EXPECT_LT(knocks, 3 + 2 + 2 * k);
    // One footstep below 0.38 s; one key when the sound is too short for a second.
    EXPECT_EQ(draws(SoundPreset::footstep, 0.3), 2 + static_cast<std::uint64_t>(0.14 * sr));
    EXPECT_EQ(draws(SoundPreset::typing, 0.04), 3u + (1764 - 176));
}

TEST(MIDIWriter, ExampleBytes) {
    EXPECT_EQ(MIDIWriter::tempoMicroseconds(120), 500000u);
    EXPECT_EQ(MIDIWriter::tempoMicroseconds(100), 600000u);
    EXPECT_EQ(MIDIWriter::buildMetaTrack(120),
              "MTrk" + bytes({0, 0, 0, 19, 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x58, 4, 4, 2, 0x18, 8, 0, 0xFF, 0x2F, 0}));
    EXPECT_EQ(MIDIWriter::buildNoteTrack(1, std::nullopt, {{0, 480, 1, 60, 92}}, 960),
              "MTrk" + bytes({0, 0, 0, 14, 0x00, 0x91, 0x3C, 0x5C, 0x83, 0x60, 0x81, 0x3C, 0x00, 0x83, 0x60, 0xFF, 0x2F, 0x00}));
    // A note-off before a note-on at the same tick; a note past the end cut; velocity 0 as 1.
    EXPECT_EQ(MIDIWriter::buildNoteTrack(0, 4, {{0, 10, 0, 62, 0}, {10, 100, 0, 60, 50}}, 50),
              "MTrk" + bytes({0, 0, 0, 23, 0, 0xC0, 4, 0, 0x90, 62, 1, 10, 0x80, 62, 0, 0, 0x90, 60, 50, 40, 0x80, 60, 0, 0,
                              0xFF, 0x2F, 0}));
    EXPECT_EQ(MIDIWriter::buildNoteTrack(2, 80, {}, 96), "MTrk" + bytes({0, 0, 0, 7, 0, 0xC2, 80, 0x60, 0xFF, 0x2F, 0}));
    const std::string file = MIDIWriter::encode(120, 0, {{}, {}, {}, {}});
    EXPECT_EQ(file.substr(0, 14), "MThd" + bytes({0, 0, 0, 6, 0, 1, 0, 5, 1, 0xE0}));
    std::string vlq;
    MIDIWriter::appendVLQ(vlq, 0x0FFFFFFF);
    MIDIWriter::appendVLQ(vlq, -5);
    EXPECT_EQ(vlq, bytes({0xFF, 0xFF, 0xFF, 0x7F, 0}));
}

TEST(SoundSynthBGM, StructureAndDeterminism) {
    const BGMResult a = SoundSynth::generateBGM("잔잔한 음악", std::nullopt, 120, 8, 1, 44100);
    const BGMResult b = SoundSynth::generateBGM("잔잔한 음악", std::nullopt, 120, 8, 1, 44100);
    EXPECT_EQ(a.buffer.channels, b.buffer.channels);
    EXPECT_EQ(a.midi, b.midi);
    EXPECT_EQ(a.mood, BGMMood::calm);
    EXPECT_EQ(a.buffer.channels.size(), 2u);
    EXPECT_EQ(a.buffer.frameCount(), 8u * 44100);
    EXPECT_EQ(a.kickTrack.size(), 8u * 44100);
    EXPECT_NEAR(SoundSynth::bufferPeak(a.buffer.channels), 0.8912509, 1e-6);
    EXPECT_EQ(a.midi.substr(10, 2), bytes({0, 5}));
    EXPECT_EQ(a.tempo, 120);
    // 16 beats: 16 kicks, 8 snares, 32 hats; 4 bars of bass (2 onsets) and pads; 32 lead eighths.
    const std::int64_t pads = a.noteCount - 16 - 8 - 32 - 8 - 32;
    EXPECT_GE(pads, 12);
    EXPECT_LE(pads, 16);
    for (int i = 0; i < 20; ++i) {
        const BGMResult r = SoundSynth::generateBGM("sad song", std::nullopt, std::nullopt, 1, static_cast<std::uint64_t>(i), 44100);
        EXPECT_GE(r.tempo, 64);
        EXPECT_LE(r.tempo, 82);
        EXPECT_EQ(r.tempo, std::round(r.tempo));
    }
    EXPECT_EQ(SoundSynth::generateBGM("x", BGMMood::bright, 20, 1, 1, 44100).tempo, 40);
    EXPECT_EQ(SoundSynth::generateBGM("x", BGMMood::bright, 300, 1, 1, 44100).tempo, 240);
    EXPECT_EQ(SoundSynth::generateBGM("x", BGMMood::bright, 120, 0.0002, 1, 44100).buffer.frameCount(), 1764u);
}

}  // namespace
}  // namespace yelto
