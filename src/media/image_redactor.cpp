#include "media/image_redactor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/output_file.h"
#include "platform/barcode_reader.h"
#include "platform/face_detector.h"
#include "platform/image_source.h"
#include "platform/ocr_engine.h"
#include "platform/png_stream.h"

namespace yelto::ImageRedactor {
namespace fs = std::filesystem;
namespace {

std::vector<PixelBox> realFaces(const Picture& picture) {
    std::vector<PixelBox> boxes;
    for (const FaceDetector::Face& f : FaceDetector::detect(picture, FaceDetector::kEveryFace)) {
        // A box over print (a receipt's TOTAL rows) is no face: covering it hides what was shared.
        if (!FaceDetector::hasEyes(picture, f)) continue;
        const FaceDetector::Box b = FaceDetector::coverBox(f);
        boxes.push_back({b.x, b.y, b.width, b.height});
    }
    return boxes;
}

std::vector<PixelBox> realCodes(const Picture& picture) {
    std::vector<PixelBox> boxes;
    for (const BarcodeReader::Code& c : BarcodeReader::find(picture))
        boxes.push_back({c.box.x, c.box.y, c.box.width, c.box.height});
    return boxes;
}

// A detector's boxes: a model or library that cannot load fails the call (the faces or codes
// would otherwise stay visible in an answer of success); any other failure on this picture
// contributes nothing.
std::vector<PixelBox> detect(const std::function<std::vector<PixelBox>(const Picture&)>& detector,
                             const Picture& picture) {
    try {
        return detector(picture);
    } catch (const YeltoError&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

Picture rgba(const Picture& picture) {
    if (picture.channels == 4) return picture;
    Picture out;
    out.width = picture.width;
    out.height = picture.height;
    out.channels = 4;
    const std::size_t count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    out.pixels.resize(count * 4);
    const int c = picture.channels;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = picture.pixels.data() + i * static_cast<std::size_t>(c);
        std::uint8_t* q = out.pixels.data() + i * 4;
        q[0] = p[0];
        q[1] = c >= 3 ? p[1] : p[0];
        q[2] = c >= 3 ? p[2] : p[0];
        q[3] = 255;
    }
    return out;
}

int clampEdge(double v, int limit) {
    if (!(v > 0)) return 0;  // NaN too
    if (v >= limit) return limit;
    return static_cast<int>(v);
}

}  // namespace

JSONValue Result::toJSON() const {
    JSONValue::Object counts;
    for (const auto& [kind, count] : kinds) counts.emplace(kind, JSONValue(count));
    return RecordBuilder()
        .field("output", output)
        .field("boxes", JSONValue(boxes))
        .field("kinds", JSONValue(std::move(counts)))
        .build();
}

std::string defaultOutput(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    std::string_view stem = path;
    // A name's leading dot starts no extension (".env"), nor does a trailing one stand alone.
    if (dot != std::string_view::npos && dot > nameStart && dot + 1 < path.size()) stem = path.substr(0, dot);
    return std::string(stem) + std::string(defaultSuffix);
}

Picture paint(const Picture& picture, const std::vector<RedactBox>& boxes) { return paint(picture, boxes, fill); }

Picture paint(const Picture& picture, const std::vector<RedactBox>& boxes, const std::uint8_t (&colour)[4]) {
    Picture out = rgba(picture);
    fillBoxes(out, boxes, colour);
    return out;
}

bool fillBoxes(Picture& picture, const std::vector<RedactBox>& boxes, const std::uint8_t (&colour)[4]) {
    if (picture.channels != 4 || picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(std::max(picture.height, 0)))
        return false;
    for (const RedactBox& b : boxes) {
        const int x0 = clampEdge(std::floor(b.x), picture.width), x1 = clampEdge(std::ceil(b.x + b.w), picture.width);
        const int y0 = clampEdge(std::floor(b.y), picture.height), y1 = clampEdge(std::ceil(b.y + b.h), picture.height);
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = picture.pixels.data() + picture.rowBytes() * static_cast<std::size_t>(y);
            for (int x = x0; x < x1; ++x) std::copy(colour, colour + 4, row + static_cast<std::size_t>(x) * 4);
        }
    }
    return true;
}

Result redact(const Request& request, const Engines& engines) {
    const Picture picture = ImageSource::load(request.path);
    const double width = picture.width, height = picture.height;

    std::vector<OCRLine> recognised = engines.recognize
                                          ? engines.recognize(picture, request.path)
                                          : OCREngine::recognize(picture, request.path, OCROptions{}).lines;
    std::vector<RedactLine> lines;
    std::string joined;
    for (const OCRLine& line : recognised) {
        lines.push_back({line.text, line.box.x * width, line.box.y * height, line.box.width * width,
                         line.box.height * height});
        for (const OCRWord& word : line.words)
            lines.back().words.push_back({word.start, word.end, word.box.x * width, word.box.width * width});
        if (lines.size() > 1) joined += "\n";
        joined += line.text;
    }
    std::vector<std::string> personNames;
    if (engines.names)
        for (const TextRange& r : engines.names->personNames(joined))
            if (r.start < r.end && r.end <= joined.size()) personNames.push_back(joined.substr(r.start, r.end - r.start));

    RedactOptions options;
    options.kinds = request.kinds;
    options.padding = padding;
    options.extraNames = request.names;
    std::vector<RedactBox> boxes = Redactor::plan(lines, options, personNames);

    const auto wanted = [&](const char* kind) { return !request.kinds || request.kinds->count(kind) > 0; };
    const auto add = [&](const std::vector<PixelBox>& found, const char* kind) {
        for (const PixelBox& b : found) boxes.push_back({b.x, b.y, b.w, b.h, kind, ""});
    };
    if (request.faces && wanted("face")) add(detect(engines.faces ? engines.faces : realFaces, picture), "face");
    if (request.codes && wanted("code")) add(detect(engines.codes ? engines.codes : realCodes, picture), "code");

    const std::string bytes = PNGStream::encode(paint(picture, boxes));

    const fs::path input = fs::path(expandTilde(request.path));
    OutputRequest place;
    place.given = request.output;
    place.inputs = {input};
    place.base = besideInput(input);
    place.defaultName = fs::path(defaultOutput(request.path)).filename().string();
    place.format = "PNG";
    place.extensions = {".png"};
    place.overwrite = request.overwrite;
    const std::string destination = request.output ? *request.output : defaultOutput(request.path);
    {
        const fs::path target = place.given ? fs::path(expandTilde(*place.given)) : place.base / place.defaultName;
        const fs::path absolute = (target.is_absolute() ? target : place.base / target).lexically_normal();
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(absolute, ec);
        if (!fs::is_directory(absolute.parent_path(), ec) ||
            (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_symlink(status)) ||
            absolute.filename().empty())
            throw YeltoError::failed("저장할 수 없습니다: " + destination);
    }
    const OutputFile output = OutputFile::place(place);
    try {
        output.write(bytes);
    } catch (const YeltoError& e) {
        if (e.kind() == YeltoError::Kind::Usage) throw;
        throw YeltoError::failed("저장에 실패했습니다: " + destination);
    }

    Result result;
    result.output = output.string();
    result.boxes = static_cast<std::int64_t>(boxes.size());
    for (const RedactBox& b : boxes) ++result.kinds[b.kind];
    return result;
}

}  // namespace yelto::ImageRedactor
