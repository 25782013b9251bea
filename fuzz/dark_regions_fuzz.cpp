// Dark-region lightening over pages of filled rectangles, as screenshots of buttons, toolbars,
// tables and dark pages are: bytes 0 and 1 give the width and height (1 to 256), byte 2 the
// background grey, byte 3 the depth (odd: colour, even: grey), then every five bytes a
// rectangle (x, y, width, height, level; in colour the level picks one of a few hues), 64 at
// most. A missing result or a copy of the same size and depth is the only outcome.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "platform/ocr_cleanup.h"

using namespace yelto;

namespace {

constexpr std::size_t kMaxRectangles = 64;

l_uint32 colourOf(int level) {
    l_uint32 value = 0;
    switch (level % 4) {
        case 0: composeRGBPixel(level, level, level, &value); break;
        case 1: composeRGBPixel(level / 4, level / 2, level, &value); break;
        case 2: composeRGBPixel(level, level / 3, level / 4, &value); break;
        default: composeRGBPixel(level / 5, level, level / 2, &value); break;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int width = data[0] + 1, height = data[1] + 1, depth = data[3] % 2 ? 32 : 8;
    Leptonica::PixPtr pix(pixCreate(width, height, depth));
    if (!pix) return 0;
    auto fill = [&](int x, int y, int w, int h, int level) {
        const Leptonica::BoxPtr box(boxCreate(x, y, w + 1, h + 1));
        if (box) pixSetInRectArbitrary(pix.get(), box.get(), depth == 32 ? colourOf(level) : static_cast<l_uint32>(level));
    };
    fill(0, 0, width, height, data[2]);
    for (std::size_t i = 4, rects = 0; i + 5 <= size && rects < kMaxRectangles; i += 5, ++rects)
        fill(data[i], data[i + 1], data[i + 2], data[i + 3], data[i + 4]);

    const Leptonica::PixPtr light = OCRCleanup::lightenDarkRegions(pix.get());
    if (light && (pixGetWidth(light.get()) != width || pixGetHeight(light.get()) != height ||
                  pixGetDepth(light.get()) != depth))
        fuzz::fail("the lightened page has another size or depth");
    return 0;
}
