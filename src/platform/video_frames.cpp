#include "platform/video_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include "core/error.h"
#include "core/files.h"
#include "core/parallel.h"
#include "platform/av_handles.h"

namespace yelto {
namespace {

// Movie containers and the audio ones a recording may come in; no playlist, list or network
// demuxer (hls, concat, rtsp, …), which would open further names.
constexpr std::string_view kAllowedFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mp3,wav,w64,flac,ogg,aac,aiff,caf";

// Without a keyframe index, requests further ahead than this seek instead of decoding onward.
constexpr double kForwardWithoutIndex = 3.0;
// Bytes past a converted picture that swscale may store into.
constexpr std::size_t kConvertSlack = 256;


using FramePtr = std::unique_ptr<AVFrame, AV::FrameFreer>;

FramePtr newFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) throw YeltoError::failed("메모리가 부족합니다.");
    return f;
}

// Opens the container through the whitelists: url is "file:" + an absolute path, or empty with
// pb preset for bytes in memory. Returns null when nothing allowed reads it.
std::unique_ptr<AVFormatContext, AV::InputCloser> openContainer(const std::string& url, AVIOContext* pb) {
    AV::setUp();
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return nullptr;
    if (pb) {
        raw->pb = pb;
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", std::string(kAllowedFormats).c_str(), 0);
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return nullptr;  // raw is freed by a failed open
    std::unique_ptr<AVFormatContext, AV::InputCloser> context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0) return nullptr;
    return context;
}

// Clockwise degrees from a display matrix of nine values, to the nearest quarter turn.
int displayRotation(const std::int32_t* matrix) {
    const double counterClockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterClockwise)) return 0;
    long quarter = std::lround(-counterClockwise / 90.0) % 4;
    if (quarter < 0) quarter += 4;
    return static_cast<int>(quarter * 90);
}

double seconds(std::int64_t ts, AVRational base) {
    return static_cast<double>(ts) * av_q2d(base);
}

VideoInfo describe(const AVFormatContext* context, const AVStream* video) {
    VideoInfo info;
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        info.duration = static_cast<double>(context->duration) / AV_TIME_BASE;
    if (video) {
        info.hasVideo = true;
        info.width = video->codecpar->width;
        info.height = video->codecpar->height;
        if (video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0) info.frameRate = av_q2d(video->avg_frame_rate);
        size_t size = 0;
        const std::uint8_t* matrix = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (matrix && size >= 9 * sizeof(std::int32_t)) {
            info.displayMatrix.resize(9);
            std::memcpy(info.displayMatrix.data(), matrix, 9 * sizeof(std::int32_t));
            info.rotation = displayRotation(info.displayMatrix.data());
        }
        if (info.duration <= 0 && video->duration != AV_NOPTS_VALUE && video->duration > 0)
            info.duration = seconds(video->duration, video->time_base);
    }
    return info;
}

// The first video stream that is not a cover picture, or -1.
int videoStream(const AVFormatContext* context) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* s = context->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

bool tooLarge(std::int64_t width, std::int64_t height) {
    return width * height > VideoDecoder::maxFramePixels;
}

// The picture turned clockwise by a quarter turn count.
Picture rotated(Picture source, int degrees) {
    if (degrees == 0) return source;
    const int w = source.width;
    const int h = source.height;
    const int c = source.channels;
    Picture out;
    out.channels = c;
    out.width = degrees == 180 ? w : h;
    out.height = degrees == 180 ? h : w;
    out.pixels.resize(source.pixels.size());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = source.pixels.data() + static_cast<std::size_t>(y) * w * c;
        for (int x = 0; x < w; ++x) {
            int nx = 0;
            int ny = 0;
            if (degrees == 90) {
                nx = h - 1 - y;
                ny = x;
            } else if (degrees == 180) {
                nx = w - 1 - x;
                ny = h - 1 - y;
            } else {
                nx = y;
                ny = w - 1 - x;
            }
            std::memcpy(out.pixels.data() + (static_cast<std::size_t>(ny) * out.width + nx) * c, row + x * c,
                        static_cast<std::size_t>(c));
        }
    }
    return out;
}

}  // namespace

struct VideoDecoder::State {
    std::string given;
    std::unique_ptr<AVFormatContext, AV::InputCloser> format;
    std::unique_ptr<AVCodecContext, AV::CodecFreer> codec;
    std::unique_ptr<AVPacket, AV::PacketFreer> packet;
    std::unique_ptr<SwsContext, AV::SwsFreer> scaler;
    std::vector<std::uint8_t> scratch;  // padded rows for conversions of other widths
    AVStream* stream = nullptr;
    int streamIndex = -1;
    VideoInfo info;
    double origin = 0;  // the stream's first presentation time, seconds
    bool drained = false;  // the decoder returned its last frame since the last seek
    bool demuxed = false;  // every packet has been sent
    // The last two frames decoded since the last seek, oldest first.
    FramePtr before;
    FramePtr held;

    double timeOf(const AVFrame* frame) const {
        std::int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = frame->pts;
        if (ts == AV_NOPTS_VALUE) return 0;
        return seconds(ts, stream->time_base) - origin;
    }

    // The next decoded frame, or null at the end or on a broken stream.
    FramePtr decode() {
        FramePtr frame = newFrame();
        while (!drained) {
            const int got = avcodec_receive_frame(codec.get(), frame.get());
            if (got == 0) return frame;
            if (got != AVERROR(EAGAIN)) {
                drained = true;
                break;
            }
            if (demuxed) {
                drained = true;
                break;
            }
            int read = 0;
            while ((read = av_read_frame(format.get(), packet.get())) >= 0 && packet->stream_index != streamIndex)
                av_packet_unref(packet.get());
            if (read < 0) {
                demuxed = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            const int sent = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            // A damaged packet is passed over; the decoder resynchronises on the next keyframe.
            (void)sent;
        }
        return nullptr;
    }

    void seek(double time) {
        const std::int64_t ts =
            static_cast<std::int64_t>(std::floor((time + origin) / av_q2d(stream->time_base)));
        if (av_seek_frame(format.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(format.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        avcodec_flush_buffers(codec.get());
        drained = false;
        demuxed = false;
        before.reset();
        held.reset();
    }

    // Whether reaching the time from the held frame means decoding across a keyframe.
    bool keyframeBetween(double heldTime, double time) const {
        const std::int64_t ts =
            static_cast<std::int64_t>(std::floor((time + origin) / av_q2d(stream->time_base)));
        const int index = av_index_search_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
        if (index < 0) return time - heldTime > kForwardWithoutIndex;
        const AVIndexEntry* entry = avformat_index_get_entry(stream, index);
        if (!entry) return time - heldTime > kForwardWithoutIndex;
        return seconds(entry->timestamp, stream->time_base) - origin > heldTime;
    }

    // The frame converted by swscale into out, rows of stride bytes without padding; false when
    // the frame is refused or cannot be converted. swscale's vector code stores whole blocks and
    // so may write up to a block past the last row: the buffer holds slack during the conversion.
    bool convert(const AVFrame* frame, AVPixelFormat to, int width, int height, std::vector<std::uint8_t>& out,
                 int stride) {
        if (frame->width <= 0 || frame->height <= 0 || tooLarge(frame->width, frame->height)) return false;
        const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
        if (stride % 64 == 0 && width % 16 == 0) {
            out.resize(size + static_cast<std::size_t>(stride) + kConvertSlack);
            const bool converted = convertInto(frame, to, width, height, out.data(), stride);
            out.resize(size);
            return converted;
        }
        // Other widths go through rows of an aligned, padded length: converted straight into
        // packed rows, the last pixels of a row that is not a multiple of 16 wide come out wrong.
        const int aligned = (stride + 64 + 63) / 64 * 64;
        scratch.resize(static_cast<std::size_t>(aligned) * static_cast<std::size_t>(height + 1) + kConvertSlack);
        if (!convertInto(frame, to, width, height, scratch.data(), aligned)) return false;
        out.resize(size);
        for (int y = 0; y < height; ++y)
            std::memcpy(out.data() + static_cast<std::size_t>(y) * stride, scratch.data() + static_cast<std::size_t>(y) * aligned,
                        static_cast<std::size_t>(stride));
        return true;
    }

    bool convertInto(const AVFrame* frame, AVPixelFormat to, int width, int height, std::uint8_t* out, int stride) {
        scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), width, height, to,
                                          SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler) return false;
        std::uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        return sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) == height;
    }
};

VideoDecoder::VideoDecoder(std::string_view path) : state_(std::make_unique<State>()) {
    state_->given = std::string(path);
    const std::filesystem::path expanded = expandTilde(path);
    // The file is checked under the safe reader's rules (regular, not below /proc, /sys, /dev)
    // before the demuxer opens it by name.
    try {
        StreamedFile check(expanded);
    } catch (const FileReadError& e) {
        if (e.reason() == FileReadError::Reason::NotFound) throw YeltoError::notFound("파일이 없습니다: " + state_->given);
        throw YeltoError::failed("영상 파일을 열 수 없습니다: " + state_->given);
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(expanded, error);
    state_->format = openContainer("file:" + (error ? expanded : absolute).string(), nullptr);
    if (!state_->format) throw YeltoError::failed("영상 파일을 열 수 없습니다: " + state_->given);
    state_->streamIndex = videoStream(state_->format.get());
    state_->stream = state_->streamIndex >= 0 ? state_->format->streams[state_->streamIndex] : nullptr;
    state_->info = describe(state_->format.get(), state_->stream);
    if (!state_->stream) return;
    if (tooLarge(state_->info.width, state_->info.height))
        throw YeltoError::failed("영상 프레임이 너무 큽니다: " + state_->given);
    if (state_->stream->start_time != AV_NOPTS_VALUE)
        state_->origin = seconds(state_->stream->start_time, state_->stream->time_base);
    const AVCodec* decoder = avcodec_find_decoder(state_->stream->codecpar->codec_id);
    AVCodecContext* codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    state_->codec.reset(codec);
    state_->packet.reset(av_packet_alloc());
    if (!codec || !state_->packet || avcodec_parameters_to_context(codec, state_->stream->codecpar) < 0)
        throw YeltoError::failed("영상 파일을 열 수 없습니다: " + state_->given);
    codec->thread_count = static_cast<int>(std::min<std::size_t>(usableCores(), 8));
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "max_pixels", maxFramePixels, 0);
    const int opened = avcodec_open2(codec, decoder, &options);
    av_dict_free(&options);
    if (opened < 0) throw YeltoError::failed("영상 파일을 열 수 없습니다: " + state_->given);
}

VideoDecoder::~VideoDecoder() = default;

const VideoInfo& VideoDecoder::info() const { return state_->info; }

std::optional<Picture> VideoDecoder::frameAt(double time, const FrameRequest& request) {
    State& s = *state_;
    if (!s.stream || !std::isfinite(time)) return std::nullopt;
    const double low = time - std::max(0.0, request.toleranceBefore);
    const double high = time + std::max(0.0, request.toleranceAfter);
    bool fresh = !s.held;
    if (s.held) {
        const double heldTime = s.timeOf(s.held.get());
        const bool behind = s.before ? time < s.timeOf(s.before.get()) : time < heldTime && heldTime > high;
        if (behind || (heldTime <= time && s.keyframeBetween(heldTime, time))) {
            s.seek(time);
            fresh = true;
        }
    } else if (s.drained || (time > 0 && s.keyframeBetween(0, time))) {
        s.seek(time);
    }
    // Decoding runs to the frame on screen at the time (the last one not after it), except that
    // the first frame after a seek is taken when it falls in the tolerance window: that keyframe
    // is what the window is for.
    while (!s.held || s.timeOf(s.held.get()) <= time) {
        FramePtr next = s.decode();
        if (!next) break;
        s.before = std::move(s.held);
        s.held = std::move(next);
        if (fresh) {
            fresh = false;
            const double first = s.timeOf(s.held.get());
            if (first >= low && first <= high) break;
        }
    }
    // Past the time, the frame before is the one on screen; the later one stands in only when it
    // is inside the window and that one is not.
    const AVFrame* chosen = s.held.get();
    if (s.held && s.before && s.timeOf(s.held.get()) > time &&
        (s.timeOf(s.held.get()) > high || s.timeOf(s.before.get()) >= low)) {
        chosen = s.before.get();
    }
    if (!chosen) return std::nullopt;
    const int width = chosen->width;
    const int height = chosen->height;
    if (width <= 0 || height <= 0 || tooLarge(width, height)) return std::nullopt;
    int outWidth = width;
    int outHeight = height;
    if (request.maxSide > 0 && std::max(width, height) > request.maxSide) {
        const double scale = static_cast<double>(request.maxSide) / std::max(width, height);
        outWidth = std::max(1, static_cast<int>(scale * width));
        outHeight = std::max(1, static_cast<int>(scale * height));
    }
    Picture picture;
    picture.width = outWidth;
    picture.height = outHeight;
    picture.channels = 3;
    if (!s.convert(chosen, AV_PIX_FMT_RGB24, outWidth, outHeight, picture.pixels, outWidth * 3)) return std::nullopt;
    return request.upright ? rotated(std::move(picture), s.info.rotation) : picture;
}

std::optional<BGRAFrame> VideoDecoder::next() {
    State& s = *state_;
    if (!s.stream) return std::nullopt;
    FramePtr frame = s.decode();
    if (!frame) return std::nullopt;
    if (frame->width <= 0 || frame->height <= 0 || tooLarge(frame->width, frame->height))
        throw YeltoError::failed("영상 프레임이 너무 큽니다: " + s.given);
    BGRAFrame out;
    out.time = s.timeOf(frame.get());
    out.width = frame->width;
    out.height = frame->height;
    if (!s.convert(frame.get(), AV_PIX_FMT_BGRA, out.width, out.height, out.pixels, out.width * 4))
        throw YeltoError::failed("영상 파일을 열 수 없습니다: " + s.given);
    return out;
}

void VideoDecoder::rewind() {
    if (state_->stream) state_->seek(0);
}

namespace VideoProbe {

std::string_view allowedFormats() { return kAllowedFormats; }

std::optional<VideoInfo> probeData(std::string_view bytes) {
    struct Cursor {
        std::string_view bytes;
        std::int64_t at = 0;
    } cursor{bytes, 0};
    constexpr int kBuffer = 4096;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (!buffer) return std::nullopt;
    const auto read = [](void* opaque, std::uint8_t* out, int size) -> int {
        auto* c = static_cast<Cursor*>(opaque);
        const std::int64_t left = static_cast<std::int64_t>(c->bytes.size()) - c->at;
        if (left <= 0) return AVERROR_EOF;
        const int n = static_cast<int>(std::min<std::int64_t>(left, size));
        std::memcpy(out, c->bytes.data() + c->at, static_cast<std::size_t>(n));
        c->at += n;
        return n;
    };
    const auto seek = [](void* opaque, std::int64_t offset, int whence) -> std::int64_t {
        auto* c = static_cast<Cursor*>(opaque);
        const auto size = static_cast<std::int64_t>(c->bytes.size());
        if (whence & AVSEEK_SIZE) return size;
        std::int64_t to = offset;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: break;
            case SEEK_CUR: to = c->at + offset; break;
            case SEEK_END: to = size + offset; break;
            default: return -1;
        }
        if (to < 0 || to > size) return -1;
        c->at = to;
        return to;
    };
    std::unique_ptr<AVIOContext, AV::IOFreer> io(avio_alloc_context(buffer, kBuffer, 0, &cursor, read, nullptr, seek));
    if (!io) {
        av_free(buffer);
        return std::nullopt;
    }
    auto format = openContainer("", io.get());
    if (!format) return std::nullopt;
    const int index = videoStream(format.get());
    VideoInfo info = describe(format.get(), index >= 0 ? format->streams[index] : nullptr);
    format.reset();
    return info;
}

}  // namespace VideoProbe

}  // namespace yelto
