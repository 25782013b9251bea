#include "audio/voice_forensics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "audio/spectral.h"

namespace yelto {

namespace {

constexpr std::string_view kLimits =
    "신호 특징만 보는 검사입니다. 최신 음성 합성은 단서를 남기지 않을 수 있고, 전화·메신저 압축 음성은 "
    "정상이어도 일부 단서를 보입니다. 송금·신원 확인은 반드시 다른 경로로 다시 확인하세요.";

std::string format(const char* pattern, double value) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string format(const char* pattern, double a, double b) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

JSONValue VoiceForensicsReport::json() const {
    JSONValue out = JSONValue::object();
    out["risk"] = risk;
    out["verdict"] = verdict;
    JSONValue list = JSONValue::array();
    for (const VoiceClue& clue : clues)
        list.push(JSONValue::object({{"name", clue.name}, {"weight", clue.weight}, {"detail", clue.detail}}));
    out["clues"] = std::move(list);
    JSONValue measured = JSONValue::object();
    for (const auto& [key, value] : features) measured[key] = value;
    out["features"] = std::move(measured);
    out["limits"] = limits;
    return out;
}

namespace VoiceForensics {

std::optional<std::pair<double, double>> bandCutoff(std::span<const double> x, double rate, double speechLevel) {
    constexpr std::size_t kSize = 2048;
    const FFT fft(static_cast<int>(kSize));
    std::vector<double> window(kSize);
    for (std::size_t i = 0; i < kSize; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kSize));
    std::vector<double> sum(kSize / 2 + 1, 0.0);
    std::vector<double> frame(kSize);
    std::vector<Complex> work;
    int used = 0;
    for (std::size_t o = 0;; o += 1024) {
        if (o + kSize > x.size()) break;
        if (used == 200) break;
        double energy = 0;
        for (std::size_t i = 0; i < kSize; ++i) energy += x[o + i] * x[o + i];
        if (!(std::sqrt(energy / static_cast<double>(kSize)) > speechLevel)) continue;
        for (std::size_t i = 0; i < kSize; ++i) frame[i] = window[i] * x[o + i];
        fft.real(frame, work);
        for (std::size_t k = 0; k <= kSize / 2; ++k) sum[k] += work[k].re * work[k].re + work[k].im * work[k].im;
        ++used;
    }
    if (used < 3) return std::nullopt;

    const double width = rate / static_cast<double>(kSize);
    const double perBand = std::trunc(200 / width);
    const std::size_t g = perBand >= 1 && perBand <= 1025 ? static_cast<std::size_t>(perBand) : (perBand < 1 ? 1 : 1026);
    std::vector<double> levels;
    for (std::size_t b = 0; (b + 1) * g <= kSize / 2 + 1; ++b) {
        double total = 0;
        for (std::size_t k = b * g; k < (b + 1) * g; ++k) total += sum[k];
        const double mean = total / (static_cast<double>(used) * static_cast<double>(g));
        levels.push_back(mean < 1e-20 ? -200 : 10 * std::log10(mean));
    }
    if (levels.empty()) return std::nullopt;
    const double top = *std::max_element(levels.begin(), levels.end());
    std::size_t m = levels.size() - 1;
    while (!(levels[m] > top - 70)) --m;  // the top band itself always qualifies
    if (m + 2 >= levels.size()) return std::pair{rate / 2, 0.0};
    // No band lies below the lowest one, so no drop can be measured across it.
    if (m == 0) return std::nullopt;
    double below = 0, above = 0;
    const std::size_t b0 = m >= 6 ? m - 6 : 0;
    for (std::size_t b = b0; b < m; ++b) below += levels[b];
    below /= static_cast<double>(m - b0);
    const std::size_t a1 = std::min(m + 5, levels.size() - 1);
    for (std::size_t b = m; b <= a1; ++b) above += levels[b];
    above /= static_cast<double>(a1 - m + 1);
    return std::pair{static_cast<double>(m) * static_cast<double>(g) * width, below - above};
}

std::vector<std::optional<double>> pitchTrack(std::span<const double> x, double rate) {
    const double factor = std::trunc(rate / 12000);
    const std::size_t d = factor >= 1 && factor < 1e9 ? static_cast<std::size_t>(factor) : (factor >= 1e9 ? 1000000000 : 1);
    std::vector<double> y(x.size() / d);
    for (std::size_t i = 0; i < y.size(); ++i) {
        double sum = 0;
        for (std::size_t j = 0; j < d; ++j) sum += x[i * d + j];
        y[i] = sum / static_cast<double>(d);
    }
    const double sr = rate / static_cast<double>(d);
    const auto whole = [](double v) { return v >= 0 && v < 1e12 ? static_cast<std::size_t>(v) : std::size_t{0}; };
    const std::size_t length = whole(std::floor(sr * 0.04));
    const std::size_t hop = whole(std::floor(sr * 0.02));
    const std::size_t tauMin = whole(std::floor(sr / 400));
    const std::size_t tauMax = whole(std::floor(sr / 60));
    std::vector<std::optional<double>> track;
    if (tauMax >= length || !(length + tauMax < y.size()) || hop == 0) return track;

    const std::size_t tauLow = std::max<std::size_t>(tauMin >= 1 ? tauMin - 1 : 0, 1);
    std::vector<double> r(tauMax + 2, 0.0);
    for (std::size_t s = 0; s + length + tauMax < y.size(); s += hop) {
        double energy = 0;
        for (std::size_t j = s; j < s + length; ++j) energy += y[j] * y[j];
        if (energy <= 1e-6) {
            track.emplace_back();
            continue;
        }
        for (std::size_t tau = tauLow; tau <= tauMax + 1; ++tau) {
            double cross = 0, lagged = 0;
            for (std::size_t j = s; j < s + length; ++j) {
                cross += y[j] * y[j + tau];
                lagged += y[j + tau] * y[j + tau];
            }
            r[tau] = cross / std::sqrt(energy * lagged + 1e-12);
        }
        const std::size_t first = std::max<std::size_t>(tauMin, tauLow);
        std::size_t best = first;
        for (std::size_t tau = first; tau <= tauMax; ++tau)
            if (r[tau] > r[best]) best = tau;
        std::size_t pick = best;
        for (std::size_t tau = first; tau <= tauMax; ++tau)
            if (r[tau] >= 0.9 * r[best] && r[tau] >= r[tau - 1] && r[tau] >= r[tau + 1]) {
                pick = tau;
                break;
            }
        if (r[pick] < 0.6) {
            track.emplace_back();
            continue;
        }
        const double a = r[pick - 1], b = r[pick], c = r[pick + 1];
        const double den = a - 2 * b + c;
        const double delta = std::fabs(den) < 1e-12 ? 0 : 0.5 * (a - c) / den;
        track.emplace_back(sr / (static_cast<double>(pick) + delta));
    }
    return track;
}

VoiceForensicsReport analyze(const AudioBuffer& buffer) {
    const std::size_t frames = buffer.frameCount();
    const double rate = buffer.sampleRate;
    std::vector<double> mix(frames, 0.0);
    const double count = static_cast<double>(buffer.channels.size());
    for (const auto& channel : buffer.channels)
        for (std::size_t i = 0; i < frames; ++i) mix[i] += static_cast<double>(channel[i]) / count;

    VoiceForensicsReport report;
    report.features["seconds"] = static_cast<double>(frames) / std::max(rate, 1.0);
    const double half = std::trunc(rate * 0.5);
    if (!(half < static_cast<double>(frames))) {
        report.verdict = "판단 불가";
        report.limits = "0.5초보다 짧아 판단할 수 없습니다. " + std::string(kLimits);
        return report;
    }

    // 10 ms blocks of the mix: level and peak.
    const double blockLength = std::max(1.0, std::trunc(rate * 0.01));
    const auto block = static_cast<std::size_t>(std::min(blockLength, static_cast<double>(frames)));
    const std::size_t blocks = frames / block;
    std::vector<double> level(blocks), top(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        double sum = 0, high = 0;
        for (std::size_t i = b * block; i < (b + 1) * block; ++i) {
            sum += mix[i] * mix[i];
            high = std::max(high, std::fabs(mix[i]));
        }
        level[b] = std::sqrt(sum / static_cast<double>(block));
        top[b] = high;
    }
    std::vector<double> sorted = level;
    std::sort(sorted.begin(), sorted.end());
    const double p95 = sorted.empty() ? 0 : sorted[static_cast<std::size_t>(std::floor(static_cast<double>(sorted.size()) * 0.95))];
    const double speech = std::max(p95 * 0.1, 1e-6);
    const double pauseLevel = speech * 0.3;
    std::vector<std::size_t> pauses;
    for (std::size_t b = 0; b < blocks; ++b)
        if (level[b] < pauseLevel) pauses.push_back(b);

    std::size_t silent = 0;
    for (const std::size_t b : pauses)
        if (top[b] < 3e-5) ++silent;
    const double share = pauses.empty() ? 0 : static_cast<double>(silent) / static_cast<double>(pauses.size());
    report.features["digital_silence_share"] = share;
    if (pauses.size() >= 20 && share > 0.3)
        report.clues.push_back({"digital_silence", 25,
                                format("쉼의 %.0f%%가 완전한 무음입니다. 마이크 녹음은 쉼에도 잡음이 남습니다.",
                                       share * 100)});

    // Runs of consecutive noisy pause blocks; the long ones are compared in time order.
    std::vector<double> runLevels;
    std::vector<double> run;
    std::size_t previous = 0;
    const auto closeRun = [&] {
        if (run.size() >= 15) {
            std::sort(run.begin(), run.end());
            runLevels.push_back(decibels(run[run.size() / 2]));
        }
        run.clear();
    };
    for (const std::size_t b : pauses) {
        if (top[b] < 3e-5) continue;
        if (!run.empty() && b != previous + 1) closeRun();
        run.push_back(level[b]);
        previous = b;
    }
    closeRun();
    if (runLevels.size() >= 2) {
        double jump = 0;
        for (std::size_t i = 1; i < runLevels.size(); ++i) jump = std::max(jump, std::fabs(runLevels[i] - runLevels[i - 1]));
        report.features["noise_floor_jump_db"] = jump;
        if (jump > 12)
            report.clues.push_back({"noise_floor_jump", 15,
                                    format("쉼의 잡음 크기가 %.0fdB 갑자기 바뀝니다. 다른 녹음을 이어 붙였을 수 있습니다.",
                                           jump)});
    }

    if (const auto cutoff = bandCutoff(mix, rate, speech)) {
        const auto [hz, drop] = *cutoff;
        report.features["cutoff_hz"] = hz;
        report.features["cutoff_drop_db"] = drop;
        if (hz <= 12500 && hz < 0.85 * (rate / 2) && drop > 30)
            report.clues.push_back(
                {"band_limited", 20,
                 format("%.1fkHz 위 소리가 %.0fdB 급히 끊깁니다. 합성 음성의 흔한 출력 대역입니다(전화·압축 음성도 이럴 수 있음).",
                        hz / 1000, drop)});
    }

    const std::vector<std::optional<double>> track = pitchTrack(mix, rate);
    const auto voiced = static_cast<std::size_t>(std::count_if(track.begin(), track.end(), [](const auto& p) { return p.has_value(); }));
    report.features["voiced_frames"] = static_cast<double>(voiced);
    if (voiced >= 20 && track.size() >= 5) {
        std::vector<double> samples;
        for (std::size_t j = 2; j + 3 <= track.size(); ++j) {
            if (!track[j - 2] || !track[j - 1] || !track[j] || !track[j + 1] || !track[j + 2]) continue;
            const double ref = (*track[j - 2] + *track[j - 1] + *track[j + 1] + *track[j + 2]) / 4;
            samples.push_back((*track[j] - ref) / ref);
        }
        if (samples.size() >= 20) {
            double mean = 0;
            for (const double s : samples) mean += s;
            mean /= static_cast<double>(samples.size());
            double spread = 0;
            for (const double s : samples) spread += (s - mean) * (s - mean);
            const double jitter = 100 * std::sqrt(spread / static_cast<double>(samples.size()));
            report.features["micro_jitter_pct"] = jitter;
            if (jitter < 0.17)
                report.clues.push_back({"too_smooth_pitch", 35,
                                        format("음높이 미세 떨림이 %.2f%%로 사람 목소리(보통 0.5%% 이상)보다 매끈합니다.",
                                               jitter)});
        }
    }

    std::int64_t sum = 0;
    for (const VoiceClue& clue : report.clues) sum += clue.weight;
    report.risk = std::min<std::int64_t>(sum, 100);
    report.verdict = sum < 25 ? "단서 적음" : sum < 50 ? "주의" : "의심 큼";
    report.limits = std::string(kLimits);
    return report;
}

}  // namespace VoiceForensics

}  // namespace yelto
