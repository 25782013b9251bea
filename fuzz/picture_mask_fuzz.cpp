// The photo-like region finder over any grey image: the first byte gives the width (1 to 256),
// the following bytes are the pixels row by row (a partial last row dropped), and the last 32
// bytes also serve as a box of four raw doubles (NaN and infinities included). Shares stay
// within 0 and 1, and lines are only ever dropped, never changed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "platform/ocr_cleanup.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int width = data[0] + 1;
    const int height = static_cast<int>(std::min<std::size_t>((size - 1) / static_cast<std::size_t>(width), 512));
    if (height < 1) return 0;
    Leptonica::PixPtr pix(pixCreate(width, height, 8));
    if (!pix) return 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixSetPixel(pix.get(), x, y, data[1 + static_cast<std::size_t>(y) * width + x]);
    const OCRCleanup::PictureMask mask(pix.get());
    double raw[4] = {0.1, 0.1, 0.5, 0.5};
    if (size >= sizeof raw + 1) std::memcpy(raw, data + size - sizeof raw, sizeof raw);
    const NormalizedBox box{raw[0], raw[1], raw[2], raw[3]};
    for (const NormalizedBox& b : {box, NormalizedBox{0, 0, 1, 1}}) {
        const double share = mask.share(b);
        if (!(share >= 0 && share <= 1)) fuzz::fail("a picture share outside 0 and 1");
    }
    std::vector<OCRLine> lines = {{"a", 0.1, box}, {"b", 0.9, box}, {"c", 0.1, {0, 0, 1, 1}}};
    const std::vector<OCRLine> kept = OCRCleanup::dropPictureText(lines, mask, 0.8);
    if (kept.size() > lines.size()) fuzz::fail("lines were added");
    for (const OCRLine& line : kept)
        if (line.text != "a" && line.text != "b" && line.text != "c") fuzz::fail("a line was changed");
    return 0;
}
