#include "platform/heif_image.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace yelto::HEIF {
namespace {

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

constexpr int kMaxSide = 32768;

// The primary image's handle; the context must outlive it. Reads without copying: the bytes
// outlive both.
struct Primary {
    Context context;
    Handle handle;
};

bool openPrimary(std::string_view bytes, Primary& out) {
    if (!isHEIF(bytes)) return false;
    out.context.reset(heif_context_alloc());
    if (!out.context) return false;
    // libheif's own cap on a side, never above its default.
    heif_context_set_maximum_image_size_limit(out.context.get(), kMaxSide);
    if (heif_context_read_from_memory_without_copy(out.context.get(), bytes.data(), bytes.size(), nullptr).code !=
        heif_error_Ok)
        return false;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(out.context.get(), &handle).code != heif_error_Ok || !handle)
        return false;
    out.handle.reset(handle);
    return true;
}

}  // namespace

bool isHEIF(std::string_view bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
    const int len = static_cast<int>(std::min<std::size_t>(bytes.size(), 4096));
    return heif_check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.data()), len) == heif_filetype_yes_supported;
}

std::optional<std::pair<std::int64_t, std::int64_t>> size(std::string_view bytes) {
    Primary primary;
    // The loader may hand only the file's head; decode checks the item data in full.
    if (!codedSizesFit(bytes, std::numeric_limits<std::int64_t>::max(), true) || !openPrimary(bytes, primary))
        return std::nullopt;
    const std::int64_t w = heif_image_handle_get_ispe_width(primary.handle.get());
    const std::int64_t h = heif_image_handle_get_ispe_height(primary.handle.get());
    if (w <= 0 || h <= 0) return std::nullopt;
    return std::make_pair(w, h);
}

bool decode(std::string_view bytes, Picture& out, std::int64_t maxPixels) {
    Primary primary;
    if (!codedSizesFit(bytes, maxPixels) || !openPrimary(bytes, primary)) return false;
    const std::int64_t w = heif_image_handle_get_ispe_width(primary.handle.get());
    const std::int64_t h = heif_image_handle_get_ispe_height(primary.handle.get());
    if (w <= 0 || h <= 0 || w * h > maxPixels) return false;

    const bool alpha = heif_image_handle_has_alpha_channel(primary.handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
        heif_decoding_options_alloc(), &heif_decoding_options_free);
    if (!options) return false;
    // The container's rotation and mirroring ('irot', 'imir') turn the picture upright, as a
    // phone's viewer shows it; its EXIF orientation repeats them and is not applied again.
    options->ignore_transformations = 0;
    heif_image* decoded = nullptr;
    if (heif_decode_image(primary.handle.get(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
                .code != heif_error_Ok ||
        !decoded)
        return false;
    const Image image(decoded);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > maxPixels) return false;
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    if (!plane || stride < width * channels) return false;

    out.width = width;
    out.height = height;
    out.channels = channels;
    out.pixels.resize(out.rowBytes() * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(out.pixels.data() + out.rowBytes() * static_cast<std::size_t>(y),
                    plane + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y), out.rowBytes());
    return true;
}

}  // namespace yelto::HEIF
