#include "platform/linux_tiler.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>

#include "core/error.h"
#include "core/sha256.h"
#include "ocr/picture.h"
#include "platform/image_source.h"
#include "platform/png_stream.h"

namespace yelto {
namespace fs = std::filesystem;

ImageSize LinuxTiler::size(const fs::path& image) const {
    const auto [width, height] = ImageSource::size(image.string());
    return {width, height};
}

namespace {

// The rectangle clipped to a width × height picture; none when nothing of it lies inside.
// Clipped in 64 bits, so no sum overflows.
std::optional<PNGStream::Cut> clipped(const PixelRect& r, std::int64_t width, std::int64_t height) {
    const auto end = [](std::int64_t start, std::int64_t length) {
        return length > 0 && start > INT64_MAX - length ? INT64_MAX : start + length;
    };
    PNGStream::Cut c{std::max<std::int64_t>(r.x, 0), std::max<std::int64_t>(r.y, 0), std::min(end(r.x, r.w), width),
                     std::min(end(r.y, r.h), height), {}};
    if (c.x1 <= c.x0 || c.y1 <= c.y0) return std::nullopt;
    return c;
}

fs::path makeTileFolder() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "yelto-tiles-XXXXXX").string();
    if (error) pattern = "/tmp/yelto-tiles-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw YeltoError::failed("임시 폴더를 만들 수 없습니다: " + std::string(std::strerror(errno)));
    return fs::path(pattern);
}

}  // namespace

std::vector<fs::path> LinuxTiler::crop(const fs::path& image, const std::vector<PixelRect>& rects) const {
    // A plain PNG is cut while it decodes; anything else is decoded whole first. The header
    // check gives both the loader's refusals (missing file, too many pixels).
    ImageSource::check(image.string());
    const std::optional<ImageSize> streamed = PNGStream::streamableSize(image);
    std::optional<Picture> picture;
    if (!streamed) picture = ImageSource::load(image.string());
    const std::int64_t width = streamed ? streamed->width : picture->width;
    const std::int64_t height = streamed ? streamed->height : picture->height;
    if (rects.empty()) return {};
    std::vector<PNGStream::Cut> cuts;
    cuts.reserve(rects.size());
    for (const PixelRect& r : rects) {
        auto c = clipped(r, width, height);
        if (!c) throw YeltoError::failed("그림을 자를 수 없습니다.");
        cuts.push_back(std::move(*c));
    }
    const fs::path folder = makeTileFolder();
    std::vector<fs::path> out;
    out.reserve(cuts.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        cuts[i].file = folder / ("t" + std::to_string(i) + ".png");
        out.push_back(cuts[i].file);
    }
    try {
        if (streamed) {
            PNGStream::cut(image, cuts);
            return out;
        }
        const std::size_t channels = static_cast<std::size_t>(picture->channels);
        for (const PNGStream::Cut& c : cuts) {
            Picture tile;
            tile.width = static_cast<int>(c.x1 - c.x0);
            tile.height = static_cast<int>(c.y1 - c.y0);
            tile.channels = picture->channels;
            const std::size_t rowBytes = tile.rowBytes();
            tile.pixels.resize(rowBytes * static_cast<std::size_t>(tile.height));
            for (std::int64_t y = c.y0; y < c.y1; ++y)
                std::memcpy(tile.pixels.data() + static_cast<std::size_t>(y - c.y0) * rowBytes,
                            picture->pixels.data() + static_cast<std::size_t>(y) * picture->rowBytes() +
                                static_cast<std::size_t>(c.x0) * channels,
                            rowBytes);
            ImageSource::savePNG(tile, c.file.string(), 0600);
        }
        return out;
    } catch (...) {
        std::error_code error;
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
