#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ocr/picture.h"

namespace yelto::ImageSource {

// Pictures whose header declares more pixels than this are refused before decoding.
inline constexpr std::int64_t maxPixels = 100'000'000;
// Image files and clipboard data larger than this are refused.
inline constexpr std::size_t maxBytes = std::size_t{256} << 20;

// The first image of a PNG, JPEG, TIFF, GIF, WebP, BMP, PNM or HEIF/HEIC file, turned upright:
// the EXIF orientation a phone or scanner stored is applied (a HEIF's own rotation and mirroring
// instead), so every reader sees the picture as it is shown ("~" expanded). Throws
// YeltoError::notFound "파일이 없습니다: PATH" when nothing is there and YeltoError::failed
// "이미지로 읽을 수 없는 파일입니다: PATH" for a folder, FIFO, device, non-image, damaged image
// or one of more than maxPixels; PATH as the caller gave it.
Picture load(std::string_view path);

// load, but a JPEG decodes at 1/2, 1/4 or 1/8 of its size (the DCT's own scaling) as long as its
// longer side stays at least minSide; other formats decode at full size. Same errors as load.
Picture loadReduced(std::string_view path, std::int64_t minSide);

// The cheap half of load: the file opens as a regular file and its header decodes to a size
// within maxPixels. Same errors as load.
void check(std::string_view path);

// The first image of the bytes. Throws YeltoError::failed "이미지로 읽을 수 없는 데이터입니다.".
Picture loadData(std::string_view bytes);

// The picture on the clipboard: PNG data, else TIFF, else JPEG, else the first file of a
// copied file list. Throws YeltoError::notFound "클립보드에 이미지가 없습니다." when there is
// none, YeltoError::failed "이미지로 읽을 수 없는 데이터입니다." when the first image data found
// does not decode (no other type is tried), the errors of load for a copied file, and
// YeltoError::failed when the clipboard cannot be reached at all.
Picture loadClipboard();

// The width and height of the upright picture (the header's, swapped for a quarter turn), without
// decoding the pixels. Same errors as load.
std::pair<std::int64_t, std::int64_t> size(std::string_view path);

// The picture as an EXIF orientation (Exif::orientation) says to show it; 1 and values out of
// range give it unchanged.
Picture upright(const Picture& picture, int orientation);

// Writes the picture as a PNG file ("~" expanded); a new file gets mode less the umask. Throws
// YeltoError::failed "저장할 수 없는 경로입니다: PATH" when the file cannot be opened as a regular
// file, and "PNG 저장 실패: PATH" when encoding or writing fails.
void savePNG(const Picture& picture, std::string_view path, unsigned mode = 0644);

// The local path of the first file URL of a text/uri-list, none when there is none.
std::optional<std::string> firstFilePath(std::string_view uriList);

}  // namespace yelto::ImageSource
