// The whitelisted demuxers over any bytes as a movie file: a description comes back or nothing,
// never a crash, and the rotation is a quarter turn.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "platform/video_frames.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto info = VideoProbe::probeData(fuzz::text(data, size));
    if (!info) return 0;
    if (info->rotation % 90 != 0 || info->rotation < 0 || info->rotation >= 360) fuzz::fail("a rotation off the quarters");
    if (!(info->duration >= 0)) fuzz::fail("a negative duration");
    if (!info->hasVideo && (info->width != 0 || info->height != 0)) fuzz::fail("a size without video");
    return 0;
}
