// The image loader on bytes in memory: the same size caps and header checks as image files.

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
    });
    return 0;
}
