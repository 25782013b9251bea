#include "audio/hum_score.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include "audio/midi_writer.h"
#include "core/error.h"

namespace yelto {

namespace {

double upperMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::int64_t roundWhole(double v) {
    const double r = std::round(v);
    if (!(r > -9.0e18 && r < 9.0e18)) throw YeltoError::usage("음높이를 찾지 못했습니다.");
    return static_cast<std::int64_t>(r);
}

int mod12(std::int64_t v) { return static_cast<int>(((v % 12) + 12) % 12); }

struct Spelling {
    char letter;
    int alter;
    int octave;
};

Spelling spell(int n, int fifths) {
    const int c = n % 12;
    const int octave = n / 12 - 1;
    switch (c) {
        case 0: return {'C', 0, octave};
        case 2: return {'D', 0, octave};
        case 4: return {'E', 0, octave};
        case 5: return fifths == 6 ? Spelling{'E', 1, octave} : Spelling{'F', 0, octave};
        case 7: return {'G', 0, octave};
        case 9: return {'A', 0, octave};
        case 11: return {'B', 0, octave};
        default: break;
    }
    if (fifths < 0) {
        const char flats[] = {0, 'D', 0, 'E', 0, 0, 'G', 0, 'A', 0, 'B'};
        return {flats[c], -1, octave};
    }
    const char sharps[] = {0, 'C', 0, 'D', 0, 0, 'F', 0, 'G', 0, 'A'};
    return {sharps[c], 1, octave};
}

// Walks rests and note pieces cut at measure lines; piece(start, length, note, tieStop, tieStart).
void walk(const HumScore& score, const std::function<void(std::int64_t, std::int64_t, const HumScore::Note*, bool, bool)>& piece) {
    std::int64_t e = 0;
    const auto rests = [&](std::int64_t until) {
        while (e < until) {
            const std::int64_t length = std::min(16 - e % 16, until - e);
            piece(e, length, nullptr, false, false);
            e += length;
        }
    };
    for (const HumScore::Note& note : score.notes) {
        rests(note.start);
        const std::int64_t end = note.start + note.length;
        bool first = true;
        while (e < end) {
            const std::int64_t length = std::min(16 - e % 16, end - e);
            piece(e, length, &note, !first, e + length < end);
            e += length;
            first = false;
        }
    }
    rests(score.end);
}

}  // namespace

std::string shortestDecimal(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    if (std::isfinite(value) && out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::optional<double> HumScore::yin(const std::vector<double>& x, double r) {
    const auto lmax = static_cast<std::size_t>(std::trunc(r / 70));
    if (lmax < 4 || lmax >= x.size()) return std::nullopt;
    const std::size_t w = x.size() - lmax;
    std::vector<double> d(lmax + 1, 0.0), dp(lmax + 1, 1.0);
    double running = 0;
    for (std::size_t tau = 1; tau <= lmax; ++tau) {
        double sum = 0;
        for (std::size_t j = 0; j < w; ++j) {
            const double diff = x[j] - x[j + tau];
            sum += diff * diff;
        }
        d[tau] = sum;
        running += sum;
        dp[tau] = running <= 0 ? 1 : sum * static_cast<double>(tau) / running;
    }
    for (std::size_t tau = 3; tau + 1 <= lmax; ++tau) {
        if (dp[tau] < 0.2 && dp[tau] <= dp[tau - 1] && dp[tau] < dp[tau + 1]) {
            const double a = dp[tau - 1], b = dp[tau], c = dp[tau + 1];
            const double best = static_cast<double>(tau) + (a - c) * 0.5 / (a - 2 * b + c);
            return 69 + 12 * std::log2((r / best) / 440);
        }
    }
    return std::nullopt;
}

std::vector<HumScore::Tone> HumScore::track(const AudioBuffer& buffer) {
    const std::size_t C = buffer.channels.size();
    const std::size_t F = buffer.frameCount();
    if (C == 0 || F == 0) return {};
    const double sr = buffer.sampleRate;
    const std::size_t D = sr >= 40000 ? 8 : 4;
    const double r = sr / static_cast<double>(D);
    const std::size_t P = 1024 / D;
    const std::size_t padded = (F + 255) / 256 * 256;
    std::vector<double> x((padded + 2048) / D, 0.0);
    const double scale = static_cast<double>(D * C);
    for (const auto& channel : buffer.channels)
        for (std::size_t j = 0; j < F; ++j) x[j / D + P] += static_cast<double>(channel[j]) / scale;

    const std::size_t h = 256 / D;
    const std::size_t M = (F + 255) / 256;
    std::vector<double> energy(M, 0.0);
    for (std::size_t i = 0; i < M; ++i)
        for (std::size_t k = P + i * h; k < P + i * h + h; ++k) energy[i] += x[k] * x[k];
    const double loudest = *std::max_element(energy.begin(), energy.end());
    std::vector<std::optional<double>> raw(M);
    const std::size_t n = 2048 / D;
    std::vector<double> window(n);
    for (std::size_t i = 0; i < M; ++i) {
        if (!(energy[i] > 0.0025 * loudest)) continue;
        std::copy(x.begin() + static_cast<std::ptrdiff_t>(i * h + h / 2),
                  x.begin() + static_cast<std::ptrdiff_t>(i * h + h / 2 + n), window.begin());
        raw[i] = yin(window, r);
    }
    std::vector<std::optional<double>> pitch(M);
    for (std::size_t i = 0; i < M; ++i) {
        std::vector<double> present;
        for (std::size_t k = i >= 2 ? i - 2 : 0; k <= std::min(i + 2, M - 1); ++k)
            if (raw[k]) present.push_back(*raw[k]);
        if (present.size() >= 3) pitch[i] = upperMedian(present);
    }

    const double th = 256 / sr;
    const auto G = static_cast<std::int64_t>(std::ceil(0.06 / th));
    const auto L = static_cast<std::int64_t>(std::ceil(0.08 / th));
    const auto frames = static_cast<std::int64_t>(M);
    std::vector<Tone> tones;
    std::vector<double> q;
    std::int64_t s = 0, v = -1;
    const auto emit = [&](std::int64_t length) {
        tones.push_back({upperMedian(q), static_cast<double>(s) * th, static_cast<double>(length) * th});
    };
    for (std::int64_t i = 0; i < frames; ++i) {
        if (!pitch[static_cast<std::size_t>(i)]) continue;
        const double p = *pitch[static_cast<std::size_t>(i)];
        if (i - v > G) {
            if (!q.empty() && v - s + 1 >= L) emit(v - s + 1);
            q.clear();
        }
        if (!q.empty() && i - s >= L) {
            const std::size_t recent = std::min<std::size_t>(q.size(), static_cast<std::size_t>(2 * G));
            const double m = upperMedian(std::vector<double>(q.end() - static_cast<std::ptrdiff_t>(recent), q.end()));
            bool change = std::fabs(p - m) > 0.6 && i + G <= frames;
            for (std::int64_t k = i; change && k < i + G; ++k) {
                const auto& other = pitch[static_cast<std::size_t>(k)];
                if (!other || std::fabs(*other - p) > 0.6) change = false;
                else if (p > m ? !(*other - m > 0.6) : !(m - *other > 0.6)) change = false;
            }
            bool attack = false;
            if (i >= G && i >= 1) {
                double lo = energy[static_cast<std::size_t>(i - G)], hi = lo;
                for (std::int64_t k = i - G; k <= i; ++k) {
                    lo = std::min(lo, energy[static_cast<std::size_t>(k)]);
                    hi = std::max(hi, energy[static_cast<std::size_t>(k)]);
                }
                const double now = energy[static_cast<std::size_t>(i)];
                attack = now > std::max(4 * lo, 1.3 * energy[static_cast<std::size_t>(i - 1)]) && 3 * lo < hi;
            }
            if (change || attack) {
                emit(i - s);
                q.clear();
            }
        }
        if (q.empty()) s = i;
        q.push_back(p);
        v = i;
    }
    if (!q.empty() && v + 1 - s >= L) emit(v + 1 - s);
    return tones;
}

double HumScore::estimateTempo(const std::vector<Tone>& tones) {
    if (tones.size() < 2) return 120;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < tones.size(); ++i) {
        double d = tones[i].onset - tones[i - 1].onset;
        if (!(d > 0)) continue;
        while (d < 0.375) d *= 2;
        while (d > 0.75) d /= 2;
        gaps.push_back(d);
    }
    if (gaps.empty()) return 120;
    const double m = upperMedian(gaps);
    double sum = 0;
    int kept = 0;
    for (const double d : gaps)
        if (std::fabs(d - m) < 0.1 * m) {
            sum += d;
            ++kept;
        }
    return std::round(60 * kept / sum);
}

std::pair<int, bool> HumScore::detectKey(const std::vector<Tone>& tones) {
    constexpr double kMajor[] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
    constexpr double kMinor[] = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
    double chroma[12] = {};
    for (const Tone& tone : tones) chroma[mod12(roundWhole(tone.pitch))] += tone.duration;
    std::pair<int, bool> best{0, false};
    double bestScore = -INFINITY;
    bool any = false;
    for (int minor = 0; minor < 2; ++minor) {
        const double* profile = minor ? kMinor : kMajor;
        double mean = 0;
        for (int k = 0; k < 12; ++k) mean += profile[k];
        mean /= 12;
        double z[12], nz = 0;
        for (int k = 0; k < 12; ++k) {
            z[k] = profile[k] - mean;
            nz += z[k] * z[k];
        }
        nz = std::sqrt(nz);
        for (int j = 0; j < 12; ++j) {
            double score = 0;
            for (int k = 0; k < 12; ++k) score += z[k] * chroma[(j + k) % 12] / nz;
            if (!any || score > bestScore) {
                bestScore = score;
                best = {j, minor == 1};
                any = true;
            }
        }
    }
    return best;
}

HumScore HumScore::transcribe(const AudioBuffer& buffer, std::optional<double> bpm, int transpose) {
    const double sr = buffer.sampleRate;
    if (!(sr >= 22050 && sr <= 48000)) throw YeltoError::usage("표본 주파수는 22050~48000 Hz여야 합니다.");
    if (bpm && !(*bpm >= 4 && *bpm <= 1000)) throw YeltoError::usage("빠르기는 4~1000 BPM이어야 합니다.");
    if (transpose < -127 || transpose > 127) throw YeltoError::usage("이조 범위를 확인하세요.");
    const std::vector<Tone> tones = track(buffer);
    if (tones.empty()) throw YeltoError::usage("음높이를 찾지 못했습니다.");

    HumScore score;
    score.bpm = bpm ? *bpm : estimateTempo(tones);
    const std::pair<int, bool> key = detectKey(tones);
    const int tonic = key.first;
    const bool minor = key.second;
    score.minor = minor;
    score.fifths = ((7 * ((tonic + transpose + 132) % 12) + 21 * (minor ? 1 : 0) + 5) % 12) - 5;
    const int majorDegrees[] = {0, 2, 4, 5, 7, 9, 11};
    const int minorDegrees[] = {0, 2, 3, 5, 7, 8, 10};
    const int* degrees = minor ? minorDegrees : majorDegrees;
    const auto inScale = [&](std::int64_t note) {
        const int degree = mod12(note - tonic);
        return std::find(degrees, degrees + 7, degree) != degrees + 7;
    };
    const double perSecond = score.bpm / 15;
    std::int64_t t = 0;
    for (const Tone& tone : tones) {
        std::int64_t w = roundWhole(tone.pitch);
        if (std::fabs(tone.pitch - static_cast<double>(w)) > 0.4 && !inScale(w)) {
            const std::int64_t other = tone.pitch > static_cast<double>(w) ? w + 1 : w - 1;
            if (inScale(other)) w = other;
        }
        const std::int64_t midi = w + transpose;
        if (midi < 0 || midi > 127) throw YeltoError::usage("이조 후 MIDI 음역을 벗어납니다.");
        Note note;
        note.midi = static_cast<int>(midi);
        note.cents = (tone.pitch - static_cast<double>(w)) * 100;
        note.onset = tone.onset;
        note.duration = tone.duration;
        note.start = std::max(roundWhole(perSecond * tone.onset), t);
        const std::int64_t end = std::max(roundWhole(perSecond * (tone.onset + tone.duration)), note.start + 1);
        note.length = end - note.start;
        t = end;
        score.notes.push_back(note);
    }
    score.end = std::max(roundWhole(perSecond * (static_cast<double>(buffer.frameCount()) / sr)), t);
    return score;
}

std::string HumScore::key() const {
    const std::size_t i = static_cast<std::size_t>(fifths + 5);
    constexpr const char* kMajor[] = {"Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B", "F#"};
    constexpr const char* kMinor[] = {"Bb", "F", "C", "G", "D", "A", "E", "B", "F#", "C#", "G#", "D#"};
    return minor ? std::string(kMinor[i]) + "m" : std::string(kMajor[i]);
}

std::string HumScore::midi() const {
    std::string events;
    const std::uint32_t micro = MIDIWriter::tempoMicroseconds(bpm);
    events += std::string("\x00\xFF\x51\x03", 4);
    events.push_back(static_cast<char>((micro >> 16) & 0xFF));
    events.push_back(static_cast<char>((micro >> 8) & 0xFF));
    events.push_back(static_cast<char>(micro & 0xFF));
    events += std::string("\x00\xFF\x58\x04\x04\x02\x18\x08", 8);
    events += std::string("\x00\xFF\x59\x02", 4);
    events.push_back(static_cast<char>(static_cast<std::int8_t>(fifths)));
    events.push_back(minor ? 1 : 0);
    std::int64_t previous = 0;
    for (const Note& note : notes) {
        MIDIWriter::appendVLQ(events, 24 * (note.start - previous));
        events.push_back(static_cast<char>(0x90));
        events.push_back(static_cast<char>(note.midi));
        events.push_back(0x5A);
        MIDIWriter::appendVLQ(events, 24 * note.length);
        events.push_back(static_cast<char>(0x80));
        events.push_back(static_cast<char>(note.midi));
        events.push_back(0);
        previous = note.start + note.length;
    }
    MIDIWriter::appendVLQ(events, 24 * (end - previous));
    events += std::string("\xFF\x2F\x00", 3);
    std::string out = "MThd";
    MIDIWriter::appendUInt32BE(out, 6);
    MIDIWriter::appendUInt16BE(out, 0);
    MIDIWriter::appendUInt16BE(out, 1);
    MIDIWriter::appendUInt16BE(out, 96);
    return out + MIDIWriter::wrapTrack(events);
}

std::string HumScore::musicXML() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Melody</part-name>"
                      "</score-part></part-list>\n"
                      "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>4</divisions>\n";
    out += "<key><fifths>" + std::to_string(fifths) + "</fifths><mode>" + (minor ? "minor" : "major") + "</mode></key>\n";
    out += "<time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef>\n";
    out += "</attributes><sound tempo=\"" + shortestDecimal(bpm) + "\"/>";
    walk(*this, [&](std::int64_t e, std::int64_t length, const Note* note, bool stop, bool start) {
        if (e > 0 && e % 16 == 0) out += "</measure><measure number=\"" + std::to_string(e / 16 + 1) + "\">";
        if (!note) {
            out += "<note><rest/><duration>" + std::to_string(length) + "</duration></note>";
            return;
        }
        const Spelling s = spell(note->midi, fifths);
        out += "<note><pitch><step>" + std::string(1, s.letter) + "</step><alter>" + std::to_string(s.alter) +
               "</alter><octave>" + std::to_string(s.octave) + "</octave></pitch><duration>" + std::to_string(length) +
               "</duration>";
        std::vector<std::string> types;
        if (stop) types.emplace_back("stop");
        if (start) types.emplace_back("start");
        if (!types.empty()) {
            for (const auto& type : types) out += "<tie type=\"" + type + "\"/>";
            out += "<notations>";
            for (const auto& type : types) out += "<tied type=\"" + type + "\"/>";
            out += "</notations>";
        }
        out += "</note>";
    });
    out += "</measure></part></score-partwise>";
    return out;
}

std::string HumScore::abc() const {
    std::string out = "X:1\nT:Melody\nM:4/4\nL:1/16\nQ:1/4=" + std::to_string(roundWhole(bpm)) + "\nK:" + key() + "\n";
    walk(*this, [&](std::int64_t f, std::int64_t length, const Note* note, bool, bool start) {
        if (f > 0 && f % 16 == 0) out += "| ";
        if (!note) {
            out += "z" + std::to_string(length) + " ";
            return;
        }
        const Spelling s = spell(note->midi, fifths);
        out += s.alter < 0 ? "_" : s.alter == 0 ? "=" : "^";
        out.push_back(s.letter);
        if (s.octave < 4) out.append(static_cast<std::size_t>(4 - s.octave), ',');
        else out.append(static_cast<std::size_t>(s.octave - 4), '\'');
        out += std::to_string(length);
        if (start) out += "-";
        out += " ";
    });
    out += "|]\n";
    return out;
}

}  // namespace yelto
