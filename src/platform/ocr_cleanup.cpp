#include "platform/ocr_cleanup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

#include "text/unicode.h"

namespace yelto::OCRCleanup {
namespace {

// A fragment inside another line's box: at least this share of its area.
constexpr double kInsideShare = 0.5;
// A sliver is less than this share of a neighbouring line's height.
constexpr double kSliverShare = 0.5;

// A word taller than this many median word heights of its line reaches beyond the line's text.
constexpr double kTallWord = 1.3;
// ... and so does one reaching past the others' band both above and below by this share of it.
constexpr double kAcrossMargin = 0.15;

// Dark-region search: cells of 4 by 4 pixels, their median over 9 by 9 cells.
constexpr int kCell = 4;
constexpr int kWindow = 9;
constexpr int kMiddle = 128;
// Cells this close to a cell of the other kind are on an edge; the median rounds a region's
// corners off by up to two cells.
constexpr int kEdge = 2;
// A flat dark region is found pixel by pixel, as a patch, and inverted to its exact outline: the
// median splits one about twice as tall as its text (a button, badge, toolbar or highlighted
// row) into light and dark parts, and cuts the fields and buttons of a dark page apart. A patch:
// pixels darker than kPatchLight (mid-grey buttons with white text too) joined into a shape at
// least kMinPatchHeight pixels tall and filling kPatchFill of its box; up to kMaxPatchHeight
// tall, also kPatchAspect times wider than tall. Dark text on a light page joins into nothing
// as solid; a heavy bold glyph is about as wide as tall. The median serves the dark regions
// that are no patch (shaded, textured).
constexpr int kPatchLight = 176;
constexpr int kMinPatchHeight = 12;
constexpr int kMaxPatchHeight = 64;
constexpr double kPatchAspect = 1.2;
constexpr double kPatchFill = 0.6;
// A patch is flat, as buttons are: this share of its pixels within kFlatSpread grey levels of
// one. The dark parts of a photo are grain.
constexpr double kPatchFlat = 0.6;
constexpr int kFlatSpread = 16;
// A light shape inside a patch at least this large both ways, filling this share of its box
// with what it holds, and this much of that light, is a light field (a search box in a dark
// toolbar, a light panel on a dark page), not text: it keeps its pixels, its own text too. Such
// a shape longer than a small patch is tall but mostly dark inside (the lines of a table, a
// frame) is no text either and keeps its own pixels.
constexpr int kFieldSize = 16;
constexpr double kFieldFill = 0.8;
constexpr double kFieldLight = 0.7;
// A flat shape inside a large patch this much lighter than its background is a patch of its own.
constexpr int kLighterPatch = 40;
// The rim of anti-aliased pixels around a patch that is made white with it.
constexpr int kRim = 2;

// A flat dark region, exactly: the pixels inside box that are its background or text.
struct Patch {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    Leptonica::PixPtr mask;  // 1 bit, w by h
    int background = 0;      // the grey most of its pixels are near
    // The anti-aliased rim around the shape, kRim pixels wide, from (rimX, rimY): left light, it
    // would read as a frame of strokes.
    l_int32 rimX = 0, rimY = 0;
    Leptonica::PixPtr rim;
};

// A cell and the eight around it all dark: nothing but a dark area or heavy bold type is.
std::vector<std::uint8_t> solidlyDark(const std::vector<std::uint8_t>& darkMean, int cw, int ch) {
    std::vector<std::uint8_t> out(darkMean.size(), 0);
    for (int cy = 1; cy + 1 < ch; ++cy)
        for (int cx = 1; cx + 1 < cw; ++cx) {
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx)
                    all = darkMean[static_cast<std::size_t>(cy + dy) * cw + cx + dx] != 0;
            out[static_cast<std::size_t>(cy) * cw + cx] = all;
        }
    return out;
}

// The most pixels within kFlatSpread grey levels of one level, and that level.
std::pair<int, int> flatness(const std::array<int, 256>& histogram) {
    int best = 0, level = 0, window = 0;
    for (int v = 0; v < 256 + kFlatSpread; ++v) {
        if (v < 256) window += histogram[v];
        if (v - 2 * kFlatSpread - 1 >= 0) window -= histogram[v - 2 * kFlatSpread - 1];
        if (window > best) {
            best = window;
            level = std::min(255, v - kFlatSpread);
        }
    }
    return {best, level};
}

int countPixels(Pix* pix) {
    l_int32 n = 0;
    pixCountPixels(pix, &n, nullptr);
    return n;
}

// The pixels of a shape's box that are not the shape but lie between two of its pixels on a
// row: its text, also where a descender reaches through its edge.
Leptonica::PixPtr enclosedLight(Pix* shape) {
    const int w = pixGetWidth(shape), h = pixGetHeight(shape);
    Leptonica::PixPtr out(pixCreate(w, h, 1));
    if (!out) return nullptr;
    const l_uint32* sdata = pixGetData(shape);
    l_uint32* odata = pixGetData(out.get());
    const int swpl = pixGetWpl(shape), owpl = pixGetWpl(out.get());
    for (int y = 0; y < h; ++y) {
        const l_uint32* sline = sdata + static_cast<std::ptrdiff_t>(y) * swpl;
        l_uint32* oline = odata + static_cast<std::ptrdiff_t>(y) * owpl;
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            if (GET_DATA_BIT(sline, x)) {
                if (first < 0) first = x;
                last = x;
            }
        for (int x = first + 1; first >= 0 && x < last; ++x)
            if (!GET_DATA_BIT(sline, x)) SET_DATA_BIT(oline, x);
    }
    return out;
}

// The patches among the shapes of dark (1 bit, the page's size) grown from the solid cells: those
// that pass the size, aspect, fill and flatness rules, with the light shapes they enclose (their
// text), light fields left out. Shapes taller than maxHeight are not patches.
std::vector<Patch> findPatches(Pix* grey, Pix* dark, const std::vector<std::uint8_t>& solid, int cw, int ch,
                               int maxHeight) {
    std::vector<Patch> out;
    if (std::find(solid.begin(), solid.end(), 1) == solid.end()) return out;
    const int w = pixGetWidth(grey), h = pixGetHeight(grey);
    const Leptonica::PixPtr seed(pixCreate(w, h, 1));
    if (!seed) return out;
    for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx)
            if (solid[static_cast<std::size_t>(cy) * cw + cx])
                pixRasterop(seed.get(), cx * kCell, cy * kCell, kCell, kCell, PIX_SET, nullptr, 0, 0);
    pixAnd(seed.get(), seed.get(), dark);
    const Leptonica::PixPtr grown(pixSeedfillBinary(nullptr, seed.get(), dark, 8));
    if (!grown) return out;
    Pixa* shapesRaw = nullptr;
    const Leptonica::BoxaPtr boxes(pixConnComp(grown.get(), &shapesRaw, 8));
    const Leptonica::PixaPtr shapes(shapesRaw);
    if (!boxes || !shapes) return out;
    const l_uint32* gdata = pixGetData(grey);
    const int gwpl = pixGetWpl(grey);
    for (l_int32 i = 0; i < pixaGetCount(shapes.get()); ++i) {
        Patch patch;
        boxaGetBoxGeometry(boxes.get(), i, &patch.x, &patch.y, &patch.w, &patch.h);
        if (patch.h < kMinPatchHeight || patch.h > maxHeight) continue;
        // A large shape is a dark page, panel or terminal whatever its proportions.
        if (patch.h <= kMaxPatchHeight && patch.w < kPatchAspect * patch.h) continue;
        const Leptonica::PixPtr shape(pixaGetPix(shapes.get(), i, L_CLONE));
        if (!shape) continue;
        const int count = countPixels(shape.get());
        Leptonica::PixPtr holes(enclosedLight(shape.get()));
        Leptonica::PixPtr light(holes ? pixCopy(nullptr, holes.get()) : nullptr);
        if (!holes || !light) continue;
        // Fields are light: dark shapes inside (the cells of a table drawn in light lines) are
        // inverted with the patch.
        l_uint32* ldata = pixGetData(light.get());
        const int lwpl = pixGetWpl(light.get());
        for (int y = 0; y < patch.h; ++y) {
            l_uint32* lline = ldata + static_cast<std::ptrdiff_t>(y) * lwpl;
            const l_uint32* gline = gdata + static_cast<std::ptrdiff_t>(patch.y + y) * gwpl;
            for (int x = 0; x < patch.w; ++x)
                if (GET_DATA_BIT(lline, x) && GET_DATA_BYTE(gline, patch.x + x) < kPatchLight) CLEAR_DATA_BIT(lline, x);
        }
        // Dark pixels inside the shape count to its fill: a dark page holding a table's cells is
        // as solid as one without.
        if (count + countPixels(holes.get()) - countPixels(light.get()) < kPatchFill * patch.w * patch.h) continue;
        Pixa* fieldsRaw = nullptr;
        const Leptonica::BoxaPtr fieldBoxes(pixConnComp(light.get(), &fieldsRaw, 4));
        const Leptonica::PixaPtr fields(fieldsRaw);
        for (l_int32 j = 0; fields && j < pixaGetCount(fields.get()); ++j) {
            l_int32 fx, fy, fw, fh;
            boxaGetBoxGeometry(fieldBoxes.get(), j, &fx, &fy, &fw, &fh);
            if (fw < kFieldSize || fh < kFieldSize) continue;
            const Leptonica::PixPtr field(pixaGetPix(fields.get(), j, L_CLONE));
            Leptonica::PixPtr area(field ? enclosedLight(field.get()) : nullptr);
            if (!area) continue;
            // The field with what it holds (its own dark text), solid and mostly light. The lines
            // of a table or a frame enclose their cells but are no field: longer than any glyph,
            // they keep their own pixels only, and the cells are inverted with the patch.
            pixOr(area.get(), area.get(), field.get());
            const int whole = countPixels(area.get());
            if (whole < kFieldFill * fw * fh) continue;
            if (countPixels(field.get()) >= kFieldLight * whole)
                pixRasterop(holes.get(), fx, fy, fw, fh, PIX_NOT(PIX_SRC) & PIX_DST, area.get(), 0, 0);
            else if (fw > kMaxPatchHeight || fh > kMaxPatchHeight)
                pixRasterop(holes.get(), fx, fy, fw, fh, PIX_NOT(PIX_SRC) & PIX_DST, field.get(), 0, 0);
        }
        // No text without light pixels inside, at least as many as the patch is tall (a stroke):
        // a grey bar with dark text has none, its text being part of the shape.
        if (countPixels(holes.get()) < patch.h) continue;
        std::array<int, 256> histogram{};
        const l_uint32* sdata = pixGetData(shape.get());
        const int swpl = pixGetWpl(shape.get());
        for (int y = 0; y < patch.h; ++y) {
            const l_uint32* sline = sdata + static_cast<std::ptrdiff_t>(y) * swpl;
            const l_uint32* gline = gdata + static_cast<std::ptrdiff_t>(patch.y + y) * gwpl;
            for (int x = 0; x < patch.w; ++x)
                if (GET_DATA_BIT(sline, x)) ++histogram[GET_DATA_BYTE(gline, patch.x + x)];
        }
        const auto [flat, background] = flatness(histogram);
        if (flat < kPatchFlat * count) continue;
        patch.background = background;
        patch.mask.reset(pixOr(nullptr, holes.get(), shape.get()));
        patch.rimX = std::max(0, patch.x - kRim);
        patch.rimY = std::max(0, patch.y - kRim);
        const int rimW = std::min(w, patch.x + patch.w + kRim) - patch.rimX;
        const int rimH = std::min(h, patch.y + patch.h + kRim) - patch.rimY;
        const Leptonica::PixPtr inside(pixCreate(rimW, rimH, 1));
        if (!patch.mask || !inside) continue;
        pixRasterop(inside.get(), patch.x - patch.rimX, patch.y - patch.rimY, patch.w, patch.h, PIX_SRC, patch.mask.get(), 0, 0);
        patch.rim.reset(pixDilateBrick(nullptr, inside.get(), 2 * kRim + 1, 2 * kRim + 1));
        if (!patch.rim) continue;
        pixSubtract(patch.rim.get(), patch.rim.get(), inside.get());
        out.push_back(std::move(patch));
    }
    return out;
}

// A channel of a patch's background this close to full has no contrast to flip.
constexpr int kMinChannelSpan = 32;
// A pixel whose channels lie this close together is grey.
constexpr int kGreyChroma = 12;

// 255 less each channel of a patch's background: the mean colour of its pixels within
// kFlatSpread grey levels of its background grey.
std::array<int, 3> channelSpans(Pix* colour, Pix* grey, const Patch& patch) {
    std::array<std::uint64_t, 3> sums{};
    std::uint64_t count = 0;
    const l_uint32* pdata = pixGetData(patch.mask.get());
    const int pwpl = pixGetWpl(patch.mask.get());
    for (int y = 0; y < patch.h; ++y) {
        const l_uint32* pline = pdata + static_cast<std::ptrdiff_t>(y) * pwpl;
        const l_uint32* gline = pixGetData(grey) + static_cast<std::ptrdiff_t>(patch.y + y) * pixGetWpl(grey);
        const l_uint32* cline = pixGetData(colour) + static_cast<std::ptrdiff_t>(patch.y + y) * pixGetWpl(colour);
        for (int x = 0; x < patch.w; ++x) {
            if (!GET_DATA_BIT(pline, x) || std::abs(static_cast<int>(GET_DATA_BYTE(gline, patch.x + x)) - patch.background) > kFlatSpread)
                continue;
            l_int32 r, g, b;
            Leptonica::rgbValues(cline[patch.x + x], r, g, b);
            sums[0] += r;
            sums[1] += g;
            sums[2] += b;
            ++count;
        }
    }
    std::array<int, 3> spans{};
    for (int c = 0; c < 3; ++c) spans[c] = 255 - static_cast<int>(count ? sums[c] / count : patch.background);
    return spans;
}

// The patches of a grey page, given the mean grey of its cells: dark shapes of any size, then
// within each large one the lighter flat shapes holding light text (coloured buttons, a
// selected row on a dark page), painted after it with their own background.
std::vector<Patch> darkPatches(Pix* grey, Pix* cells) {
    const int cw = pixGetWidth(cells), ch = pixGetHeight(cells);
    auto cellsWhere = [&](auto test) {
        std::vector<std::uint8_t> flags(static_cast<std::size_t>(cw) * ch);
        for (int cy = 0; cy < ch; ++cy) {
            const l_uint32* line = pixGetData(cells) + static_cast<std::ptrdiff_t>(cy) * pixGetWpl(cells);
            for (int cx = 0; cx < cw; ++cx)
                flags[static_cast<std::size_t>(cy) * cw + cx] = test(static_cast<int>(GET_DATA_BYTE(line, cx)));
        }
        return solidlyDark(flags, cw, ch);
    };
    const std::vector<std::uint8_t> seeds = cellsWhere([](int m) { return m < kPatchLight; });
    // Most pages with dark text on light have no solidly dark cell: no page-sized work then.
    if (std::find(seeds.begin(), seeds.end(), 1) == seeds.end()) return {};
    const Leptonica::PixPtr dark(pixThresholdToBinary(grey, kPatchLight));
    if (!dark) return {};
    std::vector<Patch> out = findPatches(grey, dark.get(), seeds, cw, ch, std::numeric_limits<int>::max());
    const std::size_t large = out.size();
    for (std::size_t i = 0; i < large; ++i) {
        if (out[i].h <= kMaxPatchHeight) continue;
        const int floor = out[i].background + kLighterPatch;
        if (floor >= kPatchLight) continue;
        const Leptonica::PixPtr darker(pixThresholdToBinary(grey, floor));
        const Leptonica::PixPtr within(pixCreate(pixGetWidth(grey), pixGetHeight(grey), 1));
        if (!darker || !within) continue;
        pixRasterop(within.get(), out[i].x, out[i].y, out[i].w, out[i].h, PIX_SRC, out[i].mask.get(), 0, 0);
        pixSubtract(within.get(), within.get(), darker.get());
        pixAnd(within.get(), within.get(), dark.get());
        std::vector<Patch> inner = findPatches(grey, within.get(),
                                               cellsWhere([&](int m) { return m >= floor && m < kPatchLight; }), cw, ch,
                                               kMaxPatchHeight);
        std::move(inner.begin(), inner.end(), std::back_inserter(out));
    }
    return out;
}

double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

bool inside(const NormalizedBox& a, const NormalizedBox& b) {
    const double area = a.width * a.height;
    if (area <= 0) return false;
    const double shared = overlap(a.x, a.x + a.width, b.x, b.x + b.width) * overlap(a.y, a.y + a.height, b.y, b.y + b.height);
    return shared >= kInsideShare * area;
}

bool sliverBeside(const NormalizedBox& a, const NormalizedBox& b) {
    if (a.height >= kSliverShare * b.height) return false;
    // Over or under the other line's text, not beside it in the same row.
    if (overlap(a.x, a.x + a.width, b.x, b.x + b.width) < 0.5 * a.width) return false;
    const double gap = std::max(a.y - (b.y + b.height), b.y - (a.y + a.height));
    return gap < 0;
}

}  // namespace

PixelBox lineBox(const std::vector<PixelBox>& words) {
    if (words.empty()) return {};
    const std::size_t n = words.size();
    std::vector<int> heights;
    for (const auto& w : words) heights.push_back(w.bottom - w.top);
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(n / 2), heights.end());
    const double tall = kTallWord * heights[n / 2];
    std::vector<bool> outlier(n);
    for (std::size_t i = 0; i < n; ++i) outlier[i] = words[i].bottom - words[i].top > tall;
    // With two words the upper median is the tall one: a word reaching well past the rest of its
    // line both above and below ("48,200" "원") is an outlier too. Taller words of a script,
    // descenders and capitals reach past it on one side only.
    std::vector<bool> across(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (outlier[i]) continue;
        int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i || outlier[j]) continue;
            top = std::min(top, words[j].top);
            bottom = std::max(bottom, words[j].bottom);
        }
        if (top > bottom) continue;
        const double margin = kAcrossMargin * (bottom - top);
        across[i] = words[i].top < top - margin && words[i].bottom > bottom + margin;
    }
    for (std::size_t i = 0; i < n; ++i) outlier[i] = outlier[i] || across[i];
    int bandTop = std::numeric_limits<int>::max(), bandBottom = std::numeric_limits<int>::min();
    for (std::size_t i = 0; i < n; ++i) {
        if (outlier[i]) continue;
        bandTop = std::min(bandTop, words[i].top);
        bandBottom = std::max(bandBottom, words[i].bottom);
    }
    PixelBox out{words.front().left, std::numeric_limits<int>::max(), words.front().right,
                 std::numeric_limits<int>::min()};
    for (std::size_t i = 0; i < n; ++i) {
        const PixelBox& w = words[i];
        // With no word left in the band (each of two reaching past the other), the plain union.
        const bool clamp = outlier[i] && bandTop <= bandBottom && w.top < bandBottom && w.bottom > bandTop;
        out.left = std::min(out.left, w.left);
        out.right = std::max(out.right, w.right);
        out.top = std::min(out.top, clamp ? std::max(w.top, bandTop) : w.top);
        out.bottom = std::max(out.bottom, clamp ? std::min(w.bottom, bandBottom) : w.bottom);
    }
    return out;
}

std::vector<OCRLine> dropPhantoms(std::vector<OCRLine> lines) {
    const std::size_t n = lines.size();
    std::vector<bool> drop(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n && !drop[i]; ++j) {
            if (i == j) continue;
            const OCRLine& a = lines[i];
            const OCRLine& b = lines[j];
            drop[i] = (b.confidence > a.confidence && inside(a.box, b.box)) || sliverBeside(a.box, b.box);
        }
    }
    std::vector<OCRLine> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!drop[i]) out.push_back(std::move(lines[i]));
    return out;
}

namespace {

// Inverts each patch into out (a copy of pix) to its exact outline, its background white and
// its text dark; the light pixels of its rim turn white. Rims first: two patches may lie closer
// than a rim.
void invertPatches(Pix* pix, Pix* grey, Pix* out, const std::vector<Patch>& patches) {
    const l_int32 depth = pixGetDepth(pix);
    const l_uint32* gdata = pixGetData(grey);
    const int gwpl = pixGetWpl(grey);
    l_uint32* odata = pixGetData(out);
    const int owpl = pixGetWpl(out);
    for (const Patch& patch : patches) {
        const l_uint32* rdata = pixGetData(patch.rim.get());
        const int rwpl = pixGetWpl(patch.rim.get());
        for (int y = 0; y < pixGetHeight(patch.rim.get()); ++y) {
            const l_uint32* rline = rdata + static_cast<std::ptrdiff_t>(y) * rwpl;
            const l_uint32* gline = gdata + static_cast<std::ptrdiff_t>(patch.rimY + y) * gwpl;
            l_uint32* oline = odata + static_cast<std::ptrdiff_t>(patch.rimY + y) * owpl;
            for (int x = 0; x < pixGetWidth(patch.rim.get()); ++x) {
                // Dark pixels on the rim are other ink close by.
                if (!GET_DATA_BIT(rline, x) || GET_DATA_BYTE(gline, patch.rimX + x) < kPatchLight) continue;
                if (depth == 8) SET_DATA_BYTE(oline, patch.rimX + x, 255);
                else oline[patch.rimX + x] = Leptonica::rgbPixel(255, 255, 255);
            }
        }
    }
    for (const Patch& patch : patches) {
        const int span = std::max(1, 255 - patch.background);
        const std::array<int, 3> spans = depth == 32 ? channelSpans(pix, grey, patch) : std::array<int, 3>{};
        const l_uint32* pdata = pixGetData(patch.mask.get());
        const int pwpl = pixGetWpl(patch.mask.get());
        for (int y = 0; y < patch.h; ++y) {
            const l_uint32* pline = pdata + static_cast<std::ptrdiff_t>(y) * pwpl;
            const l_uint32* gline = gdata + static_cast<std::ptrdiff_t>(patch.y + y) * gwpl;
            const l_uint32* iline = pixGetData(pix) + static_cast<std::ptrdiff_t>(patch.y + y) * pixGetWpl(pix);
            l_uint32* oline = odata + static_cast<std::ptrdiff_t>(patch.y + y) * owpl;
            for (int x = 0; x < patch.w; ++x) {
                if (!GET_DATA_BIT(pline, x)) continue;
                const int v = std::clamp((255 - static_cast<int>(GET_DATA_BYTE(gline, patch.x + x))) * 255 / span, 0, 255);
                if (depth == 8) {
                    SET_DATA_BYTE(oline, patch.x + x, v);
                    continue;
                }
                // A coloured pixel flips each channel against the background's own, so that
                // coloured text keeps the contrast it has in some channel (syntax colours on a
                // dark terminal); a channel the background nearly fills carries none and takes
                // the grey value, as grey pixels do.
                l_int32 rgb[3];
                Leptonica::rgbValues(iline[patch.x + x], rgb[0], rgb[1], rgb[2]);
                const bool greyPixel = std::max({rgb[0], rgb[1], rgb[2]}) - std::min({rgb[0], rgb[1], rgb[2]}) <= kGreyChroma;
                for (int c = 0; c < 3; ++c)
                    rgb[c] = greyPixel || spans[c] < kMinChannelSpan ? v : std::clamp((255 - rgb[c]) * 255 / spans[c], 0, 255);
                oline[patch.x + x] = Leptonica::rgbPixel(rgb[0], rgb[1], rgb[2]);
            }
        }
    }
}

}  // namespace

Leptonica::PixPtr lightenDarkRegions(Pix* pix, bool texturedRegions) {
    if (!pix) return nullptr;
    const l_int32 depth = pixGetDepth(pix);
    if (depth != 8 && depth != 32) return nullptr;
    Leptonica::PixPtr grey(depth == 32 ? pixConvertRGBToLuminance(pix) : pixClone(pix));
    if (!grey) return nullptr;
    const int w = pixGetWidth(grey.get()), h = pixGetHeight(grey.get());
    if (w < kCell || h < kCell) return nullptr;

    // Cell means, then their median: text strokes, thinner than half the window, drop out.
    const int cw = (w + kCell - 1) / kCell, ch = (h + kCell - 1) / kCell;
    const l_uint32* gdata = pixGetData(grey.get());
    const int gwpl = pixGetWpl(grey.get());
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(cw) * ch, 0), counts(sums.size(), 0);
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = gdata + static_cast<std::ptrdiff_t>(y) * gwpl;
        std::uint32_t* row = sums.data() + static_cast<std::ptrdiff_t>(y / kCell) * cw;
        std::uint32_t* crow = counts.data() + static_cast<std::ptrdiff_t>(y / kCell) * cw;
        for (int x = 0; x < w; ++x) {
            row[x / kCell] += GET_DATA_BYTE(line, x);
            crow[x / kCell] += 1;
        }
    }
    bool anyDark = false;
    Leptonica::PixPtr cells(pixCreate(cw, ch, 8));
    if (!cells) return nullptr;
    for (int cy = 0; cy < ch; ++cy) {
        l_uint32* line = pixGetData(cells.get()) + static_cast<std::ptrdiff_t>(cy) * pixGetWpl(cells.get());
        for (int cx = 0; cx < cw; ++cx) {
            const std::size_t i = static_cast<std::size_t>(cy) * cw + cx;
            const std::uint32_t mean = sums[i] / counts[i];
            anyDark = anyDark || mean < kMiddle;
            SET_DATA_BYTE(line, cx, mean);
        }
    }
    const std::vector<Patch> patches = darkPatches(grey.get(), cells.get());
    // A light page with dark text has no dark cell at all in the common case.
    if (!anyDark && patches.empty()) return nullptr;
    if (!texturedRegions) {
        if (patches.empty()) return nullptr;
        Leptonica::PixPtr out(pixCopy(nullptr, pix));
        if (!out) return nullptr;
        invertPatches(pix, grey.get(), out.get(), patches);
        return out;
    }
    const int window = std::min({kWindow, cw | 1, ch | 1});
    Leptonica::PixPtr median(window > 1 ? pixRankFilterGray(cells.get(), window, window, 0.5) : pixClone(cells.get()));
    if (!median) return nullptr;

    // 0: light, 1: dark, 2: on an edge between the two.
    std::vector<std::uint8_t> kind(static_cast<std::size_t>(cw) * ch);
    const l_uint32* mdata = pixGetData(median.get());
    const int mwpl = pixGetWpl(median.get());
    std::vector<std::uint8_t> darkCells(static_cast<std::size_t>(cw) * ch, 0);
    for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx)
            darkCells[static_cast<std::size_t>(cy) * cw + cx] =
                GET_DATA_BYTE(mdata + static_cast<std::ptrdiff_t>(cy) * mwpl, cx) < kMiddle;
    // Patches and what the median makes of their surroundings are left to the patch pass.
    for (const Patch& patch : patches) {
        const int x0 = std::max(0, patch.x / kCell - kEdge), x1 = std::min(cw - 1, (patch.x + patch.w - 1) / kCell + kEdge);
        const int y0 = std::max(0, patch.y / kCell - kEdge), y1 = std::min(ch - 1, (patch.y + patch.h - 1) / kCell + kEdge);
        for (int cy = y0; cy <= y1; ++cy)
            std::fill_n(darkCells.begin() + static_cast<std::ptrdiff_t>(cy) * cw + x0, x1 - x0 + 1, 0);
    }
    auto dark = [&](int cx, int cy) { return darkCells[static_cast<std::size_t>(cy) * cw + cx] != 0; };
    bool anyRegion = false;
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            const bool d = dark(cx, cy);
            bool edge = false;
            for (int dy = -kEdge; dy <= kEdge && !edge; ++dy)
                for (int dx = -kEdge; dx <= kEdge && !edge; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx >= 0 && ny >= 0 && nx < cw && ny < ch && dark(nx, ny) != d) edge = true;
                }
            kind[static_cast<std::size_t>(cy) * cw + cx] = edge ? 2 : d ? 1 : 0;
            anyRegion = anyRegion || d;
        }
    }
    if (!anyRegion && patches.empty()) return nullptr;

    Leptonica::PixPtr out(pixCopy(nullptr, pix));
    if (!out) return nullptr;
    l_uint32* odata = pixGetData(out.get());
    const int owpl = pixGetWpl(out.get());
    for (int y = 0; y < h; ++y) {
        const l_uint32* gline = gdata + static_cast<std::ptrdiff_t>(y) * gwpl;
        l_uint32* oline = odata + static_cast<std::ptrdiff_t>(y) * owpl;
        const std::uint8_t* krow = kind.data() + static_cast<std::ptrdiff_t>(y / kCell) * cw;
        const l_uint32* mline = mdata + static_cast<std::ptrdiff_t>(y / kCell) * mwpl;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t k = krow[x / kCell];
            if (k == 0) continue;
            if (k == 2) {
                // Edge pixels that are dark belong to the dark region's background.
                if (GET_DATA_BYTE(gline, x) < kMiddle) {
                    if (depth == 8) SET_DATA_BYTE(oline, x, 255);
                    else oline[x] = Leptonica::rgbPixel(255, 255, 255);
                }
                continue;
            }
            // Inverted and stretched so that the region's background turns white: a grey one
            // would otherwise be split from the white page and taken for one huge dark blob.
            const int background = static_cast<int>(GET_DATA_BYTE(mline, x / kCell));
            const int span = std::max(1, 255 - background);
            auto flip = [span](int c) { return std::clamp((255 - c) * 255 / span, 0, 255); };
            if (depth == 8) {
                SET_DATA_BYTE(oline, x, flip(static_cast<int>(GET_DATA_BYTE(oline, x))));
            } else {
                l_int32 r, g, b;
                Leptonica::rgbValues(oline[x], r, g, b);
                oline[x] = Leptonica::rgbPixel(flip(r), flip(g), flip(b));
            }
        }
    }
    invertPatches(pix, grey.get(), out.get(), patches);
    return out;
}

namespace {

constexpr int kPictureCell = 16;
// A cell whose grey values span less than this is flat: no text and no texture to tell by.
constexpr int kFlatRange = 24;
// Grey values are counted in bins of this many levels, so that compression noise on a flat
// background still falls into one.
constexpr int kGreyBin = 4;
// A cell whose commonest grey bin holds less than this share of its pixels is grain. Text cells
// of rendered pages (prose, grids, code, terminals at 12 to 16 px, light and dark) hold 0.4 or
// more in their background's bin; textured photo cells mostly less than 0.2.
constexpr double kGrainMode = 0.25;
// A cell is picture when this many cells of its 3 by 3 neighbourhood are grain, and the
// picture cells it touches (side by side) number this many at least. Compression noise around
// text (a dark page saved as JPEG at quality 50 to 90) makes scattered grain cells that either
// rule alone let through; photos are large areas of it.
constexpr int kGrainNeighbours = 5;
constexpr std::size_t kPictureCells = 32;
// A line whose box lies this much over picture cells is inside the picture.
constexpr double kInsidePicture = 0.5;

}  // namespace

PictureMask::PictureMask(Pix* pix) {
    if (!pix) return;
    const l_int32 depth = pixGetDepth(pix);
    if (depth != 8 && depth != 32) return;
    Leptonica::PixPtr grey(depth == 32 ? pixConvertRGBToLuminance(pix) : pixClone(pix));
    if (!grey) return;
    width_ = pixGetWidth(grey.get());
    height_ = pixGetHeight(grey.get());
    if (width_ < kPictureCell || height_ < kPictureCell) return;
    columns_ = width_ / kPictureCell;
    rows_ = height_ / kPictureCell;
    std::vector<std::uint8_t> grain(static_cast<std::size_t>(columns_) * rows_, 0);
    const l_uint32* data = pixGetData(grey.get());
    const int wpl = pixGetWpl(grey.get());
    bool any = false;
    for (int cy = 0; cy < rows_; ++cy) {
        for (int cx = 0; cx < columns_; ++cx) {
            std::array<int, 256 / kGreyBin> bins{};
            int lowest = 255, highest = 0;
            for (int y = cy * kPictureCell; y < (cy + 1) * kPictureCell; ++y) {
                const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
                for (int x = cx * kPictureCell; x < (cx + 1) * kPictureCell; ++x) {
                    const int v = static_cast<int>(GET_DATA_BYTE(line, x));
                    ++bins[static_cast<std::size_t>(v / kGreyBin)];
                    lowest = std::min(lowest, v);
                    highest = std::max(highest, v);
                }
            }
            if (highest - lowest < kFlatRange) continue;
            const int mode = *std::max_element(bins.begin(), bins.end());
            if (mode < kGrainMode * kPictureCell * kPictureCell) {
                grain[static_cast<std::size_t>(cy) * columns_ + cx] = 1;
                any = true;
            }
        }
    }
    if (!any) {
        photo_.clear();
        return;
    }
    photo_.assign(grain.size(), 0);
    for (int cy = 0; cy < rows_; ++cy)
        for (int cx = 0; cx < columns_; ++cx) {
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx >= 0 && ny >= 0 && nx < columns_ && ny < rows_)
                        count += grain[static_cast<std::size_t>(ny) * columns_ + nx];
                }
            photo_[static_cast<std::size_t>(cy) * columns_ + cx] = count >= kGrainNeighbours;
        }
    // Areas of fewer than kPictureCells picture cells are noise, not a picture.
    std::vector<std::uint8_t> seen(photo_.size(), 0);
    std::vector<std::size_t> area, stack;
    for (std::size_t start = 0; start < photo_.size(); ++start) {
        if (!photo_[start] || seen[start]) continue;
        area.clear();
        stack.assign(1, start);
        seen[start] = 1;
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            area.push_back(at);
            const int cx = static_cast<int>(at % static_cast<std::size_t>(columns_));
            const int cy = static_cast<int>(at / static_cast<std::size_t>(columns_));
            const std::pair<int, int> next[] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
            for (const auto& [nx, ny] : next) {
                if (nx < 0 || ny < 0 || nx >= columns_ || ny >= rows_) continue;
                const std::size_t n = static_cast<std::size_t>(ny) * columns_ + nx;
                if (photo_[n] && !seen[n]) {
                    seen[n] = 1;
                    stack.push_back(n);
                }
            }
        }
        if (area.size() < kPictureCells)
            for (std::size_t at : area) photo_[at] = 0;
    }
    if (std::none_of(photo_.begin(), photo_.end(), [](std::uint8_t p) { return p != 0; })) {
        photo_.clear();
        return;
    }
    // Grown by a cell: the cells across a picture's border hold the page's background as well and
    // read as no grain, yet its edges are where the recogniser sees marks.
    const std::vector<std::uint8_t> core = photo_;
    for (int cy = 0; cy < rows_; ++cy)
        for (int cx = 0; cx < columns_; ++cx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx >= 0 && ny >= 0 && nx < columns_ && ny < rows_ && core[static_cast<std::size_t>(ny) * columns_ + nx])
                        photo_[static_cast<std::size_t>(cy) * columns_ + cx] = 1;
                }
}

double PictureMask::share(const NormalizedBox& box) const {
    if (photo_.empty()) return 0;
    // Cells whose centre lies inside the box; a box narrower than a cell takes the cell it is in.
    // Cell positions are clamped as doubles first: a box may hold any value, NaN included.
    const auto span = [](double from, double length, int pixels, int cells) {
        const auto cell = [&](double v) { return std::clamp(v * pixels / kPictureCell - 0.5, -1.0, double(cells)); };
        const double a = cell(from), b = cell(from + length);
        int first = static_cast<int>(std::ceil(a)), last = static_cast<int>(std::floor(b));
        if (first > last) first = last = static_cast<int>(std::lround((a + b) / 2));
        return std::pair{std::clamp(first, 0, cells - 1), std::clamp(last, 0, cells - 1)};
    };
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height))
        return 0;
    const auto [x0, x1] = span(box.x, box.width, width_, columns_);
    const auto [y0, y1] = span(box.y, box.height, height_, rows_);
    std::size_t photo = 0, all = 0;
    for (int cy = y0; cy <= y1; ++cy)
        for (int cx = x0; cx <= x1; ++cx) {
            photo += photo_[static_cast<std::size_t>(cy) * columns_ + cx];
            ++all;
        }
    return all ? static_cast<double>(photo) / static_cast<double>(all) : 0;
}

bool isPhoto(Pix* pix) {
    if (!pix) return false;
    const l_int32 depth = pixGetDepth(pix);
    if ((depth != 8 && depth != 32) || pixGetColormap(pix)) return false;
    const int w = pixGetWidth(pix), h = pixGetHeight(pix), wpl = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    std::array<std::uint32_t, 256> levels{};
    std::uint32_t samples = 0;
    // Every other pixel of every other row: a background's level shows as well as in all.
    for (int y = 0; y < h; y += 2) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < w; x += 2) {
            int level;
            if (depth == 8) {
                level = static_cast<int>(GET_DATA_BYTE(line, x));
            } else {
                l_int32 r, g, b;
                Leptonica::rgbValues(line[x], r, g, b);
                level = (77 * r + 150 * g + 29 * b) >> 8;
            }
            ++levels[static_cast<std::size_t>(level)];
            ++samples;
        }
    }
    return samples > 0 && 5 * *std::max_element(levels.begin(), levels.end()) < samples;
}

namespace {

// Three letters or digits in a row, or two Hangul syllables.
bool holdsWord(std::string_view text) {
    int letters = 0, syllables = 0;
    for (const char32_t cp : Unicode::codePoints(text)) {
        const bool syllable = cp >= 0xAC00 && cp <= 0xD7A3;
        letters = u_isalnum(static_cast<UChar32>(cp)) ? letters + 1 : 0;
        syllables = syllable ? syllables + 1 : 0;
        if (letters >= 3 || syllables >= 2) return true;
    }
    return false;
}

bool overlapping(const NormalizedBox& a, const NormalizedBox& b) {
    return overlap(a.x, a.x + a.width, b.x, b.x + b.width) > 0 && overlap(a.y, a.y + a.height, b.y, b.y + b.height) > 0;
}

}  // namespace

std::vector<OCRLine> photoLines(std::vector<OCRLine> layout, std::vector<OCRLine> block, double minConfidence) {
    std::erase_if(layout, [](const OCRLine& line) { return !holdsWord(line.text); });
    const std::size_t found = layout.size();
    for (OCRLine& line : block) {
        if (line.confidence < minConfidence || !holdsWord(line.text)) continue;
        if (std::any_of(layout.begin(), layout.begin() + static_cast<std::ptrdiff_t>(found),
                        [&](const OCRLine& other) { return overlapping(line.box, other.box); }))
            continue;
        layout.push_back(std::move(line));
    }
    return layout;
}

std::vector<OCRLine> dropPictureText(std::vector<OCRLine> lines, const PictureMask& mask, double minConfidence) {
    if (mask.empty()) return lines;
    std::erase_if(lines, [&](const OCRLine& line) {
        return line.confidence < minConfidence && mask.share(line.box) >= kInsidePicture;
    });
    return lines;
}

}  // namespace yelto::OCRCleanup
