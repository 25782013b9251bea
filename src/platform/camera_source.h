#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ocr/picture.h"

namespace yelto {

// A running camera that keeps only its newest frame; nothing else is stored.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The newest frame (RGB), or none before the first; the caller's reference stays valid
    // after newer frames replace it.
    virtual std::shared_ptr<const Picture> latest() const = 0;
};

namespace Camera {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

// Rows of YUYV 4:2:2 (BT.601, limited range), rowBytes apart, into the RGB picture's pixels
// (its width, height and 3 channels set, pixels sized).
void yuyvToRGB(const std::uint8_t* yuyv, std::size_t rowBytes, Picture& picture);

// The first V4L2 capture device (/dev/video*, in number order) that streams 640x480 YUYV, read
// through the kernel's interface directly (OpenCV's videoio would cost every start of the
// program some 180 ms) on a thread of its own until the source is destroyed. Throws YeltoError:
// notFound "카메라가 없습니다." without a device node, failed "카메라를 열 수 없습니다." when none
// opens so.
std::unique_ptr<FrameSource> open();

}  // namespace Camera

}  // namespace yelto
