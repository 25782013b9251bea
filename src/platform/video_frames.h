#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/picture.h"

namespace yelto {

// What a movie or audio file holds, as its container declares it.
struct VideoInfo {
    bool hasVideo = false;
    double duration = 0;  // seconds; 0 when the container declares none
    int width = 0;        // the video track's stored (unrotated) size in pixels
    int height = 0;
    int rotation = 0;  // clockwise degrees to turn the stored picture upright: 0, 90, 180 or 270
    double frameRate = 0;  // the video track's average frames a second, 0 when unknown
    std::vector<std::int32_t> displayMatrix;  // the track's nine display-matrix values, or empty
};

// One decoded frame as stored: unrotated, at the track's own size, 4 bytes a pixel in the order
// blue, green, red, alpha (alpha 255), rows top to bottom without padding.
struct BGRAFrame {
    double time = 0;  // presentation time in seconds
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Frame requests at a time.
struct FrameRequest {
    // A frame whose presentation time lies in [t - before, t + after] may stand for t; with both
    // 0 the answer is the frame on screen at t.
    double toleranceBefore = 0;
    double toleranceAfter = 0;
    bool upright = true;  // apply the track's display rotation
    int maxSide = 0;      // fit within maxSide x maxSide (aspect kept), 0 for the stored size
};

// Frames of one file through libavformat and libavcodec. Only local files open: the path goes to
// the demuxer as "file:" + its absolute form, no other protocol is allowed and only movie and
// audio containers are probed, so a playlist or a concatenation list names nothing further.
// Frames over maxFramePixels are refused. Not thread-safe; one decoder per thread.
class VideoDecoder {
public:
    static constexpr std::int64_t maxFramePixels = 40'000'000;

    // Opens the file ("~" expanded). Throws YeltoError::notFound "파일이 없습니다: PATH" when
    // nothing is there, YeltoError::failed "영상 파일을 열 수 없습니다: PATH" for a file no allowed
    // container reads, and "영상 프레임이 너무 큽니다: PATH" for a video track over
    // maxFramePixels; PATH as given.
    explicit VideoDecoder(std::string_view path);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const VideoInfo& info() const;

    // The frame standing for the time as RGB, none when no frame can be produced (no video, a
    // damaged stream, a frame over maxFramePixels). Requests at rising times decode onward
    // without seeking back when no keyframe lies between.
    std::optional<Picture> frameAt(double seconds, const FrameRequest& request);

    // The next frame in presentation order from the start (or from where frameAt left the
    // stream: call rewind first), exact and unrotated; none at the end. Throws YeltoError::failed
    // "영상 프레임이 너무 큽니다: PATH" for a frame over maxFramePixels, since a skipped frame would
    // drop out of a copy.
    std::optional<BGRAFrame> next();
    // Back to the first frame for next().
    void rewind();

private:
    struct State;
    std::unique_ptr<State> state_;
};

namespace VideoProbe {

// The container names the demuxer whitelist allows, comma-separated as libavformat takes them.
std::string_view allowedFormats();

// info() of the bytes as a file would give it (for fuzzing the demuxers the whitelist lets in);
// none when they do not open.
std::optional<VideoInfo> probeData(std::string_view bytes);

}  // namespace VideoProbe

}  // namespace yelto
