#include "media/media_raster.h"

#include <cstdint>
#include <vector>

namespace yelto::Media {

RGBAImage premultipliedRGBA(const Picture& picture) {
    const int channels = picture.channels;
    if (picture.empty() || channels < 1 || channels > 4 ||
        picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(picture.height))
        return {};
    const std::size_t count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    std::vector<std::uint8_t> out(count * 4);
    const std::uint8_t* in = picture.pixels.data();
    std::uint8_t* o = out.data();
    const auto scaled = [](std::uint32_t value, std::uint32_t alpha) {
        return static_cast<std::uint8_t>((value * alpha + 127u) / 255u);
    };
    for (std::size_t i = 0; i < count; ++i, in += channels, o += 4) {
        switch (channels) {
        case 1: o[0] = o[1] = o[2] = in[0]; o[3] = 255; break;
        case 2: o[0] = o[1] = o[2] = scaled(in[0], in[1]); o[3] = in[1]; break;
        case 3: o[0] = in[0]; o[1] = in[1]; o[2] = in[2]; o[3] = 255; break;
        default:
            o[0] = scaled(in[0], in[3]);
            o[1] = scaled(in[1], in[3]);
            o[2] = scaled(in[2], in[3]);
            o[3] = in[3];
        }
    }
    return RGBAImage(picture.width, picture.height, std::move(out));
}

}  // namespace yelto::Media
