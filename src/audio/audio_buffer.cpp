#include "audio/audio_buffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/files.h"

namespace yelto {

namespace {

std::uint32_t u32(std::string_view b, std::size_t at) {
    return std::uint32_t{static_cast<unsigned char>(b[at])} | std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 8 |
           std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 16 |
           std::uint32_t{static_cast<unsigned char>(b[at + 3])} << 24;
}

std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(std::uint16_t{static_cast<unsigned char>(b[at])} |
                                      std::uint16_t{static_cast<unsigned char>(b[at + 1])} << 8);
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

[[noreturn]] void damaged() { throw YeltoError::usage(std::string(WAV::kDamaged)); }

constexpr std::string_view kTooLarge = "출력 음원이 WAV 형식의 크기 제한을 초과합니다.";

}  // namespace

namespace WAV {

AudioBuffer read(std::string_view bytes) {
    if (bytes.size() < 12) damaged();
    if (bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") damaged();
    const std::uint64_t riffEnd = std::uint64_t{u32(bytes, 4)} + 8;
    if (riffEnd < 20 || riffEnd > bytes.size()) damaged();

    std::uint64_t fmtAt = 0, dataStart = 0, dataEnd = 0;
    bool haveFmt = false, haveData = false;
    for (std::uint64_t p = 12; p + 8 <= riffEnd;) {
        const std::string_view id = bytes.substr(p, 4);
        const std::uint32_t size = u32(bytes, p + 4);
        const std::uint64_t bodyStart = p + 8;
        const std::uint64_t bodyEnd = bodyStart + size;
        if (bodyEnd > riffEnd) damaged();
        if (id == "fmt ") {
            if (size < 16) damaged();
            fmtAt = bodyStart;
            haveFmt = true;
        } else if (id == "data") {
            dataStart = bodyStart;
            dataEnd = bodyEnd;
            haveData = true;
        }
        p = bodyEnd + (size & 1);
    }
    if (!haveFmt || !haveData) damaged();

    std::uint16_t tag = u16(bytes, fmtAt);
    // WAVE_FORMAT_EXTENSIBLE names the real format in the first two bytes of its subformat GUID.
    // Without the extension the format is unknown, so unsupported.
    if (tag == 0xFFFE && u32(bytes, fmtAt - 4) >= 40) tag = u16(bytes, fmtAt + 24);
    const std::uint16_t channels = u16(bytes, fmtAt + 2);
    const std::uint32_t rate = u32(bytes, fmtAt + 4);
    const std::uint16_t blockAlign = u16(bytes, fmtAt + 12);
    const std::uint16_t bits = u16(bytes, fmtAt + 14);
    const bool isFloat = tag == 3 && bits == 32;
    if (!isFloat && !(tag == 1 && (bits == 16 || bits == 24))) throw YeltoError::usage(std::string(kUnsupported));
    const std::size_t width = bits / 8;
    const std::uint64_t dataSize = dataEnd - dataStart;
    if (channels < 1 || rate < 1 || blockAlign != channels * width || dataSize % blockAlign != 0) damaged();

    const std::size_t frames = dataSize / blockAlign;
    AudioBuffer buffer;
    buffer.sampleRate = static_cast<double>(rate);
    buffer.channels.resize(channels);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data()) + dataStart;
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float>& out = buffer.channels[c];
        out.resize(frames);
        const unsigned char* at = data + c * width;
        if (isFloat) {
            for (std::size_t i = 0; i < frames; ++i, at += blockAlign) {
                const std::uint32_t u = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                                        std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
                if ((u & 0x7F800000u) == 0x7F800000u) damaged();
                out[i] = std::bit_cast<float>(u);
            }
        } else if (bits == 16) {
            for (std::size_t i = 0; i < frames; ++i, at += blockAlign) {
                const std::int32_t v = static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | at[1] << 8));
                out[i] = static_cast<float>(v) / 32768.0f;
            }
        } else {
            for (std::size_t i = 0; i < frames; ++i, at += blockAlign) {
                const std::int32_t u = at[0] | at[1] << 8 | at[2] << 16;
                const std::int32_t v = (u ^ 0x800000) - 0x800000;
                out[i] = static_cast<float>(v) / 8388608.0f;
            }
        }
    }
    return buffer;
}

std::string write(const AudioBuffer& buffer, int bits) {
    const std::uint64_t channels = buffer.channels.size();
    const std::uint64_t frames = buffer.frameCount();
    const std::uint64_t blockAlign = channels * static_cast<std::uint64_t>(bits) / 8;
    const std::uint64_t dataSize = blockAlign * frames;
    const double rounded = std::round(buffer.sampleRate);
    for (const std::vector<float>& channel : buffer.channels)
        if (channel.size() != frames) throw YeltoError::usage("출력 형식을 만들 수 없습니다.");
    if ((bits != 16 && bits != 32) || channels < 1 || blockAlign > 65535 || !(rounded >= 1) ||
        rounded > 4294967295.0 || dataSize > 4294967259u || blockAlign * static_cast<std::uint64_t>(rounded) > 0xFFFFFFFFu)
        throw YeltoError::usage(std::string(kTooLarge));
    const auto rate = static_cast<std::uint32_t>(rounded);

    // Float takes the extended fmt chunk (WAVEFORMATEX, with its extension size) and a fact
    // chunk, as readers such as sox expect of any format but plain PCM; 16-bit PCM keeps the
    // plain 44-byte header.
    const bool isFloat = bits == 32;
    const std::uint32_t fmtSize = isFloat ? 18 : 16;
    const std::uint32_t headerSize = 12 + 8 + fmtSize + (isFloat ? 12 : 0) + 8;
    if (dataSize > 0xFFFFFFFFu - (headerSize - 8)) throw YeltoError::usage(std::string(kTooLarge));
    std::string out;
    out.reserve(headerSize + dataSize);
    out += "RIFF";
    put32(out, static_cast<std::uint32_t>(headerSize - 8 + dataSize));
    out += "WAVEfmt ";
    put32(out, fmtSize);
    put16(out, isFloat ? 3 : 1);
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, rate);
    put32(out, static_cast<std::uint32_t>(blockAlign * rate));
    put16(out, static_cast<std::uint16_t>(blockAlign));
    put16(out, static_cast<std::uint16_t>(bits));
    if (isFloat) {
        put16(out, 0);  // no further extension
        out += "fact";
        put32(out, 4);
        put32(out, static_cast<std::uint32_t>(frames));
    }
    out += "data";
    put32(out, static_cast<std::uint32_t>(dataSize));

    const std::size_t start = out.size();
    out.resize(start + dataSize);
    unsigned char* at = reinterpret_cast<unsigned char*>(out.data()) + start;
    for (std::size_t i = 0; i < frames; ++i) {
        for (const std::vector<float>& channel : buffer.channels) {
            const float sample = channel[i];
            if (bits == 16) {
                float s = std::round(sample * 32768.0f);
                if (s < 32767.0f) s = std::max(s, -32768.0f);
                else s = 32767.0f;
                const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(s));
                *at++ = static_cast<unsigned char>(v & 0xFF);
                *at++ = static_cast<unsigned char>(v >> 8);
            } else {
                const auto u = std::bit_cast<std::uint32_t>(sample);
                for (int b = 0; b < 4; ++b) *at++ = static_cast<unsigned char>((u >> (8 * b)) & 0xFF);
            }
        }
    }
    return out;
}

}  // namespace WAV

std::string readAudioFile(const std::filesystem::path& path) {
    try {
        // Bytes past the RIFF limit are never part of the file's audio.
        return readFileHead(path, WAV::kMaxFileBytes);
    } catch (const FileReadError&) {
        throw YeltoError::notFound("파일이 없습니다: " + path.string());
    }
}

namespace {

// Reads exactly n bytes at offset, or fewer at the end of the file.
std::string readAt(StreamedFile& file, std::uint64_t offset, std::size_t n) {
    file.seek(offset);
    std::string bytes(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const std::size_t k = file.read(bytes.data() + got, n - got);
        if (k == 0) break;
        got += k;
    }
    bytes.resize(got);
    return bytes;
}

// The bytes a WAV file's RIFF header says it has, after walking its chunk headers up to the
// format and the data chunk: a file that is no WAV, or whose chunks promise more than it holds,
// is found damaged after a few small reads instead of after reading all of it.
std::uint64_t checkedRIFFLength(const std::filesystem::path& path) {
    // A bound on the walk, far past any real file: each step costs two small reads.
    constexpr int kMaxChunks = 1'000'000;
    try {
        StreamedFile file(path);
        const std::string head = readAt(file, 0, 12);
        if (head.size() < 12 || head.substr(0, 4) != "RIFF" || head.substr(8, 4) != "WAVE") damaged();
        const std::uint64_t riffEnd = std::uint64_t{u32(head, 4)} + 8;
        if (riffEnd < 20 || riffEnd > file.size()) damaged();
        bool haveFmt = false, haveData = false;
        std::uint64_t p = 12;
        for (int chunks = 0; p + 8 <= riffEnd && !(haveFmt && haveData); ++chunks) {
            if (chunks == kMaxChunks) damaged();
            const std::string chunk = readAt(file, p, 8);
            if (chunk.size() < 8) damaged();
            const std::uint32_t size = u32(chunk, 4);
            if (p + 8 + size > riffEnd) damaged();
            if (chunk.substr(0, 4) == "fmt ") {
                if (size < 16) damaged();
                haveFmt = true;
            }
            haveData = haveData || chunk.substr(0, 4) == "data";
            p += 8 + std::uint64_t{size} + (size & 1);
        }
        if (!haveFmt || !haveData) damaged();
        return riffEnd;
    } catch (const FileReadError&) {
        throw YeltoError::notFound("파일이 없습니다: " + path.string());
    }
}

}  // namespace

AudioBuffer WAVCodec::read(const std::filesystem::path& path) const {
    const std::uint64_t riffEnd = checkedRIFFLength(path);
    try {
        return WAV::read(readFileHead(path, static_cast<std::size_t>(riffEnd)));
    } catch (const FileReadError&) {
        throw YeltoError::notFound("파일이 없습니다: " + path.string());
    }
}

void WAVCodec::write(const AudioBuffer& buffer, const std::filesystem::path& path) const {
    const std::uint64_t channels = buffer.channels.size();
    const std::uint64_t block = 4 * channels;
    if (channels < 1 || channels > 16383 || !(buffer.sampleRate <= static_cast<double>(4294967295u / block)) ||
        std::round(buffer.sampleRate) < 1 || buffer.frameCount() > 4294967259u / block)
        throw YeltoError::usage(std::string(kTooLarge));
    const std::string bytes = WAV::write(buffer, 32);
    try {
        writeUserFile(path, bytes, false);
    } catch (const YeltoError&) {
        throw YeltoError::usage("WAV 파일을 저장할 수 없습니다: " + path.string());
    }
}

AudioBuffer AudioCodec::readAs(const std::filesystem::path& path, const AudioReadFormat& format) const {
    AudioBuffer buffer = read(path);
    if (format.mono && buffer.channels.size() > 1) {
        std::vector<float>& mixed = buffer.channels[0];
        const float share = 1.0f / static_cast<float>(buffer.channels.size());
        for (std::size_t i = 0; i < mixed.size(); ++i) {
            float sum = 0;
            for (const std::vector<float>& channel : buffer.channels) sum += i < channel.size() ? channel[i] : 0.0f;
            mixed[i] = sum * share;
        }
        buffer.channels.resize(1);
    }
    if (!(format.sampleRate > 0) || format.sampleRate == buffer.sampleRate || buffer.frameCount() == 0) return buffer;
    const double step = buffer.sampleRate / format.sampleRate;
    for (std::vector<float>& channel : buffer.channels) {
        const auto count = static_cast<std::size_t>(std::floor(static_cast<double>(channel.size() - 1) / step)) + 1;
        std::vector<float> out(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double at = static_cast<double>(i) * step;
            const auto left = std::min(static_cast<std::size_t>(at), channel.size() - 1);
            const std::size_t right = std::min(left + 1, channel.size() - 1);
            const auto t = static_cast<float>(at - static_cast<double>(left));
            out[i] = channel[left] + (channel[right] - channel[left]) * t;
        }
        channel = std::move(out);
    }
    buffer.sampleRate = format.sampleRate;
    return buffer;
}

void AudioCodec::readChunks(const std::filesystem::path& path, const AudioReadFormat& format,
                            const std::function<void(const AudioBuffer&)>& sink) const {
    sink(format.sampleRate == 0 && !format.mono ? read(path) : readAs(path, format));
}

std::pair<std::filesystem::path, AudioBuffer> readAudio(const Args& args, const AudioCodec& codec) {
    const std::optional<std::string> input = args.path("input");
    if (!input || input->empty()) throw YeltoError::usage("입력 음원 경로가 필요합니다.");
    std::filesystem::path path = expandTilde(*input);
    AudioBuffer buffer = codec.read(path);
    return {std::move(path), std::move(buffer)};
}

double peak(std::span<const std::vector<float>> channels) {
    float best = 0;
    for (const auto& channel : channels)
        for (const float s : channel) best = std::max(best, std::fabs(s));
    return best;
}

double rms(std::span<const std::vector<float>> channels) {
    double sum = 0;
    std::size_t count = 0;
    for (const auto& channel : channels) {
        for (const float s : channel) sum += static_cast<double>(s) * static_cast<double>(s);
        count += channel.size();
    }
    return std::sqrt(sum / static_cast<double>(count == 0 ? 1 : count));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return (values[(n - 1) / 2] + values[n / 2]) / 2;
}

double decibels(double value) { return 20 * std::log10(std::max(value, 1e-9)); }

void writeUserFile(const std::filesystem::path& path, std::string_view bytes, bool createFolders) {
    AtomicWriteOptions options;
    options.userMode = true;
    options.createFolders = createFolders;
    writeFileAtomically(path, bytes, options);
}

}  // namespace yelto
