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

// Leptonica writes its errors to standard error; the callers report failures themselves.
void silence();

// A picture of 1 (grey) or 3 (RGB) channels; alpha is composited over white, colour maps and
// other depths are converted. Null when the conversion fails.
PixPtr toPix(const Picture& picture);
bool toPicture(Pix* pix, Picture& out);

}  // namespace yelto::Leptonica
