#include "audio/audio_restore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <span>
#include <vector>

#include "audio/spectral.h"

namespace yelto {

namespace {

constexpr double kPi = std::numbers::pi;
// The largest signal-to-noise ratio the clean-up estimates: 16-bit audio reaches about 98 dB.
constexpr double kMaxSNRdB = 100;

// One biquad section in transposed direct form II, state from zero.
struct Biquad {
    double b0, b1, b2, a1, a2;

    struct State {
        double z1 = 0, z2 = 0;
    };
    double step(State& s, double x) const {
        const double y = b0 * x + s.z1;
        s.z1 = b1 * x - a1 * y + s.z2;
        s.z2 = b2 * x - a2 * y;
        return y;
    }
};

Biquad highpass(double hz, double rate) {
    const double w = 2 * kPi * hz / rate;
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + alpha;
    const double c = std::cos(w);
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

// The filter run forward and then backward, so it shifts no phase (the magnitude response is
// squared). Both ends are extended by odd reflection first: the filter settles inside the
// extension, and neither end of the output starts with a step. In place: only the extension
// past the end is held.
void runZeroPhase(const Biquad& filter, std::vector<float>& x, std::size_t pad) {
    const std::size_t n = x.size();
    if (n < 2) return;
    pad = std::min(pad, n - 1);
    const double first = x.front(), last = x.back();
    // The end's reflection reads samples the forward pass overwrites: kept first.
    std::vector<double> tail(pad);
    for (std::size_t i = 0; i < pad; ++i) tail[i] = 2 * last - static_cast<double>(x[n - 2 - i]);
    Biquad::State forward;
    for (std::size_t i = 0; i < pad; ++i) filter.step(forward, 2 * first - static_cast<double>(x[pad - i]));
    for (float& sample : x) sample = static_cast<float>(filter.step(forward, sample));
    for (double& sample : tail) sample = static_cast<float>(filter.step(forward, sample));
    Biquad::State backward;
    for (std::size_t i = pad; i-- > 0;) filter.step(backward, tail[i]);
    for (std::size_t i = n; i-- > 0;) x[i] = static_cast<float>(filter.step(backward, x[i]));
}

int nextPowerOfTwo(double atLeast) {
    int n = 4;
    while (n < atLeast && n < (1 << 24)) n *= 2;
    return n;
}

double power(const Complex& c) { return c.re * c.re + c.im * c.im; }

// The frequencies of the hum's own lines: the harmonics of base (up to 1 kHz) that stand at
// least 10 dB above the spectrum beside them, each at its peak as measured (mains and sample
// clocks drift from the nominal). The spectrum is the median over frames spread through the
// channel: a line is in every frame, while speech moves its harmonics and pauses, so it does
// not hide a weak line beside a strong voice.
std::vector<double> humLines(std::span<const float> x, double rate, double base, int size) {
    const FFT fft(size);
    const auto n = static_cast<std::size_t>(size);
    const std::size_t hop = n / 2;
    const std::size_t available = x.size() > n ? (x.size() - n) / hop + 1 : 1;
    // A long file is sampled at evenly spread frames: the lines are steady.
    const std::size_t frames = std::min<std::size_t>(available, 64);
    const double binHz = rate / static_cast<double>(size);
    const std::size_t bins = std::min(n / 2 + 1, static_cast<std::size_t>(1100 / binHz) + 2);
    std::vector<double> powers(bins * frames), samples(n);
    std::vector<Complex> work;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t start = frames > 1 ? (available - 1) * f / (frames - 1) * hop : 0;
        for (std::size_t j = 0; j < n; ++j) {
            const double w = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(j) / static_cast<double>(n));
            samples[j] = start + j < x.size() ? w * static_cast<double>(x[start + j]) : 0.0;
        }
        fft.real(samples, work);
        for (std::size_t k = 0; k < bins; ++k) powers[k * frames + f] = power(work[k]);
    }
    std::vector<double> spectrum(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const auto first = powers.begin() + static_cast<std::ptrdiff_t>(k * frames);
        spectrum[k] = median(std::vector<double>(first, first + static_cast<std::ptrdiff_t>(frames)));
    }
    struct Line {
        double hz, power;
    };
    std::vector<Line> found;
    for (int h = 1; h * base <= 1000 && h * base + 16 < rate / 2; ++h) {
        const double centre = h * base / binHz;
        const auto at = static_cast<std::size_t>(std::lround(centre));
        std::size_t peakBin = at;
        for (std::size_t k = at > 1 ? at - 1 : 1; k <= at + 1 && k + 1 < bins; ++k)
            if (spectrum[k] > spectrum[peakBin]) peakBin = k;
        if (peakBin < 1 || peakBin + 1 >= bins) continue;
        std::vector<double> beside;
        for (std::size_t k = 1; k + 1 < bins; ++k) {
            const double away = std::fabs(static_cast<double>(k) - centre) * binHz;
            if (away >= 4 && away <= 16) beside.push_back(spectrum[k]);
        }
        if (beside.empty() || !(spectrum[peakBin] > 10 * median(beside))) continue;
        // The peak between bins, from the parabola through the log powers around it.
        const double a = std::log(std::max(spectrum[peakBin - 1], 1e-300));
        const double b = std::log(std::max(spectrum[peakBin], 1e-300));
        const double c = std::log(std::max(spectrum[peakBin + 1], 1e-300));
        const double bend = a - 2 * b + c;
        const double offset = bend < 0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
        found.push_back({(static_cast<double>(peakBin) + offset) * binHz, spectrum[peakBin]});
    }
    // Lines 50 dB below the strongest take nothing audible and are left alone.
    double strongest = 0;
    for (const Line& line : found) strongest = std::max(strongest, line.power);
    std::vector<double> lines;
    for (const Line& line : found)
        if (line.power >= strongest * 1e-5) lines.push_back(line.hz);
    return lines;
}

// Subtracts each line as a sinusoid whose amplitude and phase are fitted block by block
// (Hann blocks of size samples at half overlap, which sum to one), so the estimate follows a
// hum that drifts and only the line's own energy is taken, not the speech around it.
void subtractLines(std::vector<float>& x, double rate, std::span<const double> lines, int size) {
    const auto n = static_cast<std::int64_t>(x.size());
    const auto length = static_cast<std::int64_t>(size);
    const std::int64_t hop = length / 2;
    std::vector<double> window(static_cast<std::size_t>(length));
    for (std::int64_t j = 0; j < length; ++j)
        window[static_cast<std::size_t>(j)] =
            0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(j) / static_cast<double>(length));
    struct Fit {
        std::int64_t start;
        double re, im;
    };
    // Each block's complex amplitude of the line at hz: 2·Σ w·x·e^{-iωt} / Σ w.
    const auto fitAll = [&](double hz) {
        const double step = 2 * kPi * hz / rate;
        std::vector<Fit> fits;
        for (std::int64_t start = -hop; start < n; start += hop) {
            const std::int64_t from = std::max<std::int64_t>(start, 0), to = std::min(start + length, n);
            double re = 0, im = 0, weight = 0;
            // The phasor e^{-i·step·t}, turned sample by sample from its value at from.
            double cr = std::cos(step * static_cast<double>(from)), ci = -std::sin(step * static_cast<double>(from));
            const double sr = std::cos(step), si = -std::sin(step);
            for (std::int64_t t = from; t < to; ++t) {
                const double w = window[static_cast<std::size_t>(t - start)];
                const double v = w * static_cast<double>(x[static_cast<std::size_t>(t)]);
                re += v * cr;
                im += v * ci;
                weight += w;
                const double next = cr * sr - ci * si;
                ci = cr * si + ci * sr;
                cr = next;
            }
            if (weight > 0) fits.push_back({start, 2 * re / weight, 2 * im / weight});
        }
        return fits;
    };
    for (double hz : lines) {
        std::vector<Fit> fits = fitAll(hz);
        // The phase the line gains from block to block tells how far its frequency is from hz:
        // the spectrum's peak is good to a few hundredths of a hertz, the phase to far less.
        double turnRe = 0, turnIm = 0;
        for (std::size_t b = 1; b < fits.size(); ++b) {
            turnRe += fits[b].re * fits[b - 1].re + fits[b].im * fits[b - 1].im;
            turnIm += fits[b].im * fits[b - 1].re - fits[b].re * fits[b - 1].im;
        }
        if (fits.size() > 1 && (turnRe != 0 || turnIm != 0)) {
            hz += std::atan2(turnIm, turnRe) * rate / (2 * kPi * static_cast<double>(hop));
            fits = fitAll(hz);
        }
        const double step = 2 * kPi * hz / rate;
        if (fits.empty()) continue;
        // A block where speech crosses the line fits the speech too. The hum's complex amplitude
        // changes slowly, so each block takes the median of the fits around it (about four
        // seconds each way): a passing voice is outvoted, a drifting hum still followed.
        constexpr std::size_t kReach = 4;
        std::vector<Fit> smooth = fits;
        for (std::size_t b = 0; b < fits.size(); ++b) {
            const std::size_t from = b > kReach ? b - kReach : 0, to = std::min(fits.size(), b + kReach + 1);
            std::vector<double> res, ims;
            for (std::size_t k = from; k < to; ++k) {
                res.push_back(fits[k].re);
                ims.push_back(fits[k].im);
            }
            smooth[b].re = median(std::move(res));
            smooth[b].im = median(std::move(ims));
        }
        for (const Fit& fit : smooth) {
            const std::int64_t from = std::max<std::int64_t>(fit.start, 0), to = std::min(fit.start + length, n);
            // Re(c · e^{i·step·t}) with c = re + i·im.
            double cr = std::cos(step * static_cast<double>(from)), ci = std::sin(step * static_cast<double>(from));
            const double sr = std::cos(step), si = std::sin(step);
            for (std::int64_t t = from; t < to; ++t) {
                const double w = window[static_cast<std::size_t>(t - fit.start)];
                float& sample = x[static_cast<std::size_t>(t)];
                sample = static_cast<float>(static_cast<double>(sample) - w * (fit.re * cr - fit.im * ci));
                const double next = cr * sr - ci * si;
                ci = cr * si + ci * sr;
                cr = next;
            }
        }
    }
}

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
        // A noise bin's power is spread exponentially: its mean is the median over ln 2.
        noise[k] = median(std::vector<double>(first, first + static_cast<std::ptrdiff_t>(quietCount))) / std::numbers::ln2;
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

    // Decision-directed Wiener gains: the a priori SNR leans on the previous frame's cleaned
    // power, which keeps random peaks of the noise from passing as tones (no musical noise).
    // The floor is the depth asked for, so a larger depth leaves less noise.
    constexpr double kSmoothing = 0.98;
    std::vector<double> cleaned(bins, 0.0), ratio(bins);
    for (double& n : guarded) n = std::max(n, 1e-30);
    STFT::Synthesis synthesis(plan, x.size());
    for (std::size_t i = 0; i < frames; ++i) {
        plan.frame(x, i, spectrum);
        for (std::size_t k = 0; k < bins; ++k) ratio[k] = power(spectrum[k]) / guarded[k];
        for (std::size_t k = 0; k < bins; ++k) {
            const double p = power(spectrum[k]);
            const double n = guarded[k];
            // The evidence of this frame is taken over five neighbouring bins: a lone noise bin
            // that happens to be strong does not pass as speech.
            const std::size_t lo = k > 2 ? k - 2 : 0, hi = std::min(k + 2, bins - 1);
            double around = 0;
            for (std::size_t j = lo; j <= hi; ++j) around += ratio[j];
            const double posterior = around / static_cast<double>(hi - lo + 1);
            const double prior = kSmoothing * cleaned[k] / n + (1 - kSmoothing) * std::max(posterior - 1, 0.0);
            const double gain = std::max(prior / (1 + prior), floor);
            cleaned[k] = gain * gain * p;
            spectrum[k].re *= gain;
            spectrum[k].im *= gain;
        }
        synthesis.add(std::span<const Complex>(spectrum.data(), bins));
    }
    return synthesis.finish();
}

double underSpeechSNR(std::span<const std::vector<float>> channels) {
    // The loudest channel: no mixed copy of a long recording.
    const std::vector<float>* loudest = nullptr;
    double most = -1;
    for (const auto& channel : channels) {
        double sum = 0;
        for (const float v : channel) sum += static_cast<double>(v) * v;
        if (sum > most) most = sum, loudest = &channel;
    }
    if (!loudest || loudest->empty()) return kMaxSNRdB;
    const std::vector<float>& x = *loudest;
    const STFT plan(1024);
    const auto bins = static_cast<std::size_t>(plan.bins());
    const std::size_t frames = plan.frameCount(x.size());
    // The frames looked at: every one of a short recording, an even spread of 8000 of a long
    // one, so the measure costs about as much whatever the length.
    const std::size_t stride = std::max<std::size_t>(1, frames / 8000);
    std::vector<std::size_t> looked;
    for (std::size_t i = 0; i < frames; i += stride) looked.push_back(i);
    std::vector<Complex> spectrum;
    std::vector<double> energy(looked.size());
    for (std::size_t f = 0; f < looked.size(); ++f) {
        plan.frame(x, looked[f], spectrum);
        double sum = 0;
        for (std::size_t k = 0; k < bins; ++k) sum += power(spectrum[k]);
        energy[f] = sum;
    }
    std::vector<double> sorted = energy;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::vector<std::size_t> loud;
    for (std::size_t f = 0; f < looked.size(); ++f)
        if (energy[f] > median && energy[f] > 0) loud.push_back(looked[f]);
    if (loud.size() < 10) return kMaxSNRdB;
    // At most 2000 frames, evenly spread: the percentile needs no more, and memory stays small.
    const std::size_t step = (loud.size() + 1999) / 2000;
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < loud.size(); i += step) chosen.push_back(loud[i]);
    std::vector<std::vector<double>> powers(bins, std::vector<double>(chosen.size()));
    double speech = 0;
    for (std::size_t f = 0; f < chosen.size(); ++f) {
        plan.frame(x, chosen[f], spectrum);
        for (std::size_t k = 0; k < bins; ++k) {
            powers[k][f] = power(spectrum[k]);
            speech += powers[k][f];
        }
    }
    speech /= static_cast<double>(chosen.size());
    double noise = 0;
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t at = chosen.size() / 10;
        std::nth_element(powers[k].begin(), powers[k].begin() + static_cast<std::ptrdiff_t>(at), powers[k].end());
        noise += powers[k][at];
    }
    if (!(noise > 0)) return kMaxSNRdB;
    return std::min(10 * std::log10(std::max(speech - noise, noise * 1e-10) / noise), kMaxSNRdB);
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
    const double snrBefore = underSpeechSNR(input.channels);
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
    // The hum is taken out before the high-pass filter, while its lines are still plain
    // sinusoids up to both ends of the file (the filter's ends are shaped by its padding).
    if (report.humHz) {
        // Blocks of at least a second: the fit's band around each line is then about a hertz
        // wide, far narrower than any notch that would keep up with speech.
        const int size = nextPowerOfTwo(rate);
        for (auto& channel : work) {
            const std::vector<double> lines = humLines(channel, rate, *report.humHz, size);
            if (!lines.empty()) subtractLines(channel, rate, lines, size);
        }
    }
    if (options.highpassHz > 0 && options.highpassHz < rate / 2) {
        // Run twice, the section's response counts twice: its corner sits where the pair is
        // 3 dB down at the frequency asked for, (√2 − 1)^(1/4) of it.
        const Biquad filter = highpass(options.highpassHz * std::pow(std::sqrt(2.0) - 1, 0.25), rate);
        // Four periods of the cut-off: the filter's own transient has died out by then.
        const auto pad = static_cast<std::size_t>(std::ceil(4 * rate / options.highpassHz));
        for (auto& channel : work) runZeroPhase(filter, channel, pad);
        report.steps.emplace_back("고역 통과");
    }
    if (report.humHz) report.steps.emplace_back("전원 잡음 제거");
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
    // Measured under the speech, not in the pauses: a gate lowers the pauses by its setting
    // whatever they hold, while the speech's own noise changes only when it is taken out.
    report.estimatedSNRGainDB = underSpeechSNR(work) - snrBefore;
    report.trimmedSeconds = static_cast<double>(frames - kept) / rate;
    return result;
}

}  // namespace AudioRestore

}  // namespace yelto
