#include "platform/face_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/error.h"
#include "platform/photo_module.h"

namespace yelto::FaceDetector {

std::vector<Box> find(const Picture& picture, Finder finder, const Models& models) {
    std::vector<Box> boxes;
    std::string error;
    if (!PhotoModule::api().find(picture, finder, models, boxes, error)) throw YeltoError::failed(error);
    return boxes;
}

std::vector<Face> detect(const Picture& picture, const Models& models) { return detect(picture, Search{}, models); }

std::vector<Face> detect(const Picture& picture, const Search& search, const Models& models) {
    std::vector<Face> faces;
    std::string error;
    if (!PhotoModule::api().detect(picture, models, search, faces, error)) throw YeltoError::failed(error);
    return faces;
}

namespace {

struct EyePatch {
    double x = 0, y = 0;  // centre, in the picture's pixels
    double spread = 0;    // standard deviation of the grey levels
};

// The patch as wide as the eye's outline and at least 0.4 of that high, centred on it.
std::optional<EyePatch> eyePatch(const Picture& picture, const Face& face, const std::vector<Point>& outline) {
    if (outline.size() < 6 || !(face.box.width > 0) || !(face.box.height > 0)) return std::nullopt;
    double minX = outline[0].x, maxX = outline[0].x, minY = outline[0].y, maxY = outline[0].y;
    for (const Point& p : outline) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const double w = std::max(2.0, (maxX - minX) * face.box.width);
    const double h = std::max((maxY - minY) * face.box.height, 0.4 * w);
    EyePatch patch{face.box.x + (minX + maxX) / 2 * face.box.width, face.box.y + (minY + maxY) / 2 * face.box.height, 0};
    if (!std::isfinite(patch.x) || !std::isfinite(patch.y)) return std::nullopt;
    const int x0 = static_cast<int>(std::clamp(std::floor(patch.x - w / 2), 0.0, static_cast<double>(picture.width)));
    const int x1 = static_cast<int>(std::clamp(std::ceil(patch.x + w / 2), 0.0, static_cast<double>(picture.width)));
    const int y0 = static_cast<int>(std::clamp(std::floor(patch.y - h / 2), 0.0, static_cast<double>(picture.height)));
    const int y1 = static_cast<int>(std::clamp(std::ceil(patch.y + h / 2), 0.0, static_cast<double>(picture.height)));
    double sum = 0, squares = 0, n = 0;
    const std::size_t channels = static_cast<std::size_t>(picture.channels);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p =
                picture.pixels.data() + static_cast<std::size_t>(y) * picture.rowBytes() + static_cast<std::size_t>(x) * channels;
            const double grey = channels < 3 ? p[0] : 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            sum += grey;
            squares += grey * grey;
            ++n;
        }
    if (n == 0) return std::nullopt;
    const double mean = sum / n;
    patch.spread = std::sqrt(std::max(0.0, squares / n - mean * mean));
    return patch;
}

}  // namespace

bool hasEyes(const Picture& picture, const Face& face) {
    if (picture.empty() || picture.channels <= 0 ||
        picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(picture.height))
        return false;
    const std::optional<EyePatch> left = eyePatch(picture, face, face.leftEye);
    const std::optional<EyePatch> right = eyePatch(picture, face, face.rightEye);
    if (!left || !right || !(left->x < right->x)) return false;
    for (const EyePatch* eye : {&*left, &*right})
        if (eye->y < face.box.y || eye->y > face.box.y + face.box.height * 2 / 3) return false;
    return std::max(left->spread, right->spread) >= kEyeContrast;
}

std::optional<double> pitch(const Face& face, int width, int height) {
    double degrees = 0;
    if (!PhotoModule::api().pitch(face, width, height, degrees)) return std::nullopt;
    return degrees;
}

}  // namespace yelto::FaceDetector
