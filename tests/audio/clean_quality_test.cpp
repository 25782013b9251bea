#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio_restore.h"
#include "support/audio_signals.h"

namespace yelto {
namespace {

// audio_clean's figures on a mix the test makes: speech-like voicing with pink noise and a mains
// hum, scored by SI-SDR against the speech alone.

constexpr double kRate = 16000;

std::vector<float> sum(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] + b[i];
    return out;
}

struct Mix {
    std::vector<float> speech, noisy;
};

// Ten seconds of speech with pink noise and hum at an SI-SDR of about 1.5 dB.
Mix noisyMix() {
    Mix mix;
    mix.speech = test::voicedSpeech(10, kRate);
    mix.noisy = sum(sum(mix.speech, test::pinkNoise(mix.speech.size(), 0.045)), test::mainsHum(mix.speech.size(), kRate, 0.04));
    return mix;
}

AudioCleanResult cleaned(const std::vector<float>& x, const AudioCleanOptions& options = {}) {
    return AudioRestore::clean(AudioBuffer{kRate, {x}}, options);
}

// The level of x in the pauses of speech at least 0.1 s from any voice, relative to its level
// while speech sounds, in dB.
double pauseLevel(const std::vector<float>& x, const std::vector<float>& speech) {
    const std::size_t guard = static_cast<std::size_t>(0.1 * kRate);
    // voicedBefore[i]: how many of the first i samples carry speech.
    std::vector<std::size_t> voicedBefore(speech.size() + 1, 0);
    for (std::size_t i = 0; i < speech.size(); ++i) voicedBefore[i + 1] = voicedBefore[i] + (speech[i] != 0);
    double quiet = 0, voiced = 0;
    std::size_t quietCount = 0, voicedCount = 0;
    for (std::size_t i = guard; i + guard < x.size(); ++i) {
        if (voicedBefore[i + guard + 1] == voicedBefore[i - guard]) {
            quiet += static_cast<double>(x[i]) * x[i];
            ++quietCount;
        }
        if (speech[i] != 0) {
            voiced += static_cast<double>(x[i]) * x[i];
            ++voicedCount;
        }
    }
    return 10 * std::log10(quiet / static_cast<double>(quietCount)) - 10 * std::log10(voiced / static_cast<double>(voicedCount));
}

double rmsDB(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double total = 0;
    for (std::size_t i = from; i < to; ++i) total += static_cast<double>(x[i]) * x[i];
    return 10 * std::log10(std::max(total / static_cast<double>(to - from), 1e-30));
}

TEST(AudioCleanQuality, DefaultGainsOnSpeechWithPinkNoiseAndHum) {
    const Mix mix = noisyMix();
    const double before = test::siSDR(mix.noisy, mix.speech);
    EXPECT_NEAR(before, 1.5, 1.5);
    const AudioCleanResult result = cleaned(mix.noisy);
    ASSERT_TRUE(result.report.humHz);
    EXPECT_EQ(*result.report.humHz, 50);
    EXPECT_GE(test::siSDR(result.buffer.channels[0], mix.speech), before + 8);
    // The report sees the noise go down too.
    EXPECT_GT(result.report.estimatedSNRGainDB, 8);
}

// The hum's own lines go and the speech between them stays: the voice's harmonics at 100–250 Hz
// pass where notches at the hum's harmonics would cut them.
TEST(AudioCleanQuality, HumRemovalKeepsTheSpeechAroundItsLines) {
    const std::vector<float> speech = test::voicedSpeech(10, kRate);
    const std::vector<float> humming = sum(speech, test::mainsHum(speech.size(), kRate, 0.04));
    AudioCleanOptions humOnly;
    humOnly.noiseReductionDB = 0;
    humOnly.highpassHz = 0;
    const AudioCleanResult result = cleaned(humming, humOnly);
    ASSERT_TRUE(result.report.humHz);
    EXPECT_LT(test::siSDR(humming, speech), 5);
    EXPECT_GE(test::siSDR(result.buffer.channels[0], speech), 30);
    EXPECT_FALSE(AudioRestore::detectHum(result.buffer.channels, kRate, false));
}

TEST(AudioCleanQuality, LargerDepthLeavesLessNoise) {
    const Mix mix = noisyMix();
    std::vector<double> levels, scores;
    for (const double depth : {12.0, 24.0, 40.0}) {
        AudioCleanOptions options;
        options.noiseReductionDB = depth;
        const std::vector<float> out = cleaned(mix.noisy, options).buffer.channels[0];
        levels.push_back(pauseLevel(out, mix.speech));
        scores.push_back(test::siSDR(out, mix.speech));
    }
    const double input = pauseLevel(mix.noisy, mix.speech);
    EXPECT_LT(levels[0], input - 10);
    EXPECT_LT(levels[1], levels[0] - 6);
    EXPECT_LT(levels[2], levels[1] - 6);
    // Deeper reduction does not cost the speech.
    EXPECT_GE(scores[1], scores[0] - 0.5);
    EXPECT_GE(scores[2], scores[0] - 0.5);
}

// Speech alone passes the default clean-up intact, and the report estimates no change of SNR
// whether the loudness step lowers or raises it: with two seconds of digital silence at the end
// both noise floors read as silence, which once turned that step into an SNR change.
TEST(AudioCleanQuality, CleanSpeechStaysIntact) {
    for (const double amplitude : {0.95, 0.05}) {
        SCOPED_TRACE(amplitude);
        std::vector<float> speech = test::voicedSpeech(10, kRate, amplitude);
        speech.resize(speech.size() + static_cast<std::size_t>(2 * kRate), 0.0f);
        const AudioCleanResult result = cleaned(speech);
        EXPECT_FALSE(result.report.humHz);
        EXPECT_GT(std::fabs(result.report.outputRMSdB - result.report.inputRMSdB), 6);
        EXPECT_GE(test::siSDR(result.buffer.channels[0], speech), 30);
        EXPECT_NEAR(result.report.estimatedSNRGainDB, 0, 0.5);
    }
    // Only the loudness step, 12 dB down: the output is the input scaled, so no SNR change.
    std::vector<float> loud = test::voicedSpeech(10, kRate, 0.95);
    loud.resize(loud.size() + static_cast<std::size_t>(2 * kRate), 0.0f);
    AudioCleanOptions levelOnly;
    levelOnly.removeDC = levelOnly.declip = false;
    levelOnly.highpassHz = levelOnly.noiseReductionDB = 0;
    levelOnly.hum = AudioCleanOptions::Hum::off;
    levelOnly.targetRMSdB = decibels(rms(std::vector<std::vector<float>>{loud})) - 12;
    const AudioCleanResult scaled = cleaned(loud, levelOnly);
    EXPECT_NEAR(scaled.report.outputRMSdB - scaled.report.inputRMSdB, -12, 0.01);
    EXPECT_NEAR(scaled.report.estimatedSNRGainDB, 0, 0.01);
}

// The report's SNR change is measured under the speech, not the reduction's depth echoed by the
// gated pauses: against the true change (SI-SDR with the clean speech known), babble the cleaner
// cannot take out reads no change at any depth, faint room tone what it gained, and stationary
// noise at least what it gained (SI-SDR also counts the speech's distortion, which saturates it).
TEST(AudioCleanQuality, ReportedSNRChangeFollowsTheMeasuredOne) {
    const std::vector<float> speech = test::voicedSpeech(10, kRate);
    std::vector<float> babble(speech.size(), 0.0f);
    for (const auto& [f0, seed] : {std::pair{180.0, 21ull}, std::pair{110.0, 33ull}, std::pair{230.0, 47ull}})
        babble = sum(babble, test::voicedSpeech(10, kRate, 0.3, f0, seed));
    struct Case {
        const char* what;
        std::vector<float> noisy;
        bool saturates;  // the true change only bounds the reported one from below
    };
    const Case cases[] = {
        {"room tone", sum(speech, test::noise(speech.size(), 0.002)), false},
        {"babble", sum(speech, babble), false},
        {"pink noise", sum(speech, test::pinkNoise(speech.size(), 0.045)), true},
    };
    for (const Case& c : cases)
        for (const double depth : {12.0, 24.0}) {
            AudioCleanOptions options;
            options.noiseReductionDB = depth;
            const AudioCleanResult result = cleaned(c.noisy, options);
            const double measured = test::siSDR(result.buffer.channels[0], speech) - test::siSDR(c.noisy, speech);
            const double reported = result.report.estimatedSNRGainDB;
            if (c.saturates) EXPECT_GE(reported, measured - 2) << c.what << " at " << depth << " dB, reported " << reported;
            else EXPECT_NEAR(reported, measured, 2) << c.what << " at " << depth << " dB";
        }
}

// The output starts where the input does: no step or decaying transient in its first
// milliseconds, which lie in the pause before the first word.
TEST(AudioCleanQuality, NoStepAtTheStart) {
    const Mix mix = noisyMix();
    const std::vector<float> out = cleaned(mix.noisy).buffer.channels[0];
    const double first = rmsDB(out, 0, static_cast<std::size_t>(0.005 * kRate));
    const double early = rmsDB(out, static_cast<std::size_t>(0.02 * kRate), static_cast<std::size_t>(0.1 * kRate));
    const double settled = rmsDB(out, static_cast<std::size_t>(0.15 * kRate), static_cast<std::size_t>(0.25 * kRate));
    EXPECT_LT(first, settled + 3);
    EXPECT_LT(early, settled + 3);
}

}  // namespace
}  // namespace yelto
