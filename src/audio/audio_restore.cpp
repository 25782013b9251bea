#include "audio/audio_restore.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "audio/spectral.h"

namespace yelto {

namespace {

constexpr double kPi = std::numbers::pi;

// One biquad section in transposed direct form II, state from zero, run over a channel.
struct Biquad {
    double b0, b1, b2, a1, a2;

    void run(std::vector<float>& channel) const {
        double z1 = 0, z2 = 0;
        for (float& sample : channel) {
            const double x = sample;
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            sample = static_cast<float>(y);
        }
    }
};

Biquad highpass(double hz, double rate) {
    const double w = 2 * kPi * hz / rate;
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + alpha;
    const double c = std::cos(w);
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

Biquad notch(double hz, double rate) {
    const double w = 2 * kPi * hz / rate;
    const double alpha = std::sin(w) * 0.0625;
    const double a0 = 1 + alpha;
    const double c = std::cos(w);
    return {1 / a0, -2 * c / a0, 1 / a0, -2 * c / a0, (1 - alpha) / a0};
}

double power(const Complex& c) { return c.re * c.re + c.im * c.im; }

}  // namespace

JSONValue CleanReport::json() const {
    JSONValue out = JSONValue::object();
    out["input_peak"] = inputPeak;
    out["output_peak"] = outputPeak;
    out["input_rms_db"] = inputRMSdB;
    out["output_rms_db"] = outputRMSdB;
    out["noise_floor_before_db"] = noiseFloorBeforeDB;
    out["noise_floor_after_db"] = noiseFloorAfterDB;
    out["estimated_snr_gain_db"] = estimatedSNRGainDB;
    out["clipped_repaired"] = clippedRepaired;
    if (humHz) out["hum_hz"] = *humHz;
    out["trimmed_seconds"] = trimmedSeconds;
    JSONValue names = JSONValue::array();
    for (const std::string& step : steps) names.push(step);
    out["steps"] = std::move(names);
    return out;
}

namespace AudioRestore {

std::int64_t repair(std::vector<float>& x) {
    const std::size_t n = x.size();
    std::int64_t repaired = 0;
    std::size_t k = 0;
    while (k < n) {
        if (!(std::fabs(static_cast<double>(x[k])) >= 0.99)) {
            ++k;
            continue;
        }
        std::size_t j = k;
        while (j < n && std::fabs(static_cast<double>(x[j])) >= 0.99) ++j;
        const std::size_t length = j - k;
        if (length >= 3 && k >= 2 && j + 1 < n) {
            const float steps = static_cast<float>(length + 1);
            const float p0 = x[k - 1], p1 = x[j];
            const float m0 = (x[k - 1] - x[k - 2]) * steps;
            const float m1 = (x[j + 1] - x[j]) * steps;
            for (std::size_t i = 0; i < length; ++i) {
                const float t = static_cast<float>(i + 1) / steps;
                const float t2 = t * t, t3 = t2 * t;
                x[k + i] = (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * p1 +
                           (t3 - t2) * m1;
            }
            ++repaired;
        }
        k = j;
    }
    return repaired;
}

std::optional<double> detectHum(std::span<const std::vector<float>> channels, double rate, bool force) {
    if (rate <= 120) return std::nullopt;
    const auto powerAt = [&](double f) {
        double total = 0;
        for (const auto& channel : channels) {
            if (channel.empty()) continue;
            double s = 0, c = 0;
            for (std::size_t j = 0; j < channel.size(); ++j) {
                const double angle = 2 * kPi * f * static_cast<double>(j) / rate;
                s += static_cast<double>(channel[j]) * std::sin(angle);
                c += static_cast<double>(channel[j]) * std::cos(angle);
            }
            const double n = static_cast<double>(channel.size());
            total += 2 * (s * s + c * c) / (n * n);
        }
        return total;
    };
    const double p50 = powerAt(50), p60 = powerAt(60);
    const double high = p50 > p60 ? p50 : p60;
    const double low = p50 > p60 ? p60 : p50;
    if (high <= 0) return std::nullopt;
    const double choice = p50 > p60 ? 50 : 60;
    if (force) return choice;
    const double level = rms(channels);
    if (high >= level * level * static_cast<double>(channels.size()) * 0.002 && high >= 4 * low) return choice;
    return std::nullopt;
}

std::vector<float> denoise(std::span<const float> x, double floor) {
    const STFT plan(1024);
    const auto bins = static_cast<std::size_t>(plan.bins());
    const std::size_t frames = plan.frameCount(x.size());
    std::vector<Complex> spectrum;

    // The frame energies, then the quietest tenth of the frames again for the noise profile:
    // frames are recomputed rather than kept, so memory stays one frame per pass.
    std::vector<double> energy(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        plan.frame(x, i, spectrum);
        double sum = 0;
        for (std::size_t k = 0; k < bins; ++k) sum += power(spectrum[k]);
        energy[i] = sum;
    }
    std::vector<std::size_t> order(frames);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return energy[a] < energy[b]; });
    const std::size_t quietCount = std::max<std::size_t>(1, frames / 10);
    std::vector<std::size_t> quiet(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(quietCount));
    std::sort(quiet.begin(), quiet.end());
    std::vector<double> powers(quietCount * bins);
    for (std::size_t q = 0; q < quietCount; ++q) {
        plan.frame(x, quiet[q], spectrum);
        for (std::size_t k = 0; k < bins; ++k) powers[k * quietCount + q] = power(spectrum[k]);
    }
    std::vector<double> noise(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        auto first = powers.begin() + static_cast<std::ptrdiff_t>(k * quietCount);
        noise[k] = median(std::vector<double>(first, first + static_cast<std::ptrdiff_t>(quietCount)));
    }
    std::vector<double>().swap(powers);
    std::vector<double> guarded(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t lo = k >= 12 ? k - 12 : 0;
        const std::size_t hi = std::min(k + 12, bins - 1);
        const double local = median(std::vector<double>(noise.begin() + static_cast<std::ptrdiff_t>(lo),
                                                        noise.begin() + static_cast<std::ptrdiff_t>(hi + 1)));
        guarded[k] = std::min(noise[k], 2 * local);
    }

    std::vector<double> gains(bins, 1.0);
    STFT::Synthesis synthesis(plan, x.size());
    for (std::size_t i = 0; i < frames; ++i) {
        plan.frame(x, i, spectrum);
        for (std::size_t k = 0; k < bins; ++k) {
            const double p = power(spectrum[k]);
            const double target = std::max(1 - 3 * guarded[k] / std::max(p, 1e-30), floor);
            gains[k] = i == 0 ? target : gains[k] + 0.45 * (target - gains[k]);
            spectrum[k].re *= gains[k];
            spectrum[k].im *= gains[k];
        }
        synthesis.add(std::span<const Complex>(spectrum.data(), bins));
    }
    return synthesis.finish();
}

double noiseFloor(std::span<const std::vector<float>> channels, double rate) {
    const std::size_t block = std::max<std::size_t>(1, static_cast<std::size_t>(rate * 0.02));
    std::vector<double> levels;
    for (const auto& channel : channels) {
        for (std::size_t start = 0; start < channel.size(); start += block) {
            const std::size_t end = std::min(channel.size(), start + block);
            double sum = 0;
            for (std::size_t i = start; i < end; ++i) sum += static_cast<double>(channel[i]) * channel[i];
            levels.push_back(std::sqrt(sum / static_cast<double>(end - start)));
        }
    }
    double floorLevel = 1e-9;
    if (!levels.empty()) {
        const std::size_t at = levels.size() / 10;
        std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(at), levels.end());
        floorLevel = std::max(levels[at], 1e-9);
    }
    return 20 * std::log10(floorLevel);
}

AudioCleanResult clean(const AudioBuffer& input, const AudioCleanOptions& options) {
    return clean(AudioBuffer(input), options);
}

AudioCleanResult clean(AudioBuffer&& input, const AudioCleanOptions& options) {
    const double rate = input.sampleRate;
    const std::size_t frames = input.frameCount();
    AudioCleanResult result;
    CleanReport& report = result.report;
    // The input's own figures first: its samples are then cleaned in place.
    report.inputPeak = peak(input.channels);
    report.inputRMSdB = decibels(rms(input.channels));
    report.noiseFloorBeforeDB = noiseFloor(input.channels, rate);
    result.buffer = std::move(input);
    std::vector<std::vector<float>>& work = result.buffer.channels;

    if (options.declip) {
        for (auto& channel : work) report.clippedRepaired += repair(channel);
        if (report.clippedRepaired > 0) report.steps.emplace_back("클리핑 복원");
    }
    if (options.removeDC) {
        for (auto& channel : work) {
            if (channel.empty()) continue;
            double sum = 0;
            for (const float s : channel) sum += s;
            const auto mean = static_cast<float>(sum / static_cast<double>(channel.size()));
            for (float& s : channel) s -= mean;
        }
        report.steps.emplace_back("직류 성분 제거");
    }
    if (options.hum != AudioCleanOptions::Hum::off)
        report.humHz = detectHum(work, rate, options.hum == AudioCleanOptions::Hum::on);
    if (options.highpassHz > 0 && options.highpassHz < rate / 2) {
        const Biquad filter = highpass(options.highpassHz, rate);
        for (auto& channel : work) filter.run(channel);
        report.steps.emplace_back("고역 통과");
    }
    if (report.humHz) {
        for (int h = 1; h <= 5; ++h) {
            const double hz = h * *report.humHz;
            if (!(hz < rate / 2)) continue;
            const Biquad filter = notch(hz, rate);
            for (auto& channel : work) filter.run(channel);
        }
        report.steps.emplace_back("전원 잡음 제거");
    }
    if (options.noiseReductionDB > 0) {
        const double floor = std::pow(10.0, -options.noiseReductionDB / 20);
        for (auto& channel : work) channel = denoise(channel, floor);
        report.steps.emplace_back("잡음 감소");
    }
    std::size_t kept = frames;
    if (options.trim && frames > 0) {
        const float threshold = 0.0031622776f;
        std::optional<std::size_t> first, last;
        for (const auto& channel : work) {
            for (std::size_t i = 0; i < channel.size(); ++i)
                if (std::fabs(channel[i]) > threshold) {
                    if (!first || i < *first) first = i;
                    break;
                }
            for (std::size_t i = channel.size(); i-- > 0;)
                if (std::fabs(channel[i]) > threshold) {
                    if (!last || i > *last) last = i;
                    break;
                }
        }
        if (first && last) {
            const auto pad = static_cast<std::size_t>(rate * 0.1);
            const std::size_t start = *first > pad ? *first - pad : 0;
            const std::size_t end = std::min(*last + pad + 1, frames);
            for (auto& channel : work) {
                channel.erase(channel.begin() + static_cast<std::ptrdiff_t>(end), channel.end());
                channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(start));
            }
            kept = end - start;
            if (kept < frames) report.steps.emplace_back("앞뒤 무음 제거");
        }
    }
    if (options.targetRMSdB) {
        const double r = rms(work);
        if (r > 0) {
            const double target = std::pow(10.0, *options.targetRMSdB / 20);
            const double p = peak(work);
            const double gain = std::min(0.8912509381337456 / p, target / r);
            for (auto& channel : work)
                for (float& s : channel) s = static_cast<float>(static_cast<double>(s) * gain);
            report.steps.emplace_back("평균 음량 조정");
        }
    }

    report.outputPeak = peak(work);
    report.outputRMSdB = decibels(rms(work));
    report.noiseFloorAfterDB = noiseFloor(work, rate);
    report.estimatedSNRGainDB =
        (report.outputRMSdB - report.noiseFloorAfterDB) - (report.inputRMSdB - report.noiseFloorBeforeDB);
    report.trimmedSeconds = static_cast<double>(frames - kept) / rate;
    return result;
}

}  // namespace AudioRestore

}  // namespace yelto
