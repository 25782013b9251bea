#pragma once

// What the recogniser is given and what it answers, cleaned for screens: dark regions made
// light before recognition, line boxes kept to their text and fragments read inside other lines
// dropped after it.

#include <vector>

#include "ocr/ocr_result.h"
#include "platform/leptonica.h"

namespace yelto::OCRCleanup {

// The lines without phantoms, in their order: a line whose box lies mostly (half its area or
// more) inside the box of a line read with higher confidence, and a sliver (less than half as
// tall as a line it overlaps horizontally and touches or nearly touches vertically).
std::vector<OCRLine> dropPhantoms(std::vector<OCRLine> lines);

// A word's box in pixels, right and bottom exclusive.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The box of a line from the boxes of its words (at least one). Tesseract now and then gives a
// Korean syllable a box far taller than the rest of its line (more than 1.3 times the median
// word height, or reaching past the other words both above and below by 15 % of their band):
// such a box counts only within the band of the other words' tops and bottoms.
PixelBox lineBox(const std::vector<PixelBox>& words);

// A copy of the image (8-bit grey or 32-bit colour) with every dark region inverted, so light
// text on a dark background reads as dark on light; null when no region is dark. A region is
// dark where the median luminance around it (a window of about 36 pixels, wider than text
// strokes) is below the middle; pixels on the edge between a dark and a light region become
// background.
Leptonica::PixPtr lightenDarkRegions(Pix* pix);

}  // namespace yelto::OCRCleanup
