// The audio engines for bench/audio/audio_bench.sh.
//   audio_bench fft                      FFT and FFT.real beside FFTW: ns per call, max error
//   audio_bench gen SECONDS PATH         48 kHz stereo noisy speech with a 60 Hz hum, 16-bit
//   audio_bench melody SECONDS PATH      a sung-like melody, 44.1 kHz mono, 16-bit
//   audio_bench quietest PATH            start second of the quietest whole second
//   audio_bench call TOOL JSON           one tool call; its seconds on standard error
//   audio_bench mix SECONDS CLEAN NOISY  48 kHz mono speech-like voicing, and it with pink noise
//                                        and a 50 Hz hum (32-bit float)
//   audio_bench sisdr REFERENCE ESTIMATE SI-SDR of the first channels in dB

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <iostream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio_buffer.h"
#include "audio/audio_tools.h"
#include "audio/spectral.h"
#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "core/random.h"
#include "support/audio_signals.h"

namespace {

using namespace yelto;
using Clock = std::chrono::steady_clock;

double uniform(SeededRandom& random) { return static_cast<double>(random.next() >> 11) * 0x1.0p-53 * 2 - 1; }

// The direct transform in long double, exponent index reduced mod n.
std::vector<std::complex<long double>> directDFT(const std::vector<Complex>& x, bool inverse) {
    const std::size_t n = x.size();
    std::vector<std::complex<long double>> table(n), out(n);
    const long double sign = inverse ? 1.0L : -1.0L;
    for (std::size_t j = 0; j < n; ++j) {
        const long double theta = sign * 2 * std::numbers::pi_v<long double> * static_cast<long double>(j) /
                                  static_cast<long double>(n);
        table[j] = {std::cos(theta), std::sin(theta)};
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        for (std::size_t j = 0; j < n; ++j)
            sum += std::complex<long double>(x[j].re, x[j].im) * table[(j * k) % n];
        out[k] = inverse ? sum / static_cast<long double>(n) : sum;
    }
    return out;
}

template <class Get>
double maxError(const std::vector<std::complex<long double>>& truth, std::size_t count, Get get) {
    long double worst = 0;
    for (std::size_t k = 0; k < count; ++k) worst = std::max(worst, std::abs(get(k) - truth[k]));
    return static_cast<double>(worst);
}

// Best of 100 short runs of reps calls, in ns per call: on a shared machine the fastest run is
// the one least disturbed.
template <class F>
double timeNs(int reps, F f) {
    double best = 1e300;
    for (int run = 0; run < 100; ++run) {
        const auto t0 = Clock::now();
        for (int i = 0; i < reps; ++i) f();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
        best = std::min(best, ns);
    }
    return best;
}

int fftBench() {
    std::printf("%-6s %-26s %12s %14s\n", "size", "transform", "ns/call", "max error");
    for (const int n : {1024, 2048}) {
        const auto size = static_cast<std::size_t>(n);
        const int reps = 200'000 / n;
        SeededRandom random(n);
        std::vector<Complex> input(size);
        for (Complex& c : input) c = {uniform(random), uniform(random)};
        std::vector<double> realInput(size);
        for (std::size_t i = 0; i < size; ++i) realInput[i] = input[i].re;
        std::vector<Complex> realAsComplex(size);
        for (std::size_t i = 0; i < size; ++i) realAsComplex[i] = {realInput[i], 0};
        const auto forwardTruth = directDFT(input, false);
        const auto inverseTruth = directDFT(input, true);
        const auto realTruth = directDFT(realAsComplex, false);

        // Ours.
        const FFT fft(n);
        std::vector<Complex> x = input;
        fft.transform(x, false);
        const double oursForwardError =
            maxError(forwardTruth, size, [&](std::size_t k) { return std::complex<long double>(x[k].re, x[k].im); });
        x = input;
        fft.transform(x, true);
        const double oursInverseError =
            maxError(inverseTruth, size, [&](std::size_t k) { return std::complex<long double>(x[k].re, x[k].im); });
        x = input;
        const double oursComplexNs = timeNs(reps, [&] {
            fft.transform(x, false);
            fft.transform(x, true);
        });
        std::vector<Complex> work;
        fft.real(realInput, work);
        const double oursRealError = maxError(
            realTruth, size / 2 + 1, [&](std::size_t k) { return std::complex<long double>(work[k].re, work[k].im); });
        const double oursRealNs = timeNs(reps, [&] { fft.real(realInput, work); });

        // FFTW, in place, planned with FFTW_MEASURE (planning overwrites the arrays).
        fftw_complex* buffer = fftw_alloc_complex(size);
        fftw_plan forward = fftw_plan_dft_1d(n, buffer, buffer, FFTW_FORWARD, FFTW_MEASURE);
        fftw_plan backward = fftw_plan_dft_1d(n, buffer, buffer, FFTW_BACKWARD, FFTW_MEASURE);
        double* realIn = fftw_alloc_real(size);
        fftw_complex* realOut = fftw_alloc_complex(size / 2 + 1);
        fftw_plan r2c = fftw_plan_dft_r2c_1d(n, realIn, realOut, FFTW_MEASURE);
        const auto load = [&] {
            for (std::size_t i = 0; i < size; ++i) {
                buffer[i][0] = input[i].re;
                buffer[i][1] = input[i].im;
            }
        };
        const auto at = [&](std::size_t k, double scale) {
            return std::complex<long double>(buffer[k][0] * scale, buffer[k][1] * scale);
        };
        load();
        fftw_execute(forward);
        const double fftwForwardError = maxError(forwardTruth, size, [&](std::size_t k) { return at(k, 1.0); });
        load();
        fftw_execute(backward);
        const double fftwInverseError =
            maxError(inverseTruth, size, [&](std::size_t k) { return at(k, 1.0 / static_cast<double>(n)); });
        load();
        const double scale = 1.0 / static_cast<double>(n);
        const double fftwComplexNs = timeNs(reps, [&] {
            fftw_execute(forward);
            fftw_execute(backward);
            for (std::size_t i = 0; i < size; ++i) {
                buffer[i][0] *= scale;
                buffer[i][1] *= scale;
            }
        });
        std::copy(realInput.begin(), realInput.end(), realIn);
        fftw_execute(r2c);
        const double fftwRealError = maxError(realTruth, size / 2 + 1, [&](std::size_t k) {
            return std::complex<long double>(realOut[k][0], realOut[k][1]);
        });
        const double fftwRealNs = timeNs(reps, [&] { fftw_execute(r2c); });
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
        fftw_destroy_plan(r2c);
        fftw_free(buffer);
        fftw_free(realIn);
        fftw_free(realOut);

        const auto row = [&](const char* what, double ns, double error) {
            std::printf("%-6d %-26s %12.0f %14.3e\n", n, what, ns, error);
        };
        row("ours forward+inverse", oursComplexNs, std::max(oursForwardError, oursInverseError));
        row("fftw forward+inverse", fftwComplexNs, std::max(fftwForwardError, fftwInverseError));
        row("ours FFT.real", oursRealNs, oursRealError);
        row("fftw r2c", fftwRealNs, fftwRealError);
        std::printf("%-6d %-26s %12.2f\n", n, "complex ratio ours/fftw", oursComplexNs / fftwComplexNs);
    }
    return 0;
}

void save(const AudioBuffer& buffer, const std::string& path) { writeFileAtomically(path, WAV::write(buffer, 16)); }

// Noisy "speech": voiced bursts with harmonics and syllable envelopes, pauses, a steady 60 Hz
// hum, broadband noise; one second in every minute is noise and hum only.
int generate(double seconds, const std::string& path) {
    constexpr double rate = 48000;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    AudioBuffer buffer{rate, {std::vector<float>(frames), std::vector<float>(frames)}};
    SeededRandom random(7);
    double pitch = 140, phase = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        if (i % 4800 == 0) pitch = 110 + 60 * (uniform(random) + 1) / 2;
        phase += 2 * std::numbers::pi * pitch / rate;
        const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 3.1 * t));
        const bool quiet = std::fmod(t, 60.0) >= 30 && std::fmod(t, 60.0) < 31.5;
        const bool pause = std::fmod(t, 7.0) > 6.2;
        double voice = 0;
        for (int h = 1; h <= 8; ++h) voice += std::sin(phase * h) / h;
        voice *= quiet || pause ? 0.0 : 0.12 * syllable;
        const double hum = 0.1 * std::sin(2 * std::numbers::pi * 60 * t);
        buffer.channels[0][i] = static_cast<float>(voice + hum + 0.01 * uniform(random));
        buffer.channels[1][i] = static_cast<float>(0.9 * voice + hum + 0.01 * uniform(random));
    }
    save(buffer, path);
    return 0;
}

// Notes of a C major tune, each 0.25 to 0.5 s, with a little vibrato and breath noise.
int melody(double seconds, const std::string& path) {
    constexpr double rate = 44100;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    AudioBuffer buffer{rate, {std::vector<float>(frames)}};
    SeededRandom random(11);
    const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
    double phase = 0;
    std::size_t noteEnd = 0, noteStart = 0;
    double hz = 261.6;
    for (std::size_t i = 0; i < frames; ++i) {
        if (i >= noteEnd) {
            noteStart = i;
            noteEnd = i + static_cast<std::size_t>(rate * (random.next() % 2 == 0 ? 0.25 : 0.5));
            hz = 440 * std::pow(2.0, (scale[random.next() % 8] - 69) / 12.0);
        }
        const double t = static_cast<double>(i - noteStart) / rate;
        phase += 2 * std::numbers::pi * hz * (1 + 0.003 * std::sin(2 * std::numbers::pi * 5 * t)) / rate;
        const double left = static_cast<double>(noteEnd - i) / rate;
        const double envelope = std::min({1.0, t / 0.02, left / 0.03});
        buffer.channels[0][i] = static_cast<float>(0.4 * envelope * (std::sin(phase) + 0.3 * std::sin(2 * phase)) +
                                                   0.003 * uniform(random));
    }
    save(buffer, path);
    return 0;
}

int quietest(const std::string& path) {
    const AudioBuffer buffer = WAVCodec().read(path);
    const auto second = static_cast<std::size_t>(buffer.sampleRate);
    std::size_t best = 0;
    double bestEnergy = 1e300;
    for (std::size_t start = 0; start + second <= buffer.frameCount(); start += second) {
        double energy = 0;
        for (const auto& channel : buffer.channels)
            for (std::size_t i = start; i < start + second; ++i) energy += double{channel[i]} * channel[i];
        if (energy < bestEnergy) bestEnergy = energy, best = start / second;
    }
    std::printf("%zu\n", best);
    return 0;
}

int call(const std::string& name, const std::string& json) {
    const auto codec = std::make_shared<WAVCodec>();
    std::unique_ptr<MCPTool> tool;
    if (name == "audio_clean") tool = std::make_unique<AudioCleanTool>(codec);
    else if (name == "stem_split") tool = std::make_unique<StemSplitTool>(codec);
    else if (name == "voice_check") tool = std::make_unique<VoiceCheckTool>(codec);
    else if (name == "hum_to_score") tool = std::make_unique<HumToScoreTool>();
    else if (name == "sound_make") tool = std::make_unique<SoundMakeTool>();
    else {
        std::cerr << "unknown tool " << name << "\n";
        return 1;
    }
    const std::optional<JSONValue> arguments = parseJSON(json);
    if (!arguments || !arguments->objectValue()) {
        std::cerr << "arguments are not a JSON object\n";
        return 1;
    }
    const auto t0 = Clock::now();
    const MCPToolResult result = tool->call(*arguments->objectValue());
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::cout << result.content << "\n";
    std::fprintf(stderr, "seconds %.3f\n", seconds);
    return result.isError ? 3 : 0;
}

// The audio tests' mix, long enough for a benchmark: SI-SDR of the noisy file about 1.5 dB.
int mix(double seconds, const std::string& cleanPath, const std::string& noisyPath) {
    constexpr double rate = 48000;
    const std::vector<float> speech = test::voicedSpeech(seconds, rate);
    const std::vector<float> pink = test::pinkNoise(speech.size(), 0.045);
    const std::vector<float> hum = test::mainsHum(speech.size(), rate, 0.04);
    std::vector<float> noisy(speech.size());
    for (std::size_t i = 0; i < noisy.size(); ++i) noisy[i] = speech[i] + pink[i] + hum[i];
    writeFileAtomically(cleanPath, WAV::write(AudioBuffer{rate, {speech}}, 32));
    writeFileAtomically(noisyPath, WAV::write(AudioBuffer{rate, {noisy}}, 32));
    return 0;
}

int sisdr(const std::string& referencePath, const std::string& estimatePath) {
    const AudioBuffer reference = WAVCodec().read(referencePath), estimate = WAVCodec().read(estimatePath);
    if (reference.channels.empty() || estimate.channels.empty()) throw YeltoError::usage("no channels");
    std::printf("%.2f\n", test::siSDR(estimate.channels[0], reference.channels[0]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() == 1 && a[0] == "fft") return fftBench();
        if (a.size() == 3 && a[0] == "gen") return generate(std::stod(a[1]), a[2]);
        if (a.size() == 3 && a[0] == "melody") return melody(std::stod(a[1]), a[2]);
        if (a.size() == 2 && a[0] == "quietest") return quietest(a[1]);
        if (a.size() == 3 && a[0] == "call") return call(a[1], a[2]);
        if (a.size() == 4 && a[0] == "mix") return mix(std::stod(a[1]), a[2], a[3]);
        if (a.size() == 3 && a[0] == "sisdr") return sisdr(a[1], a[2]);
    } catch (const YeltoError& e) {
        std::cerr << e.message() << "\n";
        return 4;
    }
    std::cerr << "usage: audio_bench fft | gen SECONDS PATH | melody SECONDS PATH | quietest PATH | call TOOL JSON"
                 " | mix SECONDS CLEAN NOISY | sisdr REFERENCE ESTIMATE\n";
    return 1;
}
