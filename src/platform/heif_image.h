#pragma once

// HEIF and HEIC pictures by libheif, for ImageSource; nothing outside src/platform includes it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "ocr/picture.h"

namespace yelto::HEIF {

// The bytes open with an ISO base media file type box of a brand libheif decodes.
bool isHEIF(std::string_view bytes);

// The stored width and height of the primary image, before any rotation or mirroring; none
// when the container does not parse or names no primary image.
std::optional<std::pair<std::int64_t, std::int64_t>> size(std::string_view bytes);

// The primary image as stored (rotation and mirroring left out, like the other formats' first
// image), RGB or RGBA; false when it does not decode or holds more than maxPixels.
bool decode(std::string_view bytes, Picture& out, std::int64_t maxPixels);

}  // namespace yelto::HEIF
