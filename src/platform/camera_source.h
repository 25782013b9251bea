#pragma once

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

// The first V4L2 camera (/dev/video*) through OpenCV's videoio at 640x480, read on a thread of
// its own until the source is destroyed. Throws YeltoError: notFound "카메라가 없습니다." without a
// device, failed "카메라를 열 수 없습니다." when none opens.
std::unique_ptr<FrameSource> open();

}  // namespace Camera

}  // namespace yelto
