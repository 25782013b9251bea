#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"
#include "ocr/picture.h"

// Rectangles of a PNG file cut while its rows are decoded, so a large picture is never held
// whole: each row goes to the tiles that hold it, written as it arrives.
namespace yelto::PNGStream {

// A rectangle already clipped to the picture: x0 <= x < x1, y0 <= y < y1, none empty.
struct Cut {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::filesystem::path file;  // written 0600
};

// The width and height of a non-interlaced 8- or 16-bit PNG; none for anything else, which the
// caller then decodes whole.
std::optional<ImageSize> streamableSize(const std::filesystem::path& file);

// Writes every cut of the picture. Throws YeltoError::failed "PNG 저장 실패: PATH" for a tile that
// cannot be written and "이미지로 읽을 수 없는 파일입니다: PATH" when the file does not decode.
void cut(const std::filesystem::path& file, const std::vector<Cut>& cuts);

// The picture as the bytes of an 8-bit PNG file of its own channels (grey, RGB or RGBA, alpha
// kept as it is), with no chunk besides the image's. Throws YeltoError::failed
// "PNG로 만들 수 없는 그림입니다." for an empty or malformed picture.
std::string encode(const Picture& picture);

}  // namespace yelto::PNGStream
