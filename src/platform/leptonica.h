#pragma once

// Leptonica glue for the engines of this folder; nothing outside src/platform includes it.

#include <leptonica/allheaders.h>

#include <memory>

#include "ocr/picture.h"

namespace yelto::Leptonica {

struct PixDeleter {
    void operator()(Pix* pix) const {
        if (pix) pixDestroy(&pix);
    }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

struct BoxDeleter {
    void operator()(Box* box) const {
        if (box) boxDestroy(&box);
    }
};
using BoxPtr = std::unique_ptr<Box, BoxDeleter>;

struct BoxaDeleter {
    void operator()(Boxa* boxa) const {
        if (boxa) boxaDestroy(&boxa);
    }
};
using BoxaPtr = std::unique_ptr<Boxa, BoxaDeleter>;

struct PixaDeleter {
    void operator()(Pixa* pixa) const {
        if (pixa) pixaDestroy(&pixa);
    }
};
using PixaPtr = std::unique_ptr<Pixa, PixaDeleter>;

// A 32-bit pixel's colour and back, as composeRGBPixel and extractRGBValues give them, without a
// library call for every pixel.
inline l_uint32 rgbPixel(l_int32 r, l_int32 g, l_int32 b) {
    return (static_cast<l_uint32>(r) << L_RED_SHIFT) | (static_cast<l_uint32>(g) << L_GREEN_SHIFT) |
           (static_cast<l_uint32>(b) << L_BLUE_SHIFT);
}
inline void rgbValues(l_uint32 pixel, l_int32& r, l_int32& g, l_int32& b) {
    r = static_cast<l_int32>((pixel >> L_RED_SHIFT) & 0xff);
    g = static_cast<l_int32>((pixel >> L_GREEN_SHIFT) & 0xff);
    b = static_cast<l_int32>((pixel >> L_BLUE_SHIFT) & 0xff);
}

// Leptonica writes its errors to standard error; the callers report failures themselves.
void silence();

// A picture of 1 (grey) or 3 (RGB) channels; alpha is composited over white, colour maps and
// other depths are converted. Null when the conversion fails.
PixPtr toPix(const Picture& picture);
bool toPicture(Pix* pix, Picture& out);

}  // namespace yelto::Leptonica
