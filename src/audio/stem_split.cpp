#include "audio/stem_split.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/spectral.h"
#include "core/error.h"

namespace yelto::StemSplit {

namespace {

constexpr int kSize = 1024;

double magnitude(const Complex& c) { return std::sqrt(c.re * c.re + c.im * c.im); }

std::vector<float> minus(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] - b[i];
    return out;
}

std::vector<float> centre(const STFT& plan, const std::vector<float>& left, const std::vector<float>& right) {
    const auto bins = static_cast<std::size_t>(plan.bins());
    const std::size_t frames = plan.frameCount(left.size());
    std::vector<Complex> l, r;
    STFT::Synthesis synthesis(plan, left.size());
    for (std::size_t i = 0; i < frames; ++i) {
        plan.frame(left, i, l);
        plan.frame(right, i, r);
        for (std::size_t k = 0; k < bins; ++k) {
            const Complex mid{(l[k].re + r[k].re) * 0.5, (l[k].im + r[k].im) * 0.5};
            const Complex side{(l[k].re - r[k].re) * 0.5, (l[k].im - r[k].im) * 0.5};
            const double pm = mid.re * mid.re + mid.im * mid.im;
            const double ps = side.re * side.re + side.im * side.im;
            const double c = (pm - ps) / std::max(pm + ps, 1e-30);
            const double gain = c >= 0 ? c * c : 0;
            l[k] = {mid.re * gain, mid.im * gain};
        }
        synthesis.add(std::span<const Complex>(l.data(), bins));
    }
    return synthesis.finish();
}

// The mean of the two middle values of the sorted order (one value twice when n is odd), found
// by selection: the same two values as a full sort, so the same result.
double medianOf(double* values, std::size_t n) {
    double* upper = values + n / 2;
    std::nth_element(values, upper, values + n);
    const double lower = n % 2 == 0 ? *std::max_element(values, upper) : *upper;
    return (lower + *upper) / 2;
}

// Median filtering along time needs eight frames on either side: a ring of 17 spectra and
// their magnitudes, each frame computed once.
std::vector<float> harmonic(const STFT& plan, const std::vector<float>& x) {
    const auto bins = static_cast<std::size_t>(plan.bins());
    const std::size_t frames = plan.frameCount(x.size());
    constexpr std::size_t kRing = 17;
    std::vector<std::vector<Complex>> spectra(kRing);
    std::vector<std::vector<double>> magnitudes(kRing, std::vector<double>(bins));
    std::size_t computed = 0;
    const auto compute = [&](std::size_t upTo) {
        for (; computed <= upTo && computed < frames; ++computed) {
            const std::size_t slot = computed % kRing;
            plan.frame(x, computed, spectra[slot]);
            for (std::size_t k = 0; k < bins; ++k) magnitudes[slot][k] = magnitude(spectra[slot][k]);
        }
    };
    STFT::Synthesis synthesis(plan, x.size());
    std::vector<Complex> out(bins);
    double values[17];
    for (std::size_t j = 0; j < frames; ++j) {
        compute(j + 8);
        const std::size_t t0 = j >= 8 ? j - 8 : 0;
        const std::size_t t1 = std::min(j + 8, frames - 1);
        const std::vector<double>& a = magnitudes[j % kRing];
        const std::vector<Complex>& spectrum = spectra[j % kRing];
        for (std::size_t k = 0; k < bins; ++k) {
            std::size_t n = 0;
            for (std::size_t t = t0; t <= t1; ++t) values[n++] = magnitudes[t % kRing][k];
            const double h = medianOf(values, n);
            const std::size_t q0 = k >= 8 ? k - 8 : 0;
            const std::size_t q1 = std::min(k + 8, bins - 1);
            n = 0;
            for (std::size_t q = q0; q <= q1; ++q) values[n++] = a[q];
            const double p = medianOf(values, n);
            const double mask = h * h / std::max(h * h + p * p, 1e-30);
            out[k] = {spectrum[k].re * mask, spectrum[k].im * mask};
        }
        synthesis.add(out);
    }
    return synthesis.finish();
}

std::pair<std::vector<float>, std::vector<float>> bassAndHigh(const STFT& plan, const std::vector<float>& x,
                                                             double rate) {
    const auto bins = static_cast<std::size_t>(plan.bins());
    const std::size_t frames = plan.frameCount(x.size());
    std::vector<Complex> spectrum;
    std::vector<Complex> bass(bins), high(bins);
    STFT::Synthesis bassOut(plan, x.size()), highOut(plan, x.size());
    for (std::size_t i = 0; i < frames; ++i) {
        plan.frame(x, i, spectrum);
        for (std::size_t k = 0; k < bins; ++k) {
            const double hz = rate * static_cast<double>(k) / kSize;
            bass[k] = hz < 250 ? spectrum[k] : Complex{};
            high[k] = hz > 4000 ? spectrum[k] : Complex{};
        }
        bassOut.add(bass);
        highOut.add(high);
    }
    return {bassOut.finish(), highOut.finish()};
}

}  // namespace

std::map<std::string, AudioBuffer> split(const AudioBuffer& input, std::string_view mode) {
    if (mode != "center" && mode != "hpss" && mode != "bands")
        throw YeltoError::usage("mode는 center, hpss, bands 중 하나여야 합니다.");
    if (mode == "center" && input.channels.size() != 2)
        throw YeltoError::usage("중앙 음원 분리에는 스테레오 WAV가 필요합니다.");
    const STFT plan(kSize);
    const auto stem = [&](std::vector<std::vector<float>> channels) {
        return AudioBuffer{input.sampleRate, std::move(channels)};
    };
    std::map<std::string, AudioBuffer> stems;
    if (mode == "center") {
        const std::vector<float>& left = input.channels[0];
        const std::vector<float>& right = input.channels[1];
        std::vector<float> v = centre(plan, left, right);
        stems["accompaniment"] = stem({minus(left, v), minus(right, v)});
        stems["vocals"] = stem({v, v});
    } else if (mode == "hpss") {
        std::vector<std::vector<float>> harmonics, percussives;
        for (const auto& channel : input.channels) {
            harmonics.push_back(harmonic(plan, channel));
            percussives.push_back(minus(channel, harmonics.back()));
        }
        stems["harmonic"] = stem(std::move(harmonics));
        stems["percussive"] = stem(std::move(percussives));
    } else {
        std::vector<std::vector<float>> bass, mid, high;
        for (const auto& channel : input.channels) {
            auto [b, h] = bassAndHigh(plan, channel, input.sampleRate);
            std::vector<float> m(channel.size());
            for (std::size_t i = 0; i < channel.size(); ++i) m[i] = channel[i] - b[i] - h[i];
            bass.push_back(std::move(b));
            high.push_back(std::move(h));
            mid.push_back(std::move(m));
        }
        stems["bass"] = stem(std::move(bass));
        stems["high"] = stem(std::move(high));
        stems["mid"] = stem(std::move(mid));
    }
    return stems;
}

}  // namespace yelto::StemSplit
