#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/picture.h"
#include "platform/exif_reader.h"
#include "platform/face_detector.h"
#include "vision/best_cut.h"

namespace yelto::ShotAnalyzer {

// The photo extensions a folder is read for, lower case.
inline constexpr std::array<std::string_view, 7> exts = {"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff"};

// The measurements of the photos of a folder ("~" expanded, no recursion): the names whose
// extension, lower-cased, is one of exts, in code-point order, the first `limit` of them (a
// negative limit is 0), analysed by up to `workers` threads (0: up to 4) and returned in name
// order. A file that does not load as an image is left out, and still counts toward the limit.
// Throws YeltoError::notFound "폴더가 없습니다: FOLDER" (as given) when the folder cannot be
// listed, and the face detector's error when its models are missing.
std::vector<ShotInfo> folder(std::string_view folder, std::int64_t limit, unsigned workers = 0);

// The measurements of one photo: id is the file name, path the path with "~" expanded, width
// and height the stored size, date by `date`, no aesthetics, isUtility for a PNG or TIFF without
// camera make and model whose pixels are screenLike, sharpness and exposure of the picture, one
// face per detected face, and the vector. Throws ImageSource's errors when the file does not load, and the face detector's.
ShotInfo analyze(std::string_view path);

// Open exactly when the outline (x, y pairs) is more than 0.12 as high as it is wide; absent for
// 3 points or fewer or an outline without width.
std::optional<bool> eyeOpen(std::span<const FaceDetector::Point> points);

// The capture time as RFC 3339: DateTimeOriginal ("YYYY:MM:DD HH:MM:SS") with OffsetTimeOriginal
// when it is a valid offset, else with the offset the local time zone (TZ) had at that time.
// Absent without a capture time or when it is not a valid date and time.
std::optional<std::string> date(const Exif::Fields& fields);

// The variance of a Laplacian over an 8-bit grey copy 512 pixels wide (area average), as
// 1 - e^(-variance / 300). Absent when the copy would have fewer than 3 rows or more than
// 100 million pixels.
std::optional<double> sharpness(const Picture& picture);

// The same formula on the face box cropped from the picture, on a grey copy 128 pixels wide:
// the capture quality of the face, 0 to 1; 0.5 when the box holds no pixels.
double faceQuality(const Picture& picture, const FaceDetector::Box& box);

// The luma of the picture's average colour (8-bit channels), 0 to 1. Absent for an empty picture.
std::optional<double> exposure(const Picture& picture);

// Whether the pixels look drawn rather than photographed, as screenshots and documents are: the
// 16 commonest exact colours cover at least 60 % of the picture and two of them differ in luma by
// 64 levels or more (text or controls on a background). A camera's noise spreads a photo over
// thousands of colours; a picture of one colour has no contrast and is no document either.
bool screenLike(const Picture& picture);

// The feature vector: the 8 x 8 grey thumbnail (area average) less its mean, L2-normalised; an
// even picture keeps its 64 zeros. Near-duplicates score close to 1 by dot product.
std::vector<float> vector(const Picture& picture);

}  // namespace yelto::ShotAnalyzer
