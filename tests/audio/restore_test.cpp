#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/audio_restore.h"
#include "core/output.h"
#include "support/audio_signals.h"

namespace yelto {
namespace {

TEST(AudioRestoreRepair, RunsTable) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::int64_t repaired;
    };
    const std::vector<float> base{0.1f, 0.5f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.9f, 0.5f, 0.1f};
    const Case cases[] = {
        {"five clipped samples inside", base, 1},
        {"two clipped samples", {0.1f, 0.5f, 1.0f, 1.0f, 0.5f, 0.1f}, 0},
        {"run at index 1", {0.5f, 1.0f, 1.0f, 1.0f, 0.5f, 0.1f}, 0},
        {"run ending one before the end", {0.1f, 0.5f, 1.0f, 1.0f, 1.0f, 0.5f}, 0},
        {"negative run", {-0.1f, -0.5f, -1.0f, -1.0f, -1.0f, -0.5f, -0.1f}, 1},
    };
    for (const Case& c : cases) {
        std::vector<float> x = c.samples;
        EXPECT_EQ(AudioRestore::repair(x), c.repaired) << c.name;
        if (c.repaired == 0) {
            EXPECT_EQ(x, c.samples) << c.name;
        }
    }
    std::vector<float> x = base;
    AudioRestore::repair(x);
    // Rebuilt along a curve that rises above the clip level between the ends.
    EXPECT_GT(*std::max_element(x.begin() + 3, x.begin() + 8), 1.0f);
    EXPECT_EQ(x[2], 0.9f);
    EXPECT_EQ(x[8], 0.9f);
}

std::vector<float> speechLike(double seconds, double rate) {
    std::vector<float> out = test::noise(static_cast<std::size_t>(seconds * rate), 0.02);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 3 * t));
        out[i] += static_cast<float>(0.3 * syllable * std::sin(2 * std::numbers::pi * 220 * t));
    }
    return out;
}

TEST(AudioRestoreClean, NotchesASteadyHum) {
    const double rate = 48000;
    std::vector<float> x = speechLike(3, rate);
    const std::vector<float> hum = test::sine(60, 3, rate, 0.1);  // -20 dBFS
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += hum[i];
    const AudioCleanResult result = AudioRestore::clean(AudioBuffer{rate, {x}});
    ASSERT_TRUE(result.report.humHz);
    EXPECT_EQ(*result.report.humHz, 60);
    EXPECT_EQ(result.report.steps,
              (std::vector<std::string>{"직류 성분 제거", "고역 통과", "전원 잡음 제거", "잡음 감소", "평균 음량 조정"}));
    EXPECT_EQ(result.buffer.frameCount(), x.size());
    EXPECT_LE(result.report.outputPeak, 0.8912509381337456 + 1e-6);
    const std::optional<double> after = AudioRestore::detectHum(result.buffer.channels, rate, false);
    EXPECT_FALSE(after);
    const JSONValue json = result.report.json();
    EXPECT_EQ(*json.get("hum_hz")->numberValue(), 60);

    AudioCleanOptions off;
    off.hum = AudioCleanOptions::Hum::off;
    EXPECT_EQ(AudioRestore::clean(AudioBuffer{rate, {x}}, off).report.json().get("hum_hz"), nullptr);
}

// The tool cleans the decoded samples in place; a caller that keeps its buffer gets a copy
// cleaned. Both give the same bits and the same report, the input's own figures included.
TEST(AudioRestoreClean, InPlaceAndCopyAgreeBitForBit) {
    const double rate = 48000;
    std::vector<float> left = speechLike(2, rate);
    const std::vector<float> hum = test::sine(60, 2, rate, 0.1);
    std::vector<float> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] += hum[i] + 0.01f;
        right[i] = 0.5f * left[i];
    }
    for (std::size_t i = 30000; i < 30006; ++i) left[i] = 1.0f;  // a clipped run
    AudioCleanOptions options;
    options.trim = true;
    const AudioBuffer input{rate, {left, right}};
    const AudioCleanResult copied = AudioRestore::clean(input, options);
    AudioBuffer owned = input;
    const AudioCleanResult inPlace = AudioRestore::clean(std::move(owned), options);
    EXPECT_EQ(input.channels[0], left);
    EXPECT_EQ(Output::json(copied.report.json()), Output::json(inPlace.report.json()));
    EXPECT_EQ(copied.report.clippedRepaired, 1);
    ASSERT_EQ(copied.buffer.channels.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(copied.buffer.channels[c].size(), inPlace.buffer.channels[c].size());
        EXPECT_EQ(std::memcmp(copied.buffer.channels[c].data(), inPlace.buffer.channels[c].data(),
                              copied.buffer.channels[c].size() * sizeof(float)),
                  0);
    }
}

TEST(AudioRestoreClean, ForcedHumSkipsHarmonicsAboveNyquist) {
    // At 400 Hz only 60, 120 and 180 Hz are below the Nyquist frequency; a 240 Hz tone passes.
    const double rate = 400;
    AudioCleanOptions options;
    options.hum = AudioCleanOptions::Hum::on;
    options.highpassHz = 0;
    options.noiseReductionDB = 0;
    options.targetRMSdB.reset();
    options.removeDC = false;
    const std::vector<float> tone = test::sine(240, 4, rate, 0.5);
    const AudioCleanResult result = AudioRestore::clean(AudioBuffer{rate, {tone}}, options);
    EXPECT_EQ(result.report.steps, std::vector<std::string>{"전원 잡음 제거"});
    EXPECT_NEAR(rms(result.buffer.channels), rms(std::vector<std::vector<float>>{tone}), 0.02);
    const AudioCleanResult at180 = AudioRestore::clean(AudioBuffer{rate, {test::sine(180, 4, rate, 0.5)}}, options);
    EXPECT_LT(rms(std::vector<std::vector<float>>{std::vector<float>(at180.buffer.channels[0].begin() + 800,
                                                                      at180.buffer.channels[0].end())}),
              0.05);
}

TEST(AudioRestoreClean, SilenceTrimAndLoudness) {
    const AudioCleanResult zero = AudioRestore::clean(AudioBuffer{16000, {std::vector<float>(16000, 0.0f)}},
                                                 [] {
                                                     AudioCleanOptions o;
                                                     o.trim = true;
                                                     return o;
                                                 }());
    EXPECT_EQ(zero.report.inputRMSdB, -180);
    EXPECT_EQ(zero.report.outputRMSdB, -180);
    EXPECT_EQ(zero.report.trimmedSeconds, 0);
    EXPECT_EQ(std::count(zero.report.steps.begin(), zero.report.steps.end(), "평균 음량 조정"), 0);
    EXPECT_EQ(std::count(zero.report.steps.begin(), zero.report.steps.end(), "앞뒤 무음 제거"), 0);

    // Speech from 2 s to 3 s in 5 s of silence keeps 1.9 s to 3.1 s.
    const double rate = 16000;
    std::vector<float> x(5 * 16000, 0.0f);
    const std::vector<float> tone = test::sine(440, 1, rate, 0.3);
    std::copy(tone.begin(), tone.end(), x.begin() + 32000);
    AudioCleanOptions trim;
    trim.trim = true;
    trim.noiseReductionDB = 0;
    trim.highpassHz = 0;
    trim.removeDC = false;
    const AudioCleanResult trimmed = AudioRestore::clean(AudioBuffer{rate, {x}}, trim);
    EXPECT_NEAR(trimmed.report.trimmedSeconds, 3.8, 0.01);
    EXPECT_NE(std::find(trimmed.report.steps.begin(), trimmed.report.steps.end(), "앞뒤 무음 제거"),
              trimmed.report.steps.end());

    // RMS -40 dBFS with a -20 dBFS peak is raised by 19 dB: the peak lands at -1 dBFS.
    std::vector<float> quiet(48000, 0.0f);
    for (std::size_t i = 0; i < quiet.size(); i += 100) quiet[i] = i % 200 == 0 ? 0.1f : -0.1f;
    AudioCleanOptions plain;
    plain.declip = plain.removeDC = false;
    plain.highpassHz = plain.noiseReductionDB = 0;
    plain.hum = AudioCleanOptions::Hum::off;
    const AudioCleanResult raised = AudioRestore::clean(AudioBuffer{48000, {quiet}}, plain);
    EXPECT_NEAR(raised.report.inputRMSdB, -40, 0.01);
    EXPECT_NEAR(decibels(raised.report.outputPeak), -1, 1e-4);
    EXPECT_NEAR(raised.report.outputRMSdB - raised.report.inputRMSdB, 19, 0.01);
}

TEST(AudioRestoreDenoise, ZeroDepthLeavesTheSignalAndNoiseIsReduced) {
    const double rate = 16000;
    std::vector<float> x = speechLike(2, rate);
    const std::vector<float> same = AudioRestore::denoise(x, 1.0);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(same[i], x[i], 1e-6);
    const std::vector<float> noise = test::noise(32000, 0.05);
    const std::vector<float> reduced = AudioRestore::denoise(noise, std::pow(10.0, -12.0 / 20));
    EXPECT_LT(rms(std::vector<std::vector<float>>{reduced}), 0.5 * rms(std::vector<std::vector<float>>{noise}));
    EXPECT_EQ(AudioRestore::denoise(std::vector<float>{}, 0.25).size(), 0u);
}

TEST(AudioRestoreNoiseFloor, TenthPercentileOfBlocks) {
    std::vector<float> x(16000, 0.0f);
    for (std::size_t i = 1600; i < x.size(); ++i) x[i] = 0.5f;
    EXPECT_NEAR(AudioRestore::noiseFloor(std::vector<std::vector<float>>{x}, 16000), 20 * std::log10(0.5), 1e-9);
    EXPECT_EQ(AudioRestore::noiseFloor(std::vector<std::vector<float>>{}, 16000), -180);
}

}  // namespace
}  // namespace yelto
