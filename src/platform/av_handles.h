#pragma once

// Owning handles for FFmpeg's objects, and AVIO callbacks over a file descriptor, shared by the
// audio codec, the video decoder and the movie writer.

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace yelto::AV {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputFreer {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
// The context owns its buffer once made.
struct IOFreer {
    void operator()(AVIOContext* c) const {
        if (!c) return;
        av_freep(&c->buffer);
        avio_context_free(&c);
    }
};

// Quiets FFmpeg's log and caps any one of its allocations at kMaxAllocation, once per process:
// a container field that claims gigabytes (a metadata chunk, a packet) fails the read instead
// of being reserved. Called before FFmpeg is used.
constexpr std::size_t kMaxAllocation = std::size_t{256} << 20;
void setUp();

std::string errorText(int code);

// AVIO write and seek callbacks whose opaque pointer is an int file descriptor; short writes
// and EINTR are retried.
int writeToDescriptor(void* opaque, uint8_t* buffer, int size);
int64_t seekDescriptor(void* opaque, int64_t offset, int whence);

}  // namespace yelto::AV
