#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr_result.h"
#include "ocr/picture.h"
#include "platform/face_detector.h"
#include "platform/exif_reader.h"
#include "vision/photo_index.h"

namespace yelto::PhotoIndexer {

// The photo extensions, lower case.
inline constexpr std::array<std::string_view, 9> exts = {"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "gif", "webp"};
// Recognised text is kept up to this many graphemes.
inline constexpr std::size_t maxTextGraphemes = 400;

struct Run {
    std::int64_t added = 0;
    std::int64_t total = 0;
    friend bool operator==(const Run&, const Run&) = default;
};

// Adds the photos below folder ("~" expanded; hidden files and folders skipped, folder links not
// followed) that the index in `into` does not hold under their path, at most limit of them, and
// rewrites the index whole, sorted by path (scalar values after NFC), the first of entries sharing
// a path kept. Files that do not decode are skipped uncounted; new photos are measured on up to
// four threads. Runs on one data folder are
// serialised (in the process and across processes by photo-index.json.lock). An index that exists
// but does not decode is moved aside ("photo-index.json.bad-<time>") before the rewrite.
// Throws YeltoError::notFound "폴더가 없습니다: FOLDER" (as given) when the folder cannot be walked,
// YeltoError::failed when the index cannot be read or written.
Run index(std::string_view folder, std::int64_t limit, const std::filesystem::path& into);

// Lines the recogniser reads with less confidence than this are left out of a photo's text: on
// photos without text it reads texture as short junk words ("ee", "Oe") that searches would match.
inline constexpr double kTextConfidence = 0.7;

// The measurements of one decoded photo: no labels (there is no classifier here), confidentText
// of the fast OCR's lines up to maxTextGraphemes, countFaces of the detector's faces (0 when it
// cannot run), the shot analyzer's vector by unitVector. id, path and date are left to the caller.
PhotoEntry measure(const Picture& picture, const std::string& path);

// The words of the lines read with at least kTextConfidence, joined by spaces; words without a
// letter or digit ("~", "|") are left out, and so is a line left with a single glyph.
std::string confidentText(const std::vector<OCRLine>& lines);
// The faces that have eyes where the landmarks put them (FaceDetector::hasEyes).
std::int64_t countFaces(const Picture& picture, const std::vector<FaceDetector::Face>& faces);
// The vector at unit length; nothing when it has no length (a picture of one colour), so the index
// never holds a vector that cannot be compared.
std::optional<std::vector<float>> unitVector(std::vector<float> vector);

// "YYYY:MM:DD HH:MM:SS" (runs of spaces as one, outer spaces ignored) as "YYYY-MM-DDTHH:MM:SS";
// nothing unless the value splits into exactly two parts.
std::optional<std::string> exifDateText(std::string_view raw);
// DateTimeOriginal when present (nothing when it is malformed), else the TIFF DateTime.
std::optional<std::string> exifDate(const Exif::Fields& fields);
// The file's birth time (statx) in the local zone, "yyyy-MM-ddTHH:mm:ss"; nothing when the
// file system keeps none.
std::optional<std::string> fileDate(const std::filesystem::path& file);

}  // namespace yelto::PhotoIndexer
