#include "audio/sound_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>

#include "audio/midi_writer.h"
#include "text/unicode.h"

namespace yelto::SoundSynth {

namespace {

constexpr double kPi = std::numbers::pi;

enum class Waveform { sine, square, saw, triangle, noise };

double osc(Waveform waveform, double phase, SeededRandom& rng) {
    double frac = std::fmod(phase / (2 * kPi), 1.0);
    if (frac < 0) frac += 1;
    switch (waveform) {
        case Waveform::sine: return std::sin(phase);
        case Waveform::square: return std::sin(phase) >= 0 ? 1.0 : -1.0;
        case Waveform::saw: return 2 * frac - 1;
        case Waveform::triangle: return 4 * std::fabs(frac - 0.5) - 1;
        case Waveform::noise: return noiseDraw(rng);
    }
    return 0;
}

// Waveforms that draw no random values.
double tone(Waveform waveform, double phase) {
    SeededRandom unused(0);
    return osc(waveform, phase, unused);
}

double tri(double phase) { return tone(Waveform::triangle, phase); }
double saw(double phase) { return tone(Waveform::saw, phase); }

struct ADSR {
    double attack, decay, sustain, release;

    double level(double t, double duration) const {
        if (t < 0) return 0;
        if (t < attack) return attack > 0 ? t / attack : 1;
        if (t < attack + decay) return 1 - (1 - sustain) * ((t - attack) / std::max(decay, 1e-6));
        const double r = std::max(duration, attack + decay);
        if (t < r) return sustain;
        if (t < r + release) return sustain * std::max(0.0, 1 - (t - r) / std::max(release, 1e-6));
        return 0;
    }
};

struct BiquadFilter {
    enum class Mode { lowpass, highpass, bandpass };
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

    BiquadFilter() = default;
    BiquadFilter(Mode mode, double frequency, double q, double sampleRate) { update(mode, frequency, q, sampleRate); }

    void update(Mode mode, double frequency, double q, double sampleRate) {
        const double f = std::max(std::min(frequency, 0.45 * sampleRate), 20.0);
        const double w = 2 * kPi * f / sampleRate;
        const double alpha = std::sin(w) / (2 * std::max(q, 0.1));
        const double g = 1 / (1 + alpha);
        const double c = std::cos(w);
        switch (mode) {
            case Mode::lowpass:
                b0 = b2 = (1 - c) / 2 * g;
                b1 = (1 - c) * g;
                break;
            case Mode::highpass:
                b0 = b2 = (1 + c) / 2 * g;
                b1 = -(1 + c) * g;
                break;
            case Mode::bandpass:
                b0 = alpha * g;
                b1 = 0;
                b2 = -alpha * g;
                break;
        }
        a1 = -2 * c * g;
        a2 = (1 - alpha) * g;
    }

    double operator()(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

using Mode = BiquadFilter::Mode;

struct OnePoleLowpass {
    double p, y = 0;
    OnePoleLowpass(double fc, double sampleRate) : p(std::exp(-2 * kPi * fc / sampleRate)) {}
    double operator()(double x) { return y = p * y + (1 - p) * x; }
};

struct OnePoleHighpass {
    double p, y = 0, previous = 0;
    OnePoleHighpass(double fc, double sampleRate) : p(std::exp(-2 * kPi * fc / sampleRate)) {}
    double operator()(double x) {
        y = p * (y + x - previous);
        previous = x;
        return y;
    }
};

double roundHalfAway(double v) { return std::round(v); }

// A whole number of samples or ticks from a value the recipes keep in range; NaN and values
// beyond the 64-bit range become 0 or the nearest bound.
std::int64_t whole(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return static_cast<std::int64_t>(9.2e18);
    if (v <= -9.2e18) return static_cast<std::int64_t>(-9.2e18);
    return static_cast<std::int64_t>(v);
}

class SchroederReverb {
public:
    SchroederReverb(double sampleRate, double decay, std::int64_t offset) {
        const double feedback = std::max(std::min(decay, 0.84), 0.1);
        constexpr double kCombs[] = {0.0297, 0.0371, 0.0411, 0.0437};
        for (int i = 0; i < 4; ++i) {
            const std::int64_t length = std::max<std::int64_t>(1, whole(roundHalfAway(sampleRate * kCombs[i])) + offset * (i + 1));
            combs_[static_cast<std::size_t>(i)] = {std::vector<double>(static_cast<std::size_t>(length), 0.0), 0, feedback};
        }
        constexpr double kAllPasses[] = {0.005, 0.0017};
        for (int i = 0; i < 2; ++i) {
            const std::int64_t length = std::max<std::int64_t>(1, whole(roundHalfAway(sampleRate * kAllPasses[i])) + offset);
            allPasses_[static_cast<std::size_t>(i)] = {std::vector<double>(static_cast<std::size_t>(length), 0.0), 0, 0.5};
        }
    }

    double process(double x, double wet) {
        double sum = 0;
        for (Line& comb : combs_) {
            const double y = comb.buffer[comb.index];
            comb.buffer[comb.index] = x + y * comb.coefficient;
            if (++comb.index == comb.buffer.size()) comb.index = 0;
            sum += y;
        }
        double s = sum * 0.25;
        for (Line& pass : allPasses_) {
            const double v = pass.buffer[pass.index] - pass.coefficient * s;
            pass.buffer[pass.index] = s + pass.coefficient * v;
            if (++pass.index == pass.buffer.size()) pass.index = 0;
            s = v;
        }
        return x * (1 - wet) + wet * s;
    }

    std::size_t combLength(int i) const { return combs_[static_cast<std::size_t>(i)].buffer.size(); }

private:
    struct Line {
        std::vector<double> buffer;
        std::size_t index = 0;
        double coefficient = 0;
    };
    std::array<Line, 4> combs_;
    std::array<Line, 2> allPasses_;
};

void reverbInPlace(std::vector<double>& samples, double sampleRate, double decay, double wet) {
    SchroederReverb reverb(sampleRate, decay, 0);
    for (double& s : samples) s = reverb.process(s, wet);
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    for (const std::string_view word : words)
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

struct PresetInfo {
    std::string_view raw, korean;
    double seconds;
};

constexpr PresetInfo kPresets[kPresetCount] = {
    {"click", "클릭", 0.08},      {"beep", "비프", 0.25},          {"coin", "코인", 0.45},
    {"jump", "점프", 0.32},       {"laser", "레이저", 0.35},       {"explosion", "폭발", 1.1},
    {"whoosh", "휙", 0.55},       {"notification", "알림", 0.65},  {"success", "성공", 0.85},
    {"error", "실패", 0.45},      {"rain", "비", 1.8},             {"wind", "바람", 1.8},
    {"footstep", "발소리", 1.2},  {"door_knock", "노크", 0.8},     {"typing", "타자", 1.1},
};

struct KeywordRow {
    SoundPreset preset;
    std::vector<std::string_view> words;
};

const std::vector<KeywordRow>& keywordTable() {
    static const std::vector<KeywordRow> table = {
        {SoundPreset::doorKnock, {"노크", "똑똑", "문 두드", "두드림", "doorknock", "knock", "knocking"}},
        {SoundPreset::footstep, {"발소리", "발걸음", "걸음", "걷기", "또각", "footstep", "walking", "walk"}},
        {SoundPreset::typing, {"타자", "키보드", "타이핑", "타닥", "typing", "keyboard", "keystroke", "type"}},
        {SoundPreset::notification, {"알림", "노티", "딩동", "메시지", "notification", "alert", "chime", "ding"}},
        {SoundPreset::success,
         {"성공", "완료", "클리어", "축하", "정답", "success", "victory", "win", "winning", "clear", "fanfare", "complete"}},
        {SoundPreset::error,
         {"실패", "오류", "에러", "경고", "오답", "땡", "error", "fail", "failure", "failed", "wrong", "buzzer", "deny"}},
        {SoundPreset::explosion, {"폭발", "폭탄", "쾅", "펑", "explosion", "boom", "blast", "bomb"}},
        {SoundPreset::laser, {"레이저", "광선", "빔", "laser", "zap", "beam", "pew", "blaster"}},
        {SoundPreset::coin, {"코인", "동전", "획득", "포인트", "coin", "pickup"}},
        {SoundPreset::jump, {"점프", "뛰기", "도약", "깡충", "jump", "hop", "leap", "bounce"}},
        {SoundPreset::whoosh, {"휙", "슈욱", "스치", "전환", "whoosh", "swoosh", "swipe", "sweep"}},
        {SoundPreset::beep, {"비프", "삐", "신호음", "beep", "tone", "ping"}},
        {SoundPreset::click, {"클릭", "버튼", "틱", "click", "button", "tap", "tick"}},
        {SoundPreset::wind, {"바람", "강풍", "돌풍", "wind", "windy", "breeze", "gust", "gale"}},
        {SoundPreset::rain,
         {"빗소리", "빗방울", "소나기", "장마", "비오", "비내", "rain", "raining", "rainy", "drizzle", "shower"}},
    };
    return table;
}

std::optional<SoundPreset> explicitMatchOfLower(std::string_view lower) {
    std::set<std::string, std::less<>> tokens;
    std::string token;
    Unicode::forEachCodePoint(lower, [&](char32_t cp, std::size_t at, std::size_t length) {
        if (Unicode::isLetter(cp) || Unicode::isMark(cp) || Unicode::isNumber(cp)) {
            token.append(lower.substr(at, length));
        } else {
            tokens.insert(token);
            token.clear();
        }
    });
    tokens.insert(token);
    for (const KeywordRow& row : keywordTable()) {
        for (const std::string_view word : row.words) {
            if (Unicode::isASCII(word)) {
                if (tokens.contains(word) || tokens.contains(std::string(word) + "s")) return row.preset;
            } else if (lower.find(word) != std::string_view::npos) {
                return row.preset;
            }
        }
    }
    if (tokens.contains("비") || tokens.contains("비가")) return SoundPreset::rain;
    return std::nullopt;
}

double pitchMidi(double p) { return 440 * std::pow(2.0, (p - 69) / 12); }

std::uint8_t clampNote(std::int64_t p, std::int64_t lo, std::int64_t hi) {
    return static_cast<std::uint8_t>(std::clamp(p, lo, hi));
}

}  // namespace

std::string_view rawValue(SoundKind kind) { return kind == SoundKind::sfx ? "sfx" : "bgm"; }
std::string_view rawValue(SoundPreset preset) { return kPresets[static_cast<int>(preset)].raw; }
std::string_view koreanName(SoundPreset preset) { return kPresets[static_cast<int>(preset)].korean; }
double defaultSeconds(SoundPreset preset) { return kPresets[static_cast<int>(preset)].seconds; }

std::string_view rawValue(BGMMood mood) {
    constexpr std::string_view names[] = {"bright", "calm", "tense", "sad"};
    return names[static_cast<int>(mood)];
}
std::string_view koreanName(BGMMood mood) {
    constexpr std::string_view names[] = {"밝은", "차분한", "긴장", "슬픈"};
    return names[static_cast<int>(mood)];
}
bool isMinor(BGMMood mood) { return mood == BGMMood::tense || mood == BGMMood::sad; }
std::pair<double, double> tempoRange(BGMMood mood) {
    switch (mood) {
        case BGMMood::bright: return {116, 136};
        case BGMMood::calm: return {76, 96};
        case BGMMood::tense: return {122, 144};
        case BGMMood::sad: return {64, 82};
    }
    return {116, 136};
}

std::uint64_t fnv1a64(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

SeededRandom seededGenerator(std::uint64_t seed, std::string_view key) {
    std::uint64_t z = seed ^ fnv1a64(key);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z = z ^ (z >> 31);
    return SeededRandom(z);
}

double unitDraw(SeededRandom& rng) { return static_cast<double>(rng.next() >> 11) * 0x1.0p-53; }
double rangeDraw(SeededRandom& rng, double lo, double hi) { return lo + (hi - lo) * unitDraw(rng); }
double noiseDraw(SeededRandom& rng) {
    const double u = unitDraw(rng);
    return u + u - 1;
}

double bufferPeak(std::span<const std::vector<float>> channels) {
    double best = 0;
    for (const auto& channel : channels)
        for (const float s : channel)
            if (std::isfinite(s)) best = std::max(best, static_cast<double>(std::fabs(s)));
    return best;
}

double bufferRMS(std::span<const std::vector<float>> channels) {
    double sum = 0;
    std::size_t count = 0;
    for (const auto& channel : channels) {
        for (const float s : channel)
            if (std::isfinite(s)) sum += static_cast<double>(s) * static_cast<double>(s);
        count += channel.size();
    }
    return std::sqrt(sum / static_cast<double>(count < 2 ? 1 : count));
}

AudioBuffer peakNormalize(const AudioBuffer& buffer, double targetDBFS) {
    AudioBuffer out{buffer.sampleRate, buffer.channels};
    for (auto& channel : out.channels)
        for (float& s : channel)
            if (!std::isfinite(s)) s = 0;
    const double p = bufferPeak(out.channels);
    if (p > 1e-9) {
        const auto gain = static_cast<float>(std::pow(10.0, targetDBFS / 20) / p);
        for (auto& channel : out.channels)
            for (float& s : channel) s *= gain;
    }
    return out;
}

std::optional<SoundPreset> explicitPreset(std::string_view prompt) {
    return explicitMatchOfLower(Unicode::toLower(prompt));
}

SoundPreset matchPreset(std::string_view prompt) {
    const std::string lower(Unicode::trimWhitespace(Unicode::toLower(prompt)));
    if (const auto preset = explicitMatchOfLower(lower)) return *preset;
    return static_cast<SoundPreset>(fnv1a64(lower) % kPresetCount);
}

BGMMood matchMood(std::string_view prompt) {
    const std::string lower = Unicode::toLower(prompt);
    if (containsAny(lower, {"긴장", "긴박", "스릴", "어두운", "액션", "보스", "전투", "tense", "suspense", "dark", "action",
                            "intense", "boss", "thriller"}))
        return BGMMood::tense;
    if (containsAny(lower, {"슬픈", "슬픔", "우울", "감성", "애절", "외로운", "sad", "melancholy", "lonely", "emotional",
                            "nostalgic"}))
        return BGMMood::sad;
    if (containsAny(lower, {"차분", "잔잔", "평온", "힐링", "편안", "로파이", "수면", "calm", "chill", "peaceful", "relax",
                            "ambient", "lofi", "lo-fi", "soft"}))
        return BGMMood::calm;
    return BGMMood::bright;
}

SoundKind detectKind(std::string_view prompt, std::optional<double> tempo) {
    if (tempo) return SoundKind::bgm;
    const std::string lower = Unicode::toLower(prompt);
    if (containsAny(lower, {"bgm", "배경음악", "배경음", "브금", "음악", "루프", "멜로디", "사운드트랙", "music", "loop",
                            "song", "track", "soundtrack", "melody", "beat", "비트", "반주"}))
        return SoundKind::bgm;
    if (explicitMatchOfLower(lower)) return SoundKind::sfx;
    if (containsAny(lower, {"밝은", "차분", "긴장", "슬픈", "bright", "calm", "tense", "sad", "happy", "chill", "dark"}))
        return SoundKind::bgm;
    return SoundKind::sfx;
}

std::string slug(std::string_view prompt, std::string_view fallback) {
    const std::string lower = Unicode::toLower(prompt);
    std::string out;
    std::size_t characters = 0;
    bool inRun = false;
    std::size_t pos = 0;
    while (pos < lower.size()) {
        const std::size_t start = pos;
        const char32_t cp = Unicode::decodeNext(lower, pos);
        if ((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || Unicode::isHangulSyllable(cp)) {
            out.append(lower, start, pos - start);
            ++characters;
            inRun = false;
        } else if (!inRun) {
            inRun = true;
            if (!out.empty()) {
                out.push_back('-');
                ++characters;
            }
        }
        if (characters > 35) break;
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? std::string(fallback) : out;
}

std::vector<double> renderPreset(SoundPreset preset, double P, double E, double sr, SeededRandom& rng) {
    const std::int64_t count = std::max<std::int64_t>(1, whole(roundHalfAway(sr * E)));
    const auto N = static_cast<std::size_t>(count);
    const double ny = 0.45 * sr;
    std::vector<double> out(N, 0.0);
    const double step = 2 * kPi / sr;
    const auto at = [&](std::size_t n) { return static_cast<double>(n) / sr; };
    double phase = 0;
    switch (preset) {
        case SoundPreset::click: {
            BiquadFilter bp(Mode::bandpass, P * 2600, 1.8, sr);
            for (std::size_t n = 0; n < N; ++n) {
                const double t = at(n);
                const double e = std::exp(-140 * t);
                phase += step * (P * (2400 * e + 600));
                const double x = noiseDraw(rng);
                out[n] = 0.7 * std::exp(-95 * t) * std::sin(phase) + 0.9 * e * bp(x);
            }
            break;
        }
        case SoundPreset::beep: {
            const double f = P * 880 * rangeDraw(rng, 0.97, 1.03);
            const double release = std::min(0.2 * E, 0.03);
            const ADSR envelope{std::min(0.1 * E, 0.008), 0.02, 0.85, release};
            const double duration = std::max(E - release, 0.01);
            for (std::size_t n = 0; n < N; ++n) {
                phase += step * f;
                out[n] = envelope.level(at(n), duration) * (0.8 * std::sin(phase) + 0.2 * tri(2 * phase));
            }
            break;
        }
        case SoundPreset::coin: {
            const double o = std::min(0.25 * E, 0.08);
            double phase2 = 0;
            for (std::size_t n = 0; n < N; ++n) {
                const double t = at(n);
                const bool firstNote = t < o;
                const double f = firstNote ? P * 987.77 : P * 1318.51;
                const double decay = firstNote ? std::exp(-6 * t) : std::exp(-7.5 * (t - o));
                const double tau = firstNote ? t : t - o;
                phase += step * f;
                phase2 += step * (2 * f);
                const double L = std::sin(phase), M = std::sin(phase2);
                out[n] = std::min(tau / 0.004, 1.0) * (0.15 * M + 0.65 * L + (L >= 0 ? 0.25 : -0.25)) * decay;
            }
            break;
        }
        case SoundPreset::jump: {
            const double f0 = P * 180 * rangeDraw(rng, 0.95, 1.05);
            const double f1 = P * 640 * rangeDraw(rng, 0.95, 1.05);
            BiquadFilter lp(Mode::lowpass, 2400, 0.8, sr);
            for (std::size_t n = 0; n < N; ++n) {
                const double t = at(n);
                const double g = std::min(t / E, 1.0);
                const double f = f0 * std::pow(f1 / f0, std::pow(g, 0.7));
                phase += step * f;
                const double x = (std::sin(phase) >= 0 ? 0.6 : -0.6) + 0.4 * tri(phase);
                out[n] = lp(x) * std::min(t / 0.008, 1.0) * std::pow(std::max(1 - g, 0.0), 0.75);
            }
            break;
        }
        case SoundPreset::laser: {
            const double f0 = P * 1500 * rangeDraw(rng, 0.94, 1.06);
            const double f1 = P * 130;
            BiquadFilter lp(Mode::lowpass, 3200, 1.5, sr);
            for (std::size_t n = 0; n < N; ++n) {
                const double t = at(n);
                const double g = std::min(t / E, 1.0);
                const double f = f0 * std::pow(f1 / f0, std::pow(g, 0.55));
                phase += step * f;
                const double x = (std::sin(1.005 * phase) >= 0 ? 0.35 : -0.35) + 0.65 * saw(phase);
                out[n] = std::min(t / 0.004, 1.0) * std::exp(-3.8 * g) * lp(x);
            }
            break;
        }
        case SoundPreset::explosion: {
            SchroederReverb reverb(sr, 0.68, 0);
            BiquadFilter lp;
            for (std::size_t n = 0; n < N; ++n) {
                const double t = at(n);
                const double g = std::min(t / E, 1.0);
                if (n % 64 == 0) lp.update(Mode::lowpass, std::max(P * 2200 * std::exp(-4 * g), 140.0), 0.9, sr);
                phase += step * (P * (115 * std::exp(-10 * t) + 28));
                const double x = noiseDraw(rng);
                const double d = 0.75 * std::exp(-4.5 * t) * std::sin(phase) + 0.9 * std::exp(-3.4 * g) * lp(x);
                out[n] = reverb.process(d, 0.25);
            }
            break;
        }
        case SoundPreset::whoosh: {
            BiquadFilter bp;
            for (std::size_t n = 0; n < N; ++n) {
                const double w = std::sin(std::min(at(n) / E, 1.0) * kPi);
                if (n % 32 == 0) bp.update(Mode::bandpass, P * (260 + 2100 * w * w), 1.4, sr);
                const double x = noiseDraw(rng);
                out[n] = std::pow(w, 1.3) * bp(x);
            }
            break;
        }
        case SoundPreset::notification: {
            const double spacing = std::min(0.3 * E, 0.14);
            const double freqs[] = {P * 1046.5, P * 1567.98};
            for (int k = 0; k < 2; ++k) {
                const auto start = static_cast<std::size_t>(std::min<std::int64_t>(whole(sr * spacing * k), count));
                double a = 0, b = 0;
                for (std::size_t i = start; i < N; ++i) {
                    const double tau = static_cast<double>(i - start) / sr;
                    a += step * freqs[k];
                    b += step * (2 * freqs[k]);
                    out[i] += (0.2 * std::sin(b) + 0.75 * std::sin(a)) * std::exp(-5.5 * tau) * std::min(tau / 0.005, 1.0);
                }
            }
            reverbInPlace(out, sr, 0.62, 0.22);
            break;
        }
        case SoundPreset::success: {
            const double spacing = std::min(0.18 * E, 0.11);
            const double freqs[] = {P * 523.25, P * 659.25, P * 783.99, P * 1046.5};
            for (int i = 0; i < 4; ++i) {
                const auto start = static_cast<std::size_t>(std::min<std::int64_t>(whole(sr * spacing * i), count));
                const double k = i == 3 ? 3.2 : 7.5;
                double ph = 0;
                for (std::size_t j = 0; j < N - start; ++j) {
                    const double tau = static_cast<double>(j) / sr;
                    ph += step * freqs[i];
                    out[start + j] += (0.65 * std::sin(ph) + 0.35 * tri(ph)) * std::min(tau / 0.006, 1.0) * std::exp(-k * tau);
                }
            }
            reverbInPlace(out, sr, 0.65, 0.2);
            break;
        }
        case SoundPreset::error: {
            BiquadFilter lp(Mode::lowpass, 1200, 0.9, sr);
            const std::size_t h = N / 2;
            double square = 0, sawPhase = 0;
            for (std::size_t n = 0; n < N; ++n) {
                const bool first = n < h;
                const double f = first ? P * 311.13 : P * 233.08;
                const double L = static_cast<double>(first ? h : N - h);
                const double k = static_cast<double>(first ? n : n - h);
                square += step * (1.03 * f);
                sawPhase += step * f;
                const double x = (std::sin(square) >= 0 ? 0.45 : -0.45) + 0.55 * saw(sawPhase);
                const double tau = k / sr;
                const double fade = std::min(std::max((L / sr - tau) / 0.025, 0.0), 1.0);
                out[n] = fade * std::min(tau / 0.006, 1.0) * lp(x);
            }
            break;
        }
        case SoundPreset::rain: {
            OnePoleHighpass hp(std::max(std::min(P * 420, ny), 10.0), sr);
            BiquadFilter lp(Mode::lowpass, P * 4200, 0.7, sr);
            BiquadFilter drop(Mode::bandpass, P * 2400, 5, sr);
            const double fade = std::min(0.15 * E, 0.06);
            const double chance = 18 / sr;
            for (std::size_t n = 0; n < N; ++n) {
                const double t = at(n);
                const double env = std::max(0.0, std::min(t / fade, 1.0) * std::min((E - t) / fade, 1.0));
                const double x = noiseDraw(rng);
                const double l = lp(hp(x));
                const double u = unitDraw(rng);
                const double a = u < chance ? 8 * rangeDraw(rng, 0.4, 1.0) : 0;
                out[n] = env * (0.45 * l + drop(a));
            }
            break;
        }
        case SoundPreset::wind: {
            const double rate = rangeDraw(rng, 0.35, 0.75);
            const double phase0 = 2 * kPi * unitDraw(rng);
            OnePoleLowpass lowpass(std::max(std::min(ny, 180.0), 10.0), sr);
            const double fade = std::min(0.2 * E, 0.12);
            BiquadFilter bp;
            for (std::size_t n = 0; n < N; ++n) {
                const double t = at(n);
                const double g = 0.5 + 0.5 * std::sin(phase0 + 2 * kPi * rate * t);
                if (n % 32 == 0) bp.update(Mode::bandpass, P * (240 + 680 * g), 2 + g, sr);
                const double x = noiseDraw(rng);
                const double y = bp(x);
                const double env = std::max(0.0, std::min(t / fade, 1.0) * std::min((E - t) / fade, 1.0));
                const double low = lowpass(x);
                out[n] = env * (0.35 * low + (0.35 * g + 0.65) * y);
            }
            break;
        }
        case SoundPreset::footstep: {
            const std::int64_t steps = std::max<std::int64_t>(1, whole(std::floor(E / 0.38)));
            const std::int64_t length = whole(0.14 * sr);
            BiquadFilter bp(Mode::bandpass, P * 1200, 1.2, sr);
            for (std::int64_t i = 0; i < steps; ++i) {
                const double offset = 0.03 * unitDraw(rng) - 0.015;
                const std::int64_t start = std::max<std::int64_t>(0, whole(sr * (0.38 * static_cast<double>(i) + 0.02 + offset)));
                const std::int64_t m = std::min(count - start, length);
                if (m <= 0) continue;
                const double gain = rangeDraw(rng, 0.75, 1.0);
                double thump = 0;
                for (std::int64_t j = 0; j < m; ++j) {
                    const double tau = static_cast<double>(j) / sr;
                    thump += step * (P * (95 * std::exp(-40 * tau) + 38));
                    const double x = noiseDraw(rng);
                    out[static_cast<std::size_t>(start + j)] +=
                        gain * (0.8 * std::exp(-28 * tau) * std::sin(thump) + 0.65 * std::exp(-45 * tau) * bp(x));
                }
            }
            reverbInPlace(out, sr, 0.45, 0.14);
            break;
        }
        case SoundPreset::doorKnock: {
            constexpr double kTimes[] = {0.02, 0.19, 0.36};
            const std::int64_t length = whole(0.15 * sr);
            BiquadFilter high(Mode::bandpass, P * 720, 5.5, sr);
            BiquadFilter low(Mode::bandpass, P * 270, 4.5, sr);
            for (const double time : kTimes) {
                const std::int64_t start = std::max<std::int64_t>(0, whole(sr * (0.016 * unitDraw(rng) - 0.008 + time)));
                const std::int64_t m = std::min(count - start, length);
                if (m <= 0) continue;
                const double gain = rangeDraw(rng, 0.8, 1.0);
                for (std::int64_t j = 0; j < m; ++j) {
                    const double tau = static_cast<double>(j) / sr;
                    const double x = std::exp(-160 * tau) * noiseDraw(rng);
                    const double b = low(x);
                    const double a = high(x);
                    out[static_cast<std::size_t>(start + j)] += gain * std::exp(-18 * tau) * (2.4 * b + 1.4 * a);
                }
            }
            reverbInPlace(out, sr, 0.52, 0.18);
            break;
        }
        case SoundPreset::typing: {
            BiquadFilter bp(Mode::bandpass, P * 2600, 1.8, sr);
            const std::int64_t length = whole(0.045 * sr);
            double o = std::min(0.1 * E, 0.015);
            do {
                const std::int64_t start = whole(sr * o);
                const std::int64_t m = std::min(count - start, length);
                if (m > 0) {
                    const double gain = rangeDraw(rng, 0.65, 1.0);
                    const double f = P * (360 + 140 * unitDraw(rng));
                    double ph = 0;
                    for (std::int64_t j = 0; j < m; ++j) {
                        const double tau = static_cast<double>(j) / sr;
                        ph += step * f;
                        const double x = noiseDraw(rng);
                        out[static_cast<std::size_t>(start + j)] +=
                            gain * (0.45 * std::sin(ph) * std::exp(-95 * tau) + 1.1 * std::exp(-170 * tau) * bp(x));
                    }
                }
                o += rangeDraw(rng, 0.075, 0.14);
            } while (o < E - 0.04);
            break;
        }
    }
    return out;
}

AudioBuffer generateSFX(std::string_view prompt, std::optional<SoundPreset> preset, std::optional<double> seconds,
                        std::uint64_t seed, double sampleRate) {
    const std::string lower = Unicode::toLower(prompt);
    const SoundPreset chosen = preset ? *preset : matchPreset(prompt);
    double pitch = 1.0;
    if (containsAny(lower, {"낮은", "무거운", "low", "deep"})) pitch = 0.78;
    else if (containsAny(lower, {"높은", "가벼운", "high"})) pitch = 1.25;
    const bool reverb = containsAny(lower, {"울림", "에코", "reverb", "echo"});
    const double E = seconds ? std::max(*seconds, 0.04) : defaultSeconds(chosen);
    SeededRandom rng = seededGenerator(seed, "sfx:" + std::string(rawValue(chosen)) + ":" + lower);
    std::vector<double> samples = renderPreset(chosen, pitch, E, sampleRate, rng);
    if (reverb) reverbInPlace(samples, sampleRate, 0.76, 0.35);
    AudioBuffer buffer{sampleRate, {std::vector<float>(samples.begin(), samples.end())}};
    return peakNormalize(buffer, -1);
}

namespace {

struct Chord {
    int root;
    std::vector<int> intervals;
};

std::vector<Chord> chordDegrees(BGMMood mood, SeededRandom& rng) {
    const std::uint64_t variant = rng.next() % 2;
    const std::vector<int> M{0, 4, 7}, m{0, 3, 7};
    switch (mood) {
        case BGMMood::bright:
            return variant == 0 ? std::vector<Chord>{{0, M}, {7, M}, {9, m}, {5, M}}
                                : std::vector<Chord>{{0, M}, {5, M}, {7, M}, {0, M}};
        case BGMMood::calm:
            return variant == 0 ? std::vector<Chord>{{0, {0, 4, 7, 11}}, {4, {0, 3, 7, 10}}, {5, {0, 4, 7, 11}}, {7, M}}
                                : std::vector<Chord>{{0, M}, {9, m}, {5, M}, {7, M}};
        case BGMMood::tense:
            return variant == 0 ? std::vector<Chord>{{0, m}, {8, M}, {5, m}, {7, M}}
                                : std::vector<Chord>{{0, m}, {10, M}, {8, M}, {7, M}};
        case BGMMood::sad:
            return variant == 0 ? std::vector<Chord>{{0, m}, {8, M}, {3, M}, {10, M}}
                                : std::vector<Chord>{{0, m}, {5, m}, {10, M}, {3, M}};
    }
    return {};
}

struct MoodSettings {
    Waveform pad;
    double padCorner;
    std::vector<double> bassOnsets;
    double bassLength;
    bool fifth;
    Waveform lead;
    std::array<int, 4> pattern;
    double oddKick, snare, hat, wet;
};

MoodSettings settings(BGMMood mood) {
    switch (mood) {
        case BGMMood::bright:
            return {Waveform::triangle, 2600, {0, 1, 2, 3}, 0.85, true, Waveform::triangle, {0, 1, 2, 3}, 0.43, 0.24, 1.0, 0.14};
        case BGMMood::calm:
            return {Waveform::triangle, 1500, {0, 2}, 1.75, false, Waveform::triangle, {0, 1, 2, 3}, 0.4, 0.16, 0.7, 0.22};
        case BGMMood::tense:
            return {Waveform::saw, 1800, {0, 1, 2, 3}, 0.85, false, Waveform::square, {0, 1, 2, 3}, 0.43, 0.24, 1.0, 0.14};
        case BGMMood::sad:
            return {Waveform::triangle, 1200, {0, 2}, 1.75, false, Waveform::triangle, {2, 1, 0, 1}, 0.4, 0.16, 1.0, 0.22};
    }
    return settings(BGMMood::bright);
}

}  // namespace

BGMResult generateBGM(std::string_view prompt, std::optional<BGMMood> moodGiven, std::optional<double> tempoGiven,
                      double seconds, std::uint64_t seed, double sr) {
    BGMResult result;
    const BGMMood mood = moodGiven ? *moodGiven : matchMood(prompt);
    const MoodSettings set = settings(mood);
    SeededRandom rng = seededGenerator(seed, "bgm:" + std::string(rawValue(mood)) + ":" + Unicode::toLower(prompt));
    double tempo;
    if (tempoGiven) {
        tempo = std::clamp(*tempoGiven, 40.0, 240.0);
    } else {
        const auto [lo, hi] = tempoRange(mood);
        tempo = roundHalfAway(lo + (hi - lo) * unitDraw(rng));
    }
    constexpr std::string_view kKeyNames[] = {"C", "D", "E", "F", "G", "A"};
    constexpr int kKeyRoots[] = {60, 62, 64, 65, 67, 57};
    const auto keyIndex = static_cast<std::size_t>(rng.next() % 6);
    const int root = kKeyRoots[keyIndex];
    result.key = std::string(kKeyNames[keyIndex]) + " " + (isMinor(mood) ? "minor" : "major");
    const std::vector<Chord> progression = chordDegrees(mood, rng);

    const double E = std::max(seconds, 0.04);
    const std::int64_t N = std::max<std::int64_t>(1, whole(roundHalfAway(E * sr)));
    const std::int64_t T = std::min<std::int64_t>(N / 16, 256);
    const auto total = static_cast<std::size_t>(N + T);
    std::vector<double> left(total, 0.0), right(total, 0.0), kick(total, 0.0);
    const double ny = 0.45 * sr;
    const double step = 2 * kPi / sr;
    const double beat = 60 / tempo;
    const double beats = E / beat;
    const std::int64_t B = std::max<std::int64_t>(1, whole(std::ceil(beats)));
    const std::int64_t bars = (B + 3) / 4;
    const std::int64_t H = std::max<std::int64_t>(1, whole(std::ceil(E / (beat / 2))));
    const double limit = E - 0.015;
    const auto span = [&](double start, double length) {
        const std::int64_t S = whole(roundHalfAway(sr * start));
        return std::pair{S, std::min(N + T - S, length < 0 ? 0 : whole(length))};
    };
    std::vector<MIDINoteEvent> padNotes, bassNotes, leadNotes, drumNotes;
    SeededRandom unused(0);

    for (std::int64_t i = 0; i < bars; ++i) {
        const double s = 4 * beat * static_cast<double>(i);
        if (!(s < limit)) break;
        const Chord& chord = progression[static_cast<std::size_t>(i % 4)];
        const double rem = E - s;
        const double len = std::min(rem, 4 * beat);
        const auto [S, m] = span(s, roundHalfAway(sr * (len + 0.12)));
        const ADSR envelope{0.06, 0.15, 0.65, 0.12};
        const double a = 0.14 / static_cast<double>(chord.intervals.size());
        const double corner = std::max(std::min(set.padCorner, ny), 10.0);
        for (std::size_t k = 0; k < chord.intervals.size(); ++k) {
            const int p = root + chord.root + chord.intervals[k];
            padNotes.push_back({whole(roundHalfAway(4 * static_cast<double>(i) * 480)),
                                std::max<std::int64_t>(1, whole(roundHalfAway(std::min(rem / beat, 4.0) * 480))), 0,
                                clampNote(p, 0, 127), 72});
            const double d = k % 2 == 0 ? 0.0015 : -0.0015;
            const double fl = pitchMidi(p) * (1 - d), fr = pitchMidi(p) * (1 + d);
            double pl = 0, pr = 0;
            OnePoleLowpass lowL(corner, sr), lowR(corner, sr);
            for (std::int64_t j = 0; j < m; ++j) {
                const double tau = static_cast<double>(j) / sr;
                pl += step * fl;
                pr += step * fr;
                const double level = envelope.level(tau, len - 0.08);
                const double vl = lowL(osc(set.pad, pl, unused));
                const double vr = lowR(osc(set.pad, pr, unused));
                left[static_cast<std::size_t>(S + j)] += a * level * vl;
                right[static_cast<std::size_t>(S + j)] += a * level * vr;
            }
        }
    }

    bool stopped = false;
    for (std::int64_t b = 0; b < bars && !stopped; ++b) {
        const Chord& chord = progression[static_cast<std::size_t>(b % 4)];
        const int base = root - 24 + chord.root;
        for (std::size_t q = 0; q < set.bassOnsets.size(); ++q) {
            const double on = set.bassOnsets[q] + 4 * static_cast<double>(b);
            const double u = beat * on;
            if (!(u < limit)) {
                stopped = true;
                break;
            }
            const int p = set.fifth && q == 3 ? base + 7 : base;
            bassNotes.push_back({whole(roundHalfAway(on * 480)),
                                 std::max<std::int64_t>(1, whole(roundHalfAway(set.bassLength * 480))), 1,
                                 clampNote(p, 24, 60), 92});
            const double w = std::min(E - u, set.bassLength * beat);
            const auto [S, m] = span(u, roundHalfAway(sr * (w + 0.06)));
            const ADSR envelope{0.008, 0.09, 0.65, 0.05};
            const double f = pitchMidi(p);
            double ph = 0;
            OnePoleLowpass low(std::max(std::min(ny, 420.0), 10.0), sr);
            for (std::int64_t j = 0; j < m; ++j) {
                const double tau = static_cast<double>(j) / sr;
                ph += step * f;
                const double lp = low(saw(ph));
                const double v = (0.65 * std::sin(ph) + 0.35 * lp) * envelope.level(tau, w - 0.04) * 0.24;
                left[static_cast<std::size_t>(S + j)] += v;
                right[static_cast<std::size_t>(S + j)] += v;
            }
        }
    }

    for (std::int64_t e = 0; e < H; ++e) {
        const double u = beat * static_cast<double>(e) / 2;
        if (!(u < limit)) break;
        const Chord& chord = progression[static_cast<std::size_t>((e / 8) % 4)];
        const auto idx = static_cast<std::size_t>(set.pattern[static_cast<std::size_t>(e % 4)]);
        const int offset = idx < chord.intervals.size() ? chord.intervals[idx] : chord.intervals[0] + 12;
        const int p = root + 12 + chord.root + offset;
        leadNotes.push_back({whole(roundHalfAway(static_cast<double>(e) * 0.5 * 480)), 202, 2, clampNote(p, 36, 108), 68});
        const double D = std::min(E - u, 0.42 * beat);
        const auto [S, m] = span(u, roundHalfAway(sr * (D + 0.05)));
        const double pan = e % 2 == 0 ? -0.35 : 0.35;
        const double gl = std::sqrt((1 - pan) / 2) * 0.13, gr = std::sqrt((1 + pan) / 2) * 0.13;
        const double f = pitchMidi(p);
        double ph = 0;
        OnePoleLowpass low(std::max(std::min(ny, 2400.0), 10.0), sr);
        for (std::int64_t j = 0; j < m; ++j) {
            const double tau = static_cast<double>(j) / sr;
            ph += step * f;
            const double v = low(osc(set.lead, ph, unused)) * std::exp(-9 * tau) * std::min(tau / 0.005, 1.0);
            left[static_cast<std::size_t>(S + j)] += v * gl;
            right[static_cast<std::size_t>(S + j)] += v * gr;
        }
    }

    for (std::int64_t c = 0; c < B; ++c) {
        const double u = beat * static_cast<double>(c);
        if (!(u < limit)) break;
        const bool even = c % 2 == 0;
        const std::int64_t tick = whole(roundHalfAway(static_cast<double>(c) * 480));
        drumNotes.push_back({tick, 120, 9, 36, static_cast<std::uint8_t>(even ? 108 : 88)});
        {
            const double gain = even ? 0.46 : set.oddKick;
            const auto [S, m] = span(u, std::trunc(0.22 * sr));
            double ph = 0;
            for (std::int64_t j = 0; j < m; ++j) {
                const double tau = static_cast<double>(j) / sr;
                ph += step * (115 * std::exp(-36 * tau) + 46);
                const double click = tau < 0.003 ? 0.25 * (1 - tau / 0.003) : 0;
                const double v = gain * (std::exp(-14 * tau) * std::sin(ph) + click);
                const auto at = static_cast<std::size_t>(S + j);
                kick[at] += v;
                left[at] += v;
                right[at] += v;
            }
        }
        if (c % 4 == 1 || c % 4 == 3) {
            drumNotes.push_back({tick, 96, 9, 38, 86});
            const auto [S, m] = span(u, std::trunc(0.16 * sr));
            BiquadFilter bp(Mode::bandpass, 1900, 0.9, sr);
            double ph = 0;
            for (std::int64_t j = 0; j < m; ++j) {
                const double tau = static_cast<double>(j) / sr;
                ph += step * 185;
                const double x = noiseDraw(rng);
                const double v = set.snare * (0.45 * std::sin(ph) * std::exp(-32 * tau) + std::exp(-20 * tau) * bp(x));
                left[static_cast<std::size_t>(S + j)] += 0.95 * v;
                right[static_cast<std::size_t>(S + j)] += 0.85 * v;
            }
        }
    }
    for (std::int64_t h = 0; h < H; ++h) {
        const double u = beat * static_cast<double>(h) / 2;
        if (!(u < E - 0.04)) break;
        const auto [S, m] = span(u, std::trunc(0.055 * sr));
        if (m < 1) continue;
        const bool odd = h % 2 == 1;
        drumNotes.push_back({whole(roundHalfAway(static_cast<double>(h) * 0.5 * 480)), 58, 9, 42,
                             static_cast<std::uint8_t>(odd ? 74 : 58)});
        const double gain = set.hat * (odd ? 0.1 : 0.06);
        BiquadFilter hp(Mode::highpass, 7200, 0.7, sr);
        for (std::int64_t j = 0; j < m; ++j) {
            const double tau = static_cast<double>(j) / sr;
            const double x = noiseDraw(rng);
            const double v = gain * std::exp(-75 * tau) * hp(x);
            left[static_cast<std::size_t>(S + j)] += 0.82 * v;
            right[static_cast<std::size_t>(S + j)] += v;
        }
    }

    SchroederReverb reverbLeft(sr, 0.62, 0), reverbRight(sr, 0.62, 23);
    for (std::size_t i = 0; i < total; ++i) {
        left[i] = reverbLeft.process(left[i], set.wet);
        right[i] = reverbRight.process(right[i], set.wet);
    }
    const auto seam = [&](const std::vector<double>& buf) {
        std::vector<float> out(static_cast<std::size_t>(N));
        for (std::int64_t i = 0; i < N; ++i) {
            if (i >= T) {
                out[static_cast<std::size_t>(i)] = static_cast<float>(buf[static_cast<std::size_t>(i)]);
            } else {
                const double w = (1 - std::cos(static_cast<double>(i) * kPi / static_cast<double>(T))) / 2;
                out[static_cast<std::size_t>(i)] = static_cast<float>((1 - w) * buf[static_cast<std::size_t>(N - 1 + i)] +
                                                                      w * buf[static_cast<std::size_t>(i)]);
            }
        }
        return out;
    };
    AudioBuffer stereo{sr, {seam(left), seam(right)}};
    result.buffer = peakNormalize(stereo, -1);
    result.kickTrack.assign(kick.begin(), kick.begin() + N);
    result.noteCount = static_cast<std::int64_t>(padNotes.size() + bassNotes.size() + leadNotes.size() + drumNotes.size());
    result.midi = MIDIWriter::encode(tempo, whole(roundHalfAway(beats * 480)),
                                     {{0, 4, std::move(padNotes)},
                                      {1, 33, std::move(bassNotes)},
                                      {2, 80, std::move(leadNotes)},
                                      {9, std::nullopt, std::move(drumNotes)}});
    result.tempo = tempo;
    result.mood = mood;
    return result;
}

}  // namespace yelto::SoundSynth
