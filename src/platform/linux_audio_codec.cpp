#include "platform/linux_audio_codec.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "core/error.h"
#include "core/files.h"
#include "platform/av_handles.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

constexpr int kIOBufferSize = 64 * 1024;
// Demuxers of audio files and of the containers that carry audio. Playlists and concatenation
// lists, which open further files, are left out; nested opens are refused besides.
constexpr const char* kDemuxers =
    "wav,w64,aiff,caf,mp3,mov,aac,flac,ogg,matroska,avi,asf,au,amr,ac3,eac3,dts,truehd,mlp,wv,ape,"
    "tta,mpc,mpc8,voc,xwma,mpeg,mpegts,rm,gsm,flv,dsf,iff,sox,nistsphere,ircam,rso,smjpeg,wsaud,"
    "loas,latm,mxf,nut";
// Reading reserves the frames the header announces, but no more than this many a byte of file,
// so a header that lies cannot ask for memory the file could never fill.
constexpr std::uint64_t kFramesPerByte = 64;

constexpr std::string_view kCannotConvert = "부동소수 음원으로 바꿀 수 없습니다.";
constexpr std::string_view kBadFormat = "출력 형식을 만들 수 없습니다.";

struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;

// An AVIOContext over a buffer of its own; the context owns the buffer once made.
template <typename Opaque>
std::unique_ptr<AVIOContext, AV::IOFreer> makeIO(Opaque* opaque, bool writing, int (*readPacket)(void*, uint8_t*, int),
                                             int (*writePacket)(void*, uint8_t*, int),
                                             int64_t (*seek)(void*, int64_t, int)) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
    if (!buffer) throw std::bad_alloc();
    AVIOContext* io = avio_alloc_context(buffer, kIOBufferSize, writing ? 1 : 0, opaque, readPacket, writePacket, seek);
    if (!io) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    return std::unique_ptr<AVIOContext, AV::IOFreer>(io);
}

// --- reading ---------------------------------------------------------------------------------

int readSource(void* opaque, uint8_t* buffer, int size) {
    try {
        const std::size_t n = static_cast<StreamedFile*>(opaque)->read(reinterpret_cast<char*>(buffer),
                                                                      static_cast<std::size_t>(size));
        return n == 0 ? AVERROR_EOF : static_cast<int>(n);
    } catch (const FileReadError&) {
        return AVERROR(EIO);
    }
}

int64_t seekSource(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<StreamedFile*>(opaque);
    const auto size = static_cast<int64_t>(file->size());
    if (whence & AVSEEK_SIZE) return size;
    whence &= ~AVSEEK_FORCE;
    if (whence == SEEK_END) offset += size;
    else if (whence != SEEK_SET) return AVERROR(EINVAL);
    if (offset < 0) return AVERROR(EINVAL);
    try {
        file->seek(static_cast<std::uint64_t>(offset));
    } catch (const FileReadError&) {
        return AVERROR(EIO);
    }
    return offset;
}

using ChunkSink = std::function<void(const AudioBuffer&)>;

// Decoded frames appended to planar float channels at one rate and channel count, converted by
// libswresample when a frame is in another shape. With a sink, the samples of each frame are
// handed on and the channels emptied, keeping their room.
class Collector {
public:
    Collector(AudioBuffer& out, int rate, const fs::path& path, const ChunkSink* sink)
        : out_(out), rate_(rate), path_(path), sink_(sink) {}
    ~Collector() { av_channel_layout_uninit(&inLayout_); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    void add(const AVFrame& frame) {
        if (frame.nb_samples <= 0) return;
        const int channels = static_cast<int>(out_.channels.size());
        if (!resampler_ && frame.format == AV_SAMPLE_FMT_FLTP && frame.sample_rate == rate_ &&
            frame.ch_layout.nb_channels == channels) {
            const std::size_t start = out_.frameCount();
            const auto count = static_cast<std::size_t>(frame.nb_samples);
            checkLength(start + count);
            for (int c = 0; c < channels; ++c) {
                const auto* samples = reinterpret_cast<const float*>(frame.extended_data[c]);
                out_.channels[c].insert(out_.channels[c].end(), samples, samples + count);
            }
            handOn();
            return;
        }
        prepare(frame);
        convert(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
        handOn();
    }

    // What the resampler still holds.
    void finish() {
        if (resampler_) convert(nullptr, 0);
        handOn();
    }

    // Every frame collected, handed on or not.
    std::uint64_t total() const { return handed_ + out_.frameCount(); }

private:
    void checkLength(std::uint64_t frames) const {
        if (handed_ + frames > LinuxAudioCodec::maxFrames) throw YeltoError::usage("음원이 너무 깁니다: " + path_.string());
    }

    void handOn() {
        if (!sink_ || out_.frameCount() == 0) return;
        (*sink_)(out_);
        handed_ += out_.frameCount();
        for (std::vector<float>& channel : out_.channels) channel.clear();
    }

    void prepare(const AVFrame& frame) {
        AVChannelLayout layout{};
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
        else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0) throw YeltoError::usage(std::string(kCannotConvert));
        const bool same = resampler_ && frame.format == inFormat_ && frame.sample_rate == inRate_ &&
                          av_channel_layout_compare(&layout, &inLayout_) == 0;
        if (same) {
            av_channel_layout_uninit(&layout);
            return;
        }
        if (resampler_) finish();
        av_channel_layout_uninit(&inLayout_);
        inLayout_ = layout;
        inFormat_ = frame.format;
        inRate_ = frame.sample_rate;
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, static_cast<int>(out_.channels.size()));
        SwrContext* raw = nullptr;
        const int made = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLTP, rate_, &inLayout_,
                                             static_cast<AVSampleFormat>(inFormat_), inRate_, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        resampler_.reset(raw);
        // Mixing down averages (no channel is louder than the loudest input), so speech read
        // as mono never clips when it is turned into 16-bit samples.
        if (made < 0 || av_opt_set_double(raw, "rematrix_maxval", 1.0, 0) < 0 || swr_init(raw) < 0) {
            resampler_.reset();
            throw YeltoError::usage(std::string(kCannotConvert));
        }
    }

    void convert(const uint8_t** input, int count) {
        const int room = swr_get_out_samples(resampler_.get(), count);
        if (room <= 0) return;
        const std::size_t start = out_.frameCount();
        std::vector<uint8_t*> targets;
        for (std::vector<float>& channel : out_.channels) {
            channel.resize(start + static_cast<std::size_t>(room));
            targets.push_back(reinterpret_cast<uint8_t*>(channel.data() + start));
        }
        const int made = swr_convert(resampler_.get(), targets.data(), room, input, count);
        if (made < 0) throw YeltoError::usage(std::string(kCannotConvert));
        for (std::vector<float>& channel : out_.channels) channel.resize(start + static_cast<std::size_t>(made));
        checkLength(out_.frameCount());
    }

    AudioBuffer& out_;
    int rate_;
    const fs::path& path_;
    const ChunkSink* sink_;
    std::uint64_t handed_ = 0;
    Resampler resampler_;
    AVChannelLayout inLayout_{};
    int inFormat_ = -1;
    int inRate_ = 0;
};

// The whole file, or with a sink each decoded piece handed on and nothing kept.
AudioBuffer decode(const fs::path& path, const AudioReadFormat& format, const ChunkSink* sink = nullptr) {
    AV::setUp();
    const auto cannotOpen = [&] { return YeltoError::notFound("음원을 열 수 없습니다: " + path.string()); };
    const auto readFailed = [&](int code) {
        return YeltoError::failed("음원을 읽지 못했습니다: " + path.string() + " (" + AV::errorText(code) + ")");
    };

    std::optional<StreamedFile> file;
    try {
        file.emplace(path);
    } catch (const FileReadError&) {
        throw cannotOpen();
    }
    const auto io = makeIO(&*file, false, readSource, nullptr, seekSource);

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw std::bad_alloc();
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kDemuxers, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = avformat_open_input(&raw, "", nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) throw cannotOpen();
    const std::unique_ptr<AVFormatContext, AV::InputCloser> container(raw);
    if (avformat_find_stream_info(container.get(), nullptr) < 0) throw cannotOpen();

    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(container.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) throw cannotOpen();
    for (unsigned i = 0; i < container->nb_streams; ++i)
        if (static_cast<int>(i) != index) container->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = container->streams[index];

    const std::unique_ptr<AVCodecContext, AV::CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec) throw std::bad_alloc();
    if (avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) throw cannotOpen();
    codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) throw cannotOpen();
    const int fileRate = codec->sample_rate;
    const int fileChannels = codec->ch_layout.nb_channels;
    if (fileRate <= 0 || fileChannels <= 0) throw cannotOpen();

    int rate = fileRate;
    if (format.sampleRate != 0) {
        if (!(format.sampleRate >= 1 && format.sampleRate <= INT_MAX)) throw YeltoError::usage(std::string(kBadFormat));
        rate = static_cast<int>(std::lround(format.sampleRate));
    }
    AudioBuffer out;
    out.sampleRate = rate;
    out.channels.resize(format.mono ? 1 : static_cast<std::size_t>(fileChannels));

    // Room for the announced length, so a long file is read without regrowing its channels;
    // pages never written cost no memory.
    double seconds = 0;
    if (stream->duration > 0) seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (container->duration > 0) seconds = static_cast<double>(container->duration) / AV_TIME_BASE;
    const double announced = seconds * rate + rate;
    const double bound = static_cast<double>(std::min<std::uint64_t>(
        LinuxAudioCodec::maxFrames, (file->size() + kIOBufferSize) * kFramesPerByte));
    if (announced > 0 && !sink) {
        const auto reserve = static_cast<std::size_t>(std::min(announced, bound));
        try {
            for (std::vector<float>& channel : out.channels) channel.reserve(reserve);
        } catch (const std::bad_alloc&) {
            for (std::vector<float>& channel : out.channels) channel.shrink_to_fit();
        }
    }

    Collector collector(out, rate, path, sink);
    const std::unique_ptr<AVPacket, AV::PacketFreer> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, AV::FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) throw std::bad_alloc();
    // Damaged packets are skipped, as players do; other failures end the read.
    const auto drain = [&] {
        for (;;) {
            const int got = avcodec_receive_frame(codec.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            if (got == AVERROR_INVALIDDATA) continue;
            if (got < 0) throw readFailed(got);
            collector.add(*frame);
            av_frame_unref(frame.get());
        }
    };
    const auto send = [&](const AVPacket* input) {
        const int sent = avcodec_send_packet(codec.get(), input);
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR_EOF) throw readFailed(sent);
        drain();
    };
    for (;;) {
        const int got = av_read_frame(container.get(), packet.get());
        if (got == AVERROR_EOF) break;
        if (got < 0) throw readFailed(got);
        if (packet->stream_index == index) {
            try {
                send(packet.get());
            } catch (...) {
                av_packet_unref(packet.get());
                throw;
            }
        }
        av_packet_unref(packet.get());
    }
    send(nullptr);
    collector.finish();
    if (collector.total() == 0) throw YeltoError::usage("빈 음원입니다: " + path.string());
    return out;
}

// --- writing ---------------------------------------------------------------------------------

struct OutputFormat {
    const char* muxer;
    AVCodecID codec;
    AVSampleFormat sampleFormat;
    std::int64_t bitRate;
};

std::optional<OutputFormat> outputFormat(std::string_view extension) {
    if (extension == "m4a") return OutputFormat{"ipod", AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP, 192000};
    if (extension == "mp4") return OutputFormat{"mp4", AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP, 192000};
    if (extension == "aac") return OutputFormat{"adts", AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP, 192000};
    if (extension == "caf") return OutputFormat{"caf", AV_CODEC_ID_PCM_F32LE, AV_SAMPLE_FMT_FLT, 0};
    if (extension == "aif" || extension == "aiff")
        return OutputFormat{"aiff", AV_CODEC_ID_PCM_F32BE, AV_SAMPLE_FMT_FLT, 0};
    return std::nullopt;
}

// Thrown inside the atomic write when encoding fails; the old file stays.
struct CannotSave {};

void encode(int fd, const AudioBuffer& buffer, const OutputFormat& format, int rate, int channels) {
    const AVCodec* encoder = avcodec_find_encoder(format.codec);
    if (!encoder) throw CannotSave{};
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, format.muxer, nullptr) < 0 || !raw) throw CannotSave{};
    const std::unique_ptr<AVFormatContext, AV::OutputFreer> container(raw);
    AVStream* stream = avformat_new_stream(container.get(), nullptr);
    const std::unique_ptr<AVCodecContext, AV::CodecFreer> codec(avcodec_alloc_context3(encoder));
    if (!stream || !codec) throw std::bad_alloc();
    codec->sample_rate = rate;
    codec->sample_fmt = format.sampleFormat;
    av_channel_layout_default(&codec->ch_layout, channels);
    codec->time_base = AVRational{1, rate};
    if (format.bitRate) codec->bit_rate = format.bitRate;
    if (container->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec.get(), encoder, nullptr) < 0) throw CannotSave{};
    if (avcodec_parameters_from_context(stream->codecpar, codec.get()) < 0) throw CannotSave{};
    stream->time_base = codec->time_base;

    int sinkFd = fd;
    const auto io = makeIO(&sinkFd, true, nullptr, AV::writeToDescriptor, AV::seekDescriptor);
    container->pb = io.get();
    container->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_write_header(container.get(), nullptr) < 0) throw CannotSave{};

    const std::unique_ptr<AVPacket, AV::PacketFreer> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, AV::FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) throw std::bad_alloc();
    const int chunk = codec->frame_size > 0 ? codec->frame_size : 4096;
    frame->nb_samples = chunk;
    frame->format = format.sampleFormat;
    frame->sample_rate = rate;
    if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::bad_alloc();

    const auto drain = [&] {
        for (;;) {
            const int got = avcodec_receive_packet(codec.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            if (got < 0) throw CannotSave{};
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            if (av_write_frame(container.get(), packet.get()) < 0) throw CannotSave{};
        }
    };
    const std::size_t frames = buffer.frameCount();
    const bool planar = av_sample_fmt_is_planar(format.sampleFormat) != 0;
    for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(chunk)) {
        const std::size_t count = std::min(frames - at, static_cast<std::size_t>(chunk));
        if (av_frame_make_writable(frame.get()) < 0) throw std::bad_alloc();
        frame->nb_samples = static_cast<int>(count);
        if (planar) {
            for (int c = 0; c < channels; ++c)
                std::memcpy(frame->extended_data[c], buffer.channels[c].data() + at, count * sizeof(float));
        } else {
            auto* interleaved = reinterpret_cast<float*>(frame->data[0]);
            for (std::size_t i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c) interleaved[i * channels + c] = buffer.channels[c][at + i];
        }
        frame->pts = static_cast<int64_t>(at);
        if (avcodec_send_frame(codec.get(), frame.get()) < 0) throw CannotSave{};
        drain();
    }
    if (avcodec_send_frame(codec.get(), nullptr) < 0) throw CannotSave{};
    drain();
    if (av_write_trailer(container.get()) < 0) throw CannotSave{};
    avio_flush(io.get());
    if (io->error < 0) throw CannotSave{};
}

}  // namespace

AudioBuffer LinuxAudioCodec::read(const fs::path& path) const { return decode(path, {}); }

AudioBuffer LinuxAudioCodec::readAs(const fs::path& path, const AudioReadFormat& format) const {
    return decode(path, format);
}

void LinuxAudioCodec::readChunks(const fs::path& path, const AudioReadFormat& format, const ChunkSink& sink) const {
    decode(path, format, &sink);
}

std::vector<std::string> LinuxAudioCodec::writableExtensions() const {
    return {".wav", "", ".m4a", ".mp4", ".aac", ".caf", ".aif", ".aiff"};
}

std::string LinuxAudioCodec::unwritable(std::string_view extension) const {
    return "저장할 수 없는 형식입니다: " + std::string(extension) + " (wav·m4a·caf·aiff 가능)";
}

void LinuxAudioCodec::write(const AudioBuffer& buffer, const fs::path& path) const {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });

    const std::size_t frames = buffer.frameCount();
    for (const std::vector<float>& channel : buffer.channels)
        if (channel.size() != frames) throw YeltoError::usage(std::string(kBadFormat));
    if (extension.empty() || extension == "wav") return WAVCodec().write(buffer, path);

    const std::optional<OutputFormat> format = outputFormat(extension);
    if (!format) throw YeltoError::usage(unwritable("." + extension));
    const double rounded = std::round(buffer.sampleRate);
    if (!(rounded >= 1 && rounded <= INT_MAX) || buffer.channels.size() > 1024)
        throw YeltoError::usage(std::string(kBadFormat));
    if (frames > maxFrames) throw YeltoError::usage("음원이 너무 깁니다: " + path.string());
    AV::setUp();

    const int channels = std::max(static_cast<int>(buffer.channels.size()), 1);
    AtomicWriteOptions options;
    options.userMode = true;
    options.createFolders = false;
    try {
        writeFileAtomically(
            path, [&](int fd) { encode(fd, buffer, *format, static_cast<int>(rounded), channels); }, options);
    } catch (const CannotSave&) {
        throw YeltoError::usage("음원을 저장할 수 없습니다: " + path.string());
    } catch (const YeltoError&) {
        throw YeltoError::usage("음원을 저장할 수 없습니다: " + path.string());
    }
}

}  // namespace yelto
