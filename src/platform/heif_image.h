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
// when the container does not parse, names no primary image or holds a parameter set that
// disagrees with its item's size.
std::optional<std::pair<std::int64_t, std::int64_t>> size(std::string_view bytes);

// Every HEVC-coded item ('hvc1') and derived canvas ('grid', 'iovl') of the container declares
// at most maxPixels, and each sequence parameter set (in 'hvcC' or in the item's own stream)
// agrees with the item's 'ispe' size within the coding-block padding: libheif's decoder sizes
// its frames by the parameter set alone. False as well when the boxes do not parse. With head,
// the bytes may be the file's beginning only: item data they do not hold goes unchecked.
bool codedSizesFit(std::string_view bytes, std::int64_t maxPixels, bool head = false);

// The primary image with the container's rotation and mirroring applied (upright, as shown), RGB
// or RGBA; false when it does not decode, holds more than maxPixels or fails
// codedSizesFit (checked before anything is decoded).
bool decode(std::string_view bytes, Picture& out, std::int64_t maxPixels);

}  // namespace yelto::HEIF
