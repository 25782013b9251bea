#pragma once

// Media: the shared operations over decoded pictures (hashes, grey areas, crops, PNG output).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/picture.h"

namespace yelto::Media {

// 64 lower-case hexadecimal digits: one bit per pixel of a 16 x 16 grey thumbnail (area
// average), set when the pixel is strictly brighter than the thumbnail's integer mean; top row
// first, the first pixel of each group of four the digit's most significant bit. An even picture
// (and an empty one) hashes to 64 zeros.
std::string averageHash(const Picture& picture);

// The picture's grey levels (BT.601 weights) averaged over a grid of cols x rows equal areas,
// each source pixel weighted by the part of it that falls in the cell; rows top to bottom. Empty
// for an empty picture or a grid without cells.
std::vector<double> greyArea(const Picture& picture, int cols, int rows);

// Differing bits of two hash texts, compared as far as the shorter reaches (a character that is
// not a hexadecimal digit counts as 0), plus 4 for every character by which the lengths differ.
int distance(std::string_view a, std::string_view b);

// The pixels of the picture inside box, its edges rounded outwards and held to the picture; an
// empty picture when nothing of the box lies on it.
Picture crop(const Picture& picture, const PixelBox& box);

// Writes the picture as a PNG file; a new file gets `mode` less the umask. Throws
// YeltoError::failed "PNG를 쓸 수 없습니다: PATH".
void writePNG(const Picture& picture, const std::filesystem::path& file, unsigned mode = 0644);

}  // namespace yelto::Media
