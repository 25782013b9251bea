// JSON text as mocap frames: decoded, cleaned and written as BVH, or refused with a usage error;
// the BVH text has one motion line per frame and ends with a line feed.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "vision/motion_capture.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = parseJSON(fuzz::text(data, size));
    if (!value) return 0;
    fuzz::allowingYeltoError([&] {
        const auto frames = MotionCapture::decodeFrames(*value);
        MocapOptions options;
        if (size % 3 == 0) options.fps = static_cast<double>(size % 7);
        const MocapReport report = MotionCapture::process(frames, options);
        if (report.frames != static_cast<std::int64_t>(frames.size())) fuzz::fail("frames lost");
        if (report.bvh.empty() || report.bvh.back() != '\n') fuzz::fail("no final line feed");
        if (report.bvh.rfind("HIERARCHY\n", 0) != 0) fuzz::fail("no hierarchy");
        const auto motion = report.bvh.find("Frame Time: ");
        const auto lines = std::count(report.bvh.begin() + static_cast<std::ptrdiff_t>(motion), report.bvh.end(), '\n');
        if (lines != report.frames + 1) fuzz::fail("one motion line per frame");
    });
    return 0;
}
