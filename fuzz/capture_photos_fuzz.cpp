// JSON text as capture photos: decoded or refused with a usage error; a verdict's score is 0…100
// and every photo is usable or rejected.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "vision/capture_planner.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = parseJSON(fuzz::text(data, size));
    if (!value) return 0;
    fuzz::allowingYeltoError([&] {
        const auto photos = CapturePlanner::decodePhotos(*value);
        const CaptureCheck check = CapturePlanner::check(photos);
        if (check.score < 0 || check.score > 100) fuzz::fail("score out of range");
        for (const auto& photo : photos)
            if (!check.rejected.count(photo.path) &&
                std::find(check.usable.begin(), check.usable.end(), photo.path) == check.usable.end())
                fuzz::fail("a photo neither usable nor rejected");
        if (check.tips.empty()) fuzz::fail("no tips");
        (void)encoded(check.toJSON());
    });
    return 0;
}
