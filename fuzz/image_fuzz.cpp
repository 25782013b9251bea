// The image loader on bytes in memory: the same size caps and header checks as image files; a
// decoded picture's pixels fit its size and the pixel cap. The heif target runs this on HEIF/HEIC
// containers.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "platform/image_source.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::allowingYeltoError([&] {
        const Picture picture = ImageSource::loadData(fuzz::text(data, size));
        if (picture.empty() || picture.pixels.size() != picture.rowBytes() * static_cast<std::size_t>(picture.height))
            fuzz::fail("a decoded picture's pixels do not fit its size");
        if (std::int64_t{picture.width} * picture.height > ImageSource::maxPixels) fuzz::fail("over the pixel cap");
    });
    return 0;
}
