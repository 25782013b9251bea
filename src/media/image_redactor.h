#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/json.h"
#include "ocr/ocr_result.h"
#include "ocr/picture.h"
#include "privacy/redactor.h"

namespace yelto::ImageRedactor {

// Planner padding: a share of each text line's height added on every side.
inline constexpr double padding = 0.15;
// The fill of every painted rectangle (red, green, blue, alpha).
inline constexpr std::uint8_t fill[4] = {26, 26, 26, 255};
inline constexpr std::string_view defaultSuffix = "-가림.png";

struct Request {
    std::string path = {};                              // the image; "~" allowed
    std::optional<std::string> output = {};             // absent: the default name beside `path`
    std::optional<std::set<std::string>> kinds = {};    // absent: every kind
    std::vector<std::string> names = {};                // always hidden where the text holds them
    bool faces = true;
    bool codes = true;
    bool overwrite = false;                             // an existing file at output may be replaced
};

struct Result {
    std::string output;  // absolute
    std::int64_t boxes = 0;
    std::map<std::string, std::int64_t> kinds;
    // Keys "output", "boxes", "kinds".
    JSONValue toJSON() const;
    friend bool operator==(const Result&, const Result&) = default;
};

// A box in the picture's pixels, top-left origin.
struct PixelBox {
    double x = 0, y = 0, w = 0, h = 0;
};

// The machine's engines, replaceable for tests. Empty members are the real ones: Tesseract
// (languages ko-KR and en-US, accurate), the face detector, zxing-cpp. A detector that cannot
// load throws YeltoError; any other failure of a detector on this picture yields no box.
struct Engines {
    std::function<std::vector<OCRLine>(const Picture&, std::string_view source)> recognize;
    std::function<std::vector<PixelBox>(const Picture&)> faces;
    std::function<std::vector<PixelBox>(const Picture&)> codes;
    std::shared_ptr<const NameDetector> names;  // null: names come from the request and the planner
};

// `path` with its last extension removed and defaultSuffix added, as written ("~" kept).
std::string defaultOutput(std::string_view path);

// Loads the image upright, plans the text boxes (Redactor::plan in pixels), adds the code boxes
// exactly as found and the real detector's faces with eyes as their whole-face box
// (FaceDetector::coverBox; a test's face engine's boxes as given), fills them all on an RGBA copy and writes that as a new PNG
// without the input's metadata, through a temp file and a rename (a failed write leaves the old
// file, the input included). Errors: those of ImageSource::load and the OCR engine;
// YeltoError::failed when a requested detector cannot load; "저장할 수 없습니다: DEST" when the
// destination's folder is missing or the destination is not a regular file, "저장에 실패했습니다:
// DEST" when writing fails (DEST as given, before "~" expansion).
Result redact(const Request& request, const Engines& engines = {});

// Fills the boxes on an RGBA copy of the picture, each from floor(x), floor(y) to ceil(x + w),
// ceil(y + h), cut to the picture.
Picture paint(const Picture& picture, const std::vector<RedactBox>& boxes);
// The same in another colour (four bytes in the picture's channel order).
Picture paint(const Picture& picture, const std::vector<RedactBox>& boxes, const std::uint8_t (&colour)[4]);
// The same fill in place on a picture of 4 channels (RGBA or BGRA); false for another kind.
bool fillBoxes(Picture& picture, const std::vector<RedactBox>& boxes, const std::uint8_t (&colour)[4]);

}  // namespace yelto::ImageRedactor
