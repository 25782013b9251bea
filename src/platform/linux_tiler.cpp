#include "platform/linux_tiler.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "core/error.h"
#include "core/sha256.h"
#include "ocr/picture.h"
#include "platform/image_source.h"

namespace yelto {
namespace fs = std::filesystem;

ImageSize LinuxTiler::size(const fs::path& image) const {
    const auto [width, height] = ImageSource::size(image.string());
    return {width, height};
}

std::vector<fs::path> LinuxTiler::crop(const fs::path& image, const std::vector<PixelRect>& rects) const {
    const Picture picture = ImageSource::load(image.string());
    if (rects.empty()) return {};
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "yelto-tiles-XXXXXX").string();
    if (error) pattern = "/tmp/yelto-tiles-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw YeltoError::failed("임시 폴더를 만들 수 없습니다: " + std::string(std::strerror(errno)));
    const fs::path folder(pattern);
    try {
        std::vector<fs::path> out;
        out.reserve(rects.size());
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const PixelRect& r = rects[i];
            // Clipped in 64 bits, so no sum overflows.
            const std::int64_t x0 = std::max<std::int64_t>(r.x, 0), y0 = std::max<std::int64_t>(r.y, 0);
            const std::int64_t x1 = std::min<std::int64_t>(r.w > 0 && r.x > INT64_MAX - r.w ? INT64_MAX : r.x + r.w, picture.width);
            const std::int64_t y1 = std::min<std::int64_t>(r.h > 0 && r.y > INT64_MAX - r.h ? INT64_MAX : r.y + r.h, picture.height);
            if (x1 <= x0 || y1 <= y0) throw YeltoError::failed("그림을 자를 수 없습니다.");
            Picture tile;
            tile.width = static_cast<int>(x1 - x0);
            tile.height = static_cast<int>(y1 - y0);
            tile.channels = picture.channels;
            const std::size_t rowBytes = tile.rowBytes();
            tile.pixels.resize(rowBytes * static_cast<std::size_t>(tile.height));
            const std::size_t channels = static_cast<std::size_t>(picture.channels);
            for (std::int64_t y = y0; y < y1; ++y)
                std::memcpy(tile.pixels.data() + static_cast<std::size_t>(y - y0) * rowBytes,
                            picture.pixels.data() + static_cast<std::size_t>(y) * picture.rowBytes() +
                                static_cast<std::size_t>(x0) * channels,
                            rowBytes);
            fs::path file = folder / ("t" + std::to_string(i) + ".png");
            ImageSource::savePNG(tile, file.string(), 0600);
            out.push_back(std::move(file));
        }
        return out;
    } catch (...) {
        fs::remove_all(folder, error);
        throw;
    }
}

std::string LinuxTiler::fingerprint(const fs::path& image) const {
    const Picture picture = ImageSource::load(image.string());
    const std::string header = std::to_string(picture.width) + "x" + std::to_string(picture.height) + "x" +
                         std::to_string(picture.channels) + ":";
    const std::string_view pixels(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
    return SHA256::hexOfParts({header, pixels});
}

}  // namespace yelto
