#include "platform/face_detector.h"

#include <algorithm>
#include <array>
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

namespace {

// Whether the middle of the face box is a printed page: most of it within a few levels of the
// brightest tenth (paper), some of it far darker (ink). Skin, even pale or lit, spreads its levels.
bool printed(const Picture& picture, const Box& box) {
    const int x0 = static_cast<int>(std::clamp(box.x + 0.15 * box.width, 0.0, static_cast<double>(picture.width)));
    const int x1 = static_cast<int>(std::clamp(box.x + 0.85 * box.width, 0.0, static_cast<double>(picture.width)));
    const int y0 = static_cast<int>(std::clamp(box.y + 0.15 * box.height, 0.0, static_cast<double>(picture.height)));
    const int y1 = static_cast<int>(std::clamp(box.y + 0.85 * box.height, 0.0, static_cast<double>(picture.height)));
    std::array<std::size_t, 256> histogram{};
    std::size_t n = 0;
    const std::size_t channels = static_cast<std::size_t>(picture.channels);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p =
                picture.pixels.data() + static_cast<std::size_t>(y) * picture.rowBytes() + static_cast<std::size_t>(x) * channels;
            const int grey = channels < 3 ? p[0] : static_cast<int>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
            ++histogram[static_cast<std::size_t>(std::clamp(grey, 0, 255))];
            ++n;
        }
    if (n < 16) return false;
    int paper = 255;
    for (std::size_t seen = 0; paper > 0 && (seen += histogram[static_cast<std::size_t>(paper)]) < n / 10;) --paper;
    std::size_t even = 0, ink = 0;
    for (int level = 0; level < 256; ++level) {
        if (level >= paper - 16) even += histogram[static_cast<std::size_t>(level)];
        if (level <= paper - 90) ink += histogram[static_cast<std::size_t>(level)];
    }
    return paper >= 120 && even * 100 >= n * 55 && ink * 100 >= n * 2;
}

}  // namespace

bool hasEyes(const Picture& picture, const Face& face) {
    if (picture.empty() || picture.channels <= 0 ||
        picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(picture.height))
        return false;
    if (printed(picture, face.box)) return false;
    const std::optional<EyePatch> left = eyePatch(picture, face, face.leftEye);
    const std::optional<EyePatch> right = eyePatch(picture, face, face.rightEye);
    if (!left || !right || !(left->x < right->x)) return false;
    for (const EyePatch* eye : {&*left, &*right})
        if (eye->y < face.box.y || eye->y > face.box.y + face.box.height * 2 / 3) return false;
    return std::max(left->spread, right->spread) >= kEyeContrast;
}

Box coverBox(const Face& face) {
    double x0 = face.box.x, y0 = face.box.y, x1 = face.box.x + face.box.width, y1 = face.box.y + face.box.height;
    if (face.extent.width > 0 && face.extent.height > 0) {
        x0 = std::min(x0, face.extent.x), y0 = std::min(y0, face.extent.y);
        x1 = std::max(x1, face.extent.x + face.extent.width), y1 = std::max(y1, face.extent.y + face.extent.height);
    }
    const double w = x1 - x0, h = y1 - y0;
    return {x0 - 0.2 * w, y0 - 0.45 * h, 1.4 * w, 1.75 * h};
}

std::optional<double> pitch(const Face& face, int width, int height) {
    double degrees = 0;
    if (!PhotoModule::api().pitch(face, width, height, degrees)) return std::nullopt;
    return degrees;
}

}  // namespace yelto::FaceDetector
