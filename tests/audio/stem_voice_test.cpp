#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "audio/stem_split.h"
#include "audio/voice_forensics.h"
#include "support/audio_signals.h"
#include "core/error.h"

namespace yelto {
namespace {

double level(const std::vector<float>& x) { return rms(std::vector<std::vector<float>>{x}); }

std::string splitError(const AudioBuffer& buffer, const std::string& mode) {
    try {
        StemSplit::split(buffer, mode);
    } catch (const YeltoError& e) {
        return e.message();
    }
    return "";
}

TEST(StemSplit, ModesAndTheirErrors) {
    const AudioBuffer mono{16000, {test::sine(440, 0.2, 16000)}};
    EXPECT_EQ(splitError(mono, "center"), "중앙 음원 분리에는 스테레오 WAV가 필요합니다.");
    for (const char* mode : {"Center", "", "band"}) EXPECT_EQ(splitError(mono, mode), "mode는 center, hpss, bands 중 하나여야 합니다.");
}

TEST(StemSplit, CentreOfIdenticalAndOpposedChannels) {
    const std::vector<float> x = test::noise(8000, 0.5);
    std::vector<float> negated(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) negated[i] = -x[i];
    const auto same = StemSplit::split(AudioBuffer{16000, {x, x}}, "center");
    EXPECT_LT(level(same.at("accompaniment").channels[0]), 1e-6);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(same.at("vocals").channels[1][i], x[i], 1e-6);
    const auto opposed = StemSplit::split(AudioBuffer{16000, {x, negated}}, "center");
    EXPECT_LT(level(opposed.at("vocals").channels[0]), 1e-6);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(opposed.at("accompaniment").channels[1][i], negated[i], 1e-6);
}

TEST(StemSplit, StemsAddUpToTheInput) {
    const double rate = 16000;
    std::vector<float> x = test::sine(440, 1, rate, 0.4);
    for (std::size_t i = 0; i < x.size(); i += 4000) x[i] += 0.9f;  // clicks
    const AudioBuffer input{rate, {x}};
    const auto hpss = StemSplit::split(input, "hpss");
    const auto bands = StemSplit::split(input, "bands");
    ASSERT_EQ(bands.size(), 3u);
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(hpss.at("harmonic").channels[0][i] + hpss.at("percussive").channels[0][i], x[i], 1e-6);
        ASSERT_NEAR(bands.at("bass").channels[0][i] + bands.at("mid").channels[0][i] + bands.at("high").channels[0][i],
                    x[i], 1e-6);
    }
    // The steady tone stays harmonic; the clicks land mostly in the percussive stem.
    const std::vector<float>& percussive = hpss.at("percussive").channels[0];
    EXPECT_GT(std::fabs(percussive[4000]), 0.5);
    EXPECT_LT(level(hpss.at("percussive").channels[0]), 0.5 * level(hpss.at("harmonic").channels[0]));
}

// The harmonic stem's bits for one fixed signal (a tone, clicks and noise; frames and bins at
// the edges have even counts for their medians), pinned so that a faster median or ring keeps
// every bit.
TEST(StemSplit, HarmonicStemBitsArePinned) {
    const double rate = 16000;
    std::vector<float> x = test::sine(440, 0.5, rate, 0.3);
    const std::vector<float> hiss = test::noise(x.size(), 0.05);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += hiss[i] + (i % 2000 == 0 ? 0.6f : 0.0f);
    const auto stems = StemSplit::split(AudioBuffer{rate, {x}}, "hpss");
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const float s : stems.at("harmonic").channels[0]) {
        const auto bits = std::bit_cast<std::uint32_t>(s);
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xFF)) * 0x100000001b3ULL;
    }
    EXPECT_EQ(hash, 0xbea52e7fb405ab8eULL);
}

TEST(StemSplit, BandEdgesAtSixteenKilohertz) {
    // Bin 15 (234.4 Hz) is bass, bin 16 (250 Hz) is not; bin 256 (4000 Hz) stays out of the high band.
    const double rate = 16000;
    struct Case {
        double hz;
        const char* stem;
    };
    for (const Case c : {Case{234.375, "bass"}, Case{250, "mid"}, Case{4000, "mid"}, Case{4015.625, "high"}}) {
        const AudioBuffer input{rate, {test::sine(c.hz, 1, rate, 0.5)}};
        const auto stems = StemSplit::split(input, "bands");
        EXPECT_GT(level(stems.at(c.stem).channels[0]), 0.25) << c.hz;
    }
}

TEST(VoiceForensics, TooShortAndNoClue) {
    const VoiceForensicsReport short8000 = VoiceForensics::analyze(AudioBuffer{16000, {std::vector<float>(8000, 0.1f)}});
    EXPECT_EQ(short8000.verdict, "판단 불가");
    EXPECT_EQ(short8000.risk, 0);
    EXPECT_TRUE(short8000.clues.empty());
    EXPECT_EQ(short8000.features, (std::map<std::string, double>{{"seconds", 0.5}}));
    EXPECT_EQ(short8000.limits.rfind("0.5초보다 짧아 판단할 수 없습니다. ", 0), 0u);
    const VoiceForensicsReport long8001 = VoiceForensics::analyze(AudioBuffer{16000, {std::vector<float>(8001, 0.1f)}});
    EXPECT_NE(long8001.verdict, "판단 불가");
    EXPECT_TRUE(long8001.features.contains("digital_silence_share"));
    EXPECT_TRUE(long8001.features.contains("voiced_frames"));
}

TEST(VoiceForensics, DigitalSilenceAndSteadyPitch) {
    // A perfectly steady vowel with exact-zero pauses: digital silence and a too smooth pitch.
    const double rate = 16000;
    std::vector<float> x;
    for (int part = 0; part < 4; ++part) {
        const std::vector<float> vowel = test::sine(150, 0.6, rate, 0.3);
        x.insert(x.end(), vowel.begin(), vowel.end());
        x.insert(x.end(), 8000, 0.0f);
    }
    const VoiceForensicsReport report = VoiceForensics::analyze(AudioBuffer{rate, {x}});
    std::vector<std::string> names;
    for (const VoiceClue& clue : report.clues) names.push_back(clue.name);
    EXPECT_EQ(names, (std::vector<std::string>{"digital_silence", "too_smooth_pitch"}));
    EXPECT_EQ(report.risk, 60);
    EXPECT_EQ(report.verdict, "의심 큼");
    EXPECT_NEAR(report.features.at("micro_jitter_pct"), 0, 0.05);
    EXPECT_FALSE(std::isnan(report.features.at("digital_silence_share")));
}

TEST(VoiceForensics, PitchAndCutoffMeasurements) {
    const std::vector<float> tone = test::sine(200, 1, 16000, 0.5);
    const std::vector<double> x(tone.begin(), tone.end());
    const auto track = VoiceForensics::pitchTrack(x, 16000);
    ASSERT_FALSE(track.empty());
    ASSERT_TRUE(track[10]);
    EXPECT_NEAR(*track[10], 200, 1);
    EXPECT_TRUE(VoiceForensics::pitchTrack(std::vector<double>(100, 0.0), 16000).empty());
    // White noise fills every band: no cutoff inside the spectrum.
    const std::vector<float> n = test::noise(16000, 0.5);
    const auto cutoff = VoiceForensics::bandCutoff(std::vector<double>(n.begin(), n.end()), 16000, 1e-6);
    ASSERT_TRUE(cutoff);
    EXPECT_EQ(cutoff->first, 8000);
    EXPECT_EQ(cutoff->second, 0);
    EXPECT_FALSE(VoiceForensics::bandCutoff(std::vector<double>(4000, 0.5), 16000, 1e-6));
    // Only the lowest band within 70 dB of the loudest, with bands above it: no drop to measure.
    const std::vector<float> low = test::sine(50, 1, 16000, 0.5);
    EXPECT_FALSE(VoiceForensics::bandCutoff(std::vector<double>(low.begin(), low.end()), 16000, 1e-6));
}

}  // namespace
}  // namespace yelto
