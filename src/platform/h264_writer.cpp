#include "platform/h264_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "core/error.h"
#include "core/parallel.h"
#include "platform/av_handles.h"

namespace yelto {
namespace {

constexpr int kIOBufferSize = 1 << 16;
constexpr AVRational kTimeBase{1, 90000};

[[noreturn]] void cannotWrite(const std::string& reason) {
    throw YeltoError::failed("영상을 쓰지 못했습니다: " + reason);
}

int even(int side) { return side + (side & 1); }

}  // namespace

struct H264MovieWriter::State {
    int fd = -1;
    int width = 0;
    int height = 0;
    std::unique_ptr<AVFormatContext, AV::OutputFreer> container;
    std::unique_ptr<AVCodecContext, AV::CodecFreer> codec;
    std::unique_ptr<AVIOContext, AV::IOFreer> io;
    std::unique_ptr<AVFrame, AV::FrameFreer> frame;
    std::unique_ptr<AVPacket, AV::PacketFreer> packet;
    std::unique_ptr<SwsContext, AV::SwsFreer> converter;
    std::vector<std::uint8_t> padded;  // an odd-sided frame grown to even sides
    AVStream* stream = nullptr;
    std::int64_t lastPts = 0;
    // Each packet's duration, in the codec's time base: the nominal frame time, else the last gap
    // between frames. Without it the movie's edit list ends at the last frame's start and drops it.
    std::int64_t frameDuration = 0;
    std::int64_t lastGap = 1;
    bool any = false;
    bool finished = false;

    void drain() {
        for (;;) {
            const int got = avcodec_receive_packet(codec.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            if (got < 0) cannotWrite(AV::errorText(got));
            packet->stream_index = stream->index;
            packet->duration = frameDuration > 0 ? frameDuration : lastGap;
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            const int written = av_interleaved_write_frame(container.get(), packet.get());
            if (written < 0) cannotWrite(AV::errorText(written));
        }
    }

    // The picture converted into the frame. An odd side is first grown by repeating its last
    // row or column, so the converter only ever sees even sides.
    void fill(const std::uint8_t* bgra) {
        if (av_frame_make_writable(frame.get()) < 0) throw std::bad_alloc();
        const int codedWidth = even(width), codedHeight = even(height);
        const std::uint8_t* source = bgra;
        if (codedWidth != width || codedHeight != height) {
            const std::size_t row = static_cast<std::size_t>(width) * 4, codedRow = static_cast<std::size_t>(codedWidth) * 4;
            padded.resize(codedRow * static_cast<std::size_t>(codedHeight));
            for (int y = 0; y < codedHeight; ++y) {
                std::uint8_t* to = padded.data() + codedRow * static_cast<std::size_t>(y);
                std::memcpy(to, bgra + row * static_cast<std::size_t>(std::min(y, height - 1)), row);
                if (codedWidth != width) std::memcpy(to + row, to + row - 4, 4);
            }
            source = padded.data();
        }
        const std::uint8_t* planes[4] = {source, nullptr, nullptr, nullptr};
        const int strides[4] = {codedWidth * 4, 0, 0, 0};
        if (sws_scale(converter.get(), planes, strides, 0, codedHeight, frame->data, frame->linesize) != codedHeight)
            cannotWrite("프레임을 바꿀 수 없습니다");
    }
};

H264MovieWriter::H264MovieWriter(int fd, const Settings& settings) : state_(std::make_unique<State>()) {
    State& s = *state_;
    AV::setUp();
    s.fd = fd;
    s.width = settings.width;
    s.height = settings.height;
    if (s.width <= 0 || s.height <= 0) cannotWrite("영상 크기가 없습니다");

    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) cannotWrite("H.264 인코더(libx264)가 없습니다");
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mov", nullptr) < 0 || !raw) cannotWrite("QuickTime 형식을 쓸 수 없습니다");
    s.container.reset(raw);
    s.stream = avformat_new_stream(raw, nullptr);
    s.codec.reset(avcodec_alloc_context3(encoder));
    s.frame.reset(av_frame_alloc());
    s.packet.reset(av_packet_alloc());
    if (!s.stream || !s.codec || !s.frame || !s.packet) throw std::bad_alloc();

    AVCodecContext* codec = s.codec.get();
    codec->width = even(s.width);
    codec->height = even(s.height);
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = kTimeBase;
    codec->sample_aspect_ratio = AVRational{1, 1};
    if (settings.frameRate > 0 && std::isfinite(settings.frameRate)) {
        codec->framerate = av_d2q(settings.frameRate, 100000);
        s.frameDuration = std::max<std::int64_t>(1, std::llround(kTimeBase.den / settings.frameRate));
    }
    if (raw->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", settings.preset.c_str(), 0);
    const int opened = avcodec_open2(codec, encoder, &options);
    av_dict_free(&options);
    if (opened < 0) cannotWrite(AV::errorText(opened));
    if (avcodec_parameters_from_context(s.stream->codecpar, codec) < 0) throw std::bad_alloc();
    s.stream->time_base = kTimeBase;
    s.stream->sample_aspect_ratio = codec->sample_aspect_ratio;
    if (settings.displayMatrix.size() == 9) {
        std::uint8_t* side = av_stream_new_side_data(s.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t));
        if (!side) throw std::bad_alloc();
        std::memcpy(side, settings.displayMatrix.data(), 9 * sizeof(std::int32_t));
    }

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
    if (!buffer) throw std::bad_alloc();
    s.io.reset(avio_alloc_context(buffer, kIOBufferSize, 1, &s.fd, nullptr, AV::writeToDescriptor, AV::seekDescriptor));
    if (!s.io) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    raw->pb = s.io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int header = avformat_write_header(raw, nullptr);
    if (header < 0) cannotWrite(AV::errorText(header));

    s.frame->format = AV_PIX_FMT_YUV420P;
    s.frame->width = codec->width;
    s.frame->height = codec->height;
    if (av_frame_get_buffer(s.frame.get(), 0) < 0) throw std::bad_alloc();

    // swscale's slice threads share the conversion, which otherwise costs as much as a
    // quarter of the encoder's time on 1080p.
    SwsContext* converter = sws_alloc_context();
    if (!converter) throw std::bad_alloc();
    s.converter.reset(converter);
    av_opt_set_int(converter, "srcw", codec->width, 0);
    av_opt_set_int(converter, "srch", codec->height, 0);
    av_opt_set_int(converter, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(converter, "dstw", codec->width, 0);
    av_opt_set_int(converter, "dsth", codec->height, 0);
    av_opt_set_int(converter, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(converter, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(converter, "threads", static_cast<int>(std::min<std::size_t>(usableCores(), 8)), 0);
    if (sws_init_context(converter, nullptr, nullptr) < 0) cannotWrite("프레임을 바꿀 수 없습니다");
}

H264MovieWriter::~H264MovieWriter() = default;

void H264MovieWriter::write(const std::uint8_t* bgra, int width, int height, double seconds) {
    State& s = *state_;
    if (s.finished) cannotWrite("이미 닫힌 영상입니다");
    if (width != s.width || height != s.height) cannotWrite("프레임 크기가 바뀌었습니다");
    s.fill(bgra);
    // Times come from the file being read: bounded (to ±31 years), the ticks and their gaps fit.
    std::int64_t pts =
        std::isfinite(seconds) ? std::llround(std::clamp(seconds, -1e9, 1e9) * kTimeBase.den) : s.lastPts + 1;
    if (s.any && pts <= s.lastPts) pts = s.lastPts + 1;
    if (s.any) s.lastGap = pts - s.lastPts;
    s.lastPts = pts;
    s.any = true;
    s.frame->pts = pts;
    const int sent = avcodec_send_frame(s.codec.get(), s.frame.get());
    if (sent < 0) cannotWrite(AV::errorText(sent));
    s.drain();
}

void H264MovieWriter::finish() {
    State& s = *state_;
    if (s.finished) return;
    s.finished = true;
    const int sent = avcodec_send_frame(s.codec.get(), nullptr);
    if (sent < 0) cannotWrite(AV::errorText(sent));
    s.drain();
    const int trailer = av_write_trailer(s.container.get());
    if (trailer < 0) cannotWrite(AV::errorText(trailer));
    avio_flush(s.io.get());
    if (s.io->error < 0) cannotWrite(AV::errorText(s.io->error));
}

}  // namespace yelto
