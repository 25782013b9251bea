#pragma once

// What the recogniser is given and what it answers, cleaned for screens: dark regions made
// light before recognition, line boxes kept to their text and fragments read inside other lines
// dropped after it.

#include <cstdint>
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
// text on a dark background reads as dark on light; null when no region is dark. A flat region
// (a dark page, terminal, toolbar, button, badge or highlighted row, mid-grey included) is found
// pixel by pixel and inverted to its outline against its own background, coloured pixels
// channel by channel: its background white, the light text inside it dark, light fields inside
// it (a search box, a light panel) and the lines of a table drawn in light lines as they were,
// and lighter flat shapes inside a large one (coloured buttons on a dark page) with their own
// background.
// Another region (shaded or textured) is dark where the median luminance around it (a window
// of about 36 pixels, wider than text strokes) is below the middle; pixels on the edge between
// a dark and a light region become background. Without texturedRegions only the flat regions
// are inverted: in a photograph the shaded ones are the scene, not a background.
Leptonica::PixPtr lightenDarkRegions(Pix* pix, bool texturedRegions = true);

// Where an image looks like a photograph rather than text, drawing or flat colour: cells of 16
// by 16 pixels whose grey values are grain (no value common to a quarter of the cell), with
// others like them around, in an area of 32 such cells or more, grown by one cell. Text on any background leaves much of a cell at the background's
// grey, its anti-aliased edges a small share; a photo's grain leaves no grey common.
class PictureMask {
public:
    // An empty mask (nothing is picture) for a null image or one other than 8 or 32 bits deep.
    explicit PictureMask(Pix* pix);
    // The share (0 to 1) of the cells under a box, as fractions of the image, that look like a photo.
    double share(const NormalizedBox& box) const;
    bool empty() const { return photo_.empty(); }

private:
    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    std::vector<std::uint8_t> photo_;  // 1 for a photo-like cell, row by row
};

// Whether the image as a whole is a photograph (a camera's or a phone's picture, a document
// photographed), not a screen, a scan or a drawing: no grey level holds a fifth of its pixels.
// Every screen and rendered page, also saved as JPEG at quality 50, has a background level
// holding far more; photographs mostly hold less than a tenth at any level.
bool isPhoto(Pix* pix);

// The text of a photograph from two readings: the lines of a reading by Tesseract's own layout
// that hold a word (three letters or digits in a row, or two Hangul syllables), and those of a
// reading as one block that hold a word, were read with at least minConfidence and overlap none
// of the layout's. Read either way, a photograph's scene gives lone glyphs and short strings of
// marks, some of them with confidence.
std::vector<OCRLine> photoLines(std::vector<OCRLine> layout, std::vector<OCRLine> block, double minConfidence);

// The lines without those read inside a picture that the recogniser was not sure of: half the
// line's box or more over photo-like cells and a confidence below minConfidence. Grain and
// shading read as strings of marks ("ee ieee 10"); a caption set over a photo reads clearly.
std::vector<OCRLine> dropPictureText(std::vector<OCRLine> lines, const PictureMask& mask, double minConfidence);

}  // namespace yelto::OCRCleanup
