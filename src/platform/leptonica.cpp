#include "platform/leptonica.h"

#include <cstdint>
#include <mutex>

namespace yelto::Leptonica {

void silence() {
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

PixPtr toPix(const Picture& picture) {
    if (picture.empty()) return nullptr;
    const int w = picture.width, h = picture.height, c = picture.channels;
    if (c != 1 && c != 3 && c != 4) return nullptr;
    if (picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(h)) return nullptr;
    PixPtr pix(pixCreate(w, h, c == 1 ? 8 : 32));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = picture.pixels.data() + picture.rowBytes() * static_cast<std::size_t>(y);
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        if (c == 1) {
            for (int x = 0; x < w; ++x) SET_DATA_BYTE(line, x, src[x]);
        } else {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = src + static_cast<std::ptrdiff_t>(x) * c;
                l_int32 r = p[0], g = p[1], b = p[2];
                if (c == 4 && p[3] != 255) {
                    // Transparent parts read as white paper.
                    const int a = p[3];
                    r = (r * a + 255 * (255 - a)) / 255;
                    g = (g * a + 255 * (255 - a)) / 255;
                    b = (b * a + 255 * (255 - a)) / 255;
                }
                line[x] = rgbPixel(r, g, b);
            }
        }
    }
    return pix;
}

bool toPicture(Pix* source, Picture& out) {
    if (!source) return false;
    PixPtr owned;
    Pix* pix = source;
    if (pixGetColormap(pix)) {
        owned.reset(pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC));
        if (!owned) return false;
        pix = owned.get();
    }
    const l_int32 depth = pixGetDepth(pix);
    if (depth == 32 && pixGetSpp(pix) == 4) {
        PixPtr flat(pixAlphaBlendUniform(pix, 0xffffff00));
        if (!flat) return false;
        owned = std::move(flat);
        pix = owned.get();
    } else if (depth != 32 && depth != 8) {
        PixPtr grey(pixConvertTo8(pix, 0));
        if (!grey) return false;
        owned = std::move(grey);
        pix = owned.get();
    }
    const bool colour = pixGetDepth(pix) == 32;
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    if (w <= 0 || h <= 0) return false;
    out.width = w;
    out.height = h;
    out.channels = colour ? 3 : 1;
    out.pixels.assign(out.rowBytes() * static_cast<std::size_t>(h), 0);
    const l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        std::uint8_t* dst = out.pixels.data() + out.rowBytes() * static_cast<std::size_t>(y);
        if (colour) {
            for (int x = 0; x < w; ++x) {
                l_int32 r, g, b;
                rgbValues(line[x], r, g, b);
                dst[3 * x] = static_cast<std::uint8_t>(r);
                dst[3 * x + 1] = static_cast<std::uint8_t>(g);
                dst[3 * x + 2] = static_cast<std::uint8_t>(b);
            }
        } else {
            for (int x = 0; x < w; ++x) dst[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
        }
    }
    return true;
}

}  // namespace yelto::Leptonica
