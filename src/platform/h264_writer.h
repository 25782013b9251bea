#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace yelto {

// A QuickTime movie of one H.264 video track (libx264 through libavcodec, yuv420p), written
// frame by frame to a seekable descriptor the caller owns; no audio. A side of odd length is
// padded by one repeated row or column, since 4:2:0 needs even sides. Not thread-safe.
class H264MovieWriter {
public:
    struct Settings {
        int width = 0;   // the frames' size in pixels
        int height = 0;
        std::vector<std::int32_t> displayMatrix;  // nine values stored with the track, or empty
        double frameRate = 0;                     // frames a second for the rate control, 0 unknown
        std::string preset = "veryfast";          // libx264's speed preset
    };

    // Opens the encoder and writes the movie's header. Throws YeltoError::failed
    // "영상을 쓰지 못했습니다: REASON".
    H264MovieWriter(int fd, const Settings& settings);
    ~H264MovieWriter();
    H264MovieWriter(const H264MovieWriter&) = delete;
    H264MovieWriter& operator=(const H264MovieWriter&) = delete;

    // One frame of 4 bytes a pixel (blue, green, red, alpha), rows of width * 4 bytes, at the
    // settings' size, shown from `seconds`; times not after the last frame's are moved just past
    // it. Throws like the constructor.
    void write(const std::uint8_t* bgra, int width, int height, double seconds);
    // Flushes the encoder and writes the index. Throws like the constructor.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace yelto
