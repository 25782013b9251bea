#include "platform/contour_tracer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace yelto::ContourTracer {
namespace {

// Grey levels of the picture; alpha is laid over white, so transparent ground reads as paper.
cv::Mat greyOf(const Picture& picture) {
    cv::Mat grey(picture.height, picture.width, CV_8UC1);
    const int channels = picture.channels;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.rowBytes();
        std::uint8_t* out = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
            std::uint32_t value = channels < 3 ? p[0] : (299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u;
            const std::uint32_t alpha = channels == 4 ? p[3] : channels == 2 ? p[1] : 255u;
            value = (value * alpha + 255u * (255u - alpha) + 127u) / 255u;
            out[x] = static_cast<std::uint8_t>(value);
        }
    }
    return grey;
}

struct Tree {
    const std::vector<std::vector<cv::Point>>& contours;
    const std::vector<cv::Vec4i>& hierarchy;  // next, previous, first child, parent
    double width, height;
    int maxDepth;

    Contour outline(int index, int depth) const {
        Contour contour;
        contour.points.reserve(contours[static_cast<std::size_t>(index)].size());
        for (const cv::Point& p : contours[static_cast<std::size_t>(index)])
            contour.points.push_back({(p.x + 0.5) / width, (p.y + 0.5) / height});
        if (depth >= maxDepth) return contour;
        // Children of an outer border are the borders of its holes; what is drawn inside a hole
        // is an outer border again, one level further down.
        for (int hole = hierarchy[static_cast<std::size_t>(index)][2]; hole >= 0;
             hole = hierarchy[static_cast<std::size_t>(hole)][0])
            for (int inner = hierarchy[static_cast<std::size_t>(hole)][2]; inner >= 0;
                 inner = hierarchy[static_cast<std::size_t>(inner)][0])
                contour.children.push_back(outline(inner, depth + 1));
        return contour;
    }
};

// The picture's ink: reduced, grey, contrast stretched and split by Otsu's threshold, dark side
// set. Empty when there is no picture or no threshold between two classes.
cv::Mat inkOf(const Picture& picture, const TraceOptions& options) {
    if (picture.empty() || picture.channels < 1 || picture.channels > 4 ||
        picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(picture.height))
        return {};
    cv::Mat grey = greyOf(picture);
    const int longer = std::max(grey.cols, grey.rows);
    if (options.maxDimension > 0 && longer > options.maxDimension) {
        const double scale = static_cast<double>(options.maxDimension) / longer;
        const int w = std::max(1, static_cast<int>(std::lround(grey.cols * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(grey.rows * scale)));
        cv::Mat small;
        cv::resize(grey, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        grey = small;
    }
    cv::Mat stretched;
    grey.convertTo(stretched, CV_8U, options.contrast, 128.0 * (1.0 - options.contrast));
    cv::Mat ink;
    cv::threshold(stretched, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    // An even picture has no threshold between two classes: Otsu then marks everything or
    // nothing, and everything is no drawing either.
    if (cv::countNonZero(ink) == ink.rows * ink.cols) return {};
    return ink;
}

std::vector<ContourPoint> fractions(const std::vector<cv::Point>& points, double width, double height) {
    std::vector<ContourPoint> out;
    out.reserve(points.size());
    for (const cv::Point& p : points) out.push_back({(p.x + 0.5) / width, (p.y + 0.5) / height});
    return out;
}

}  // namespace

std::vector<Contour> trace(const Picture& picture, const TraceOptions& options) {
    const cv::Mat ink = inkOf(picture, options);
    if (ink.empty()) return {};

    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(ink, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    const Tree tree{contours, hierarchy, static_cast<double>(ink.cols), static_cast<double>(ink.rows),
                    options.maxDepth};
    std::vector<Contour> top;
    for (std::size_t i = 0; i < contours.size(); ++i)
        if (hierarchy[i][3] < 0) top.push_back(tree.outline(static_cast<int>(i), 0));
    return top;
}

Drawing drawing(const Picture& picture, const TraceOptions& options) {
    Drawing out;
    cv::Mat ink = inkOf(picture, options);
    if (ink.empty()) return out;
    const double width = ink.cols, height = ink.rows;

    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(ink, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    // A stroke of length L and width w has about L * w pixels and a border about 2 L long.
    double border = 0;
    for (const auto& c : contours) border += cv::arcLength(c, true);
    const double inkPixels = cv::countNonZero(ink);
    const double stroke = border > 0 ? std::max(1.0, 2 * inkPixels / border) : 1.0;
    out.strokeWidth = stroke / std::max(width, height);

    // In RETR_CCOMP's two levels every child is the border of a hole.
    std::vector<int> holes;
    for (std::size_t i = 0; i < contours.size(); ++i)
        if (hierarchy[i][3] >= 0) holes.push_back(static_cast<int>(i));
    // A hole holding another sizeable one is a frame around a group: only its ring goes, so the
    // lines drawn inside it stay. Any other hole goes with its ring and what is written inside.
    const double sizeable = std::pow(0.03 * std::min(width, height), 2);
    const int reach = static_cast<int>(std::ceil(1.5 * stroke)) + 1;
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * reach + 1, 2 * reach + 1));
    cv::Mat taken = cv::Mat::zeros(ink.size(), CV_8UC1);
    for (const int i : holes) {
        const auto& hole = contours[static_cast<std::size_t>(i)];
        out.closed.push_back(fractions(hole, width, height));
        const bool frame = std::any_of(holes.begin(), holes.end(), [&](int j) {
            const auto& other = contours[static_cast<std::size_t>(j)];
            return j != i && cv::contourArea(other) >= sizeable &&
                   cv::pointPolygonTest(hole, cv::Point2f(other[0]), false) > 0;
        });
        // Worked on the hole's own neighbourhood: a drawing's letters have holes by the dozen.
        const cv::Rect area = (cv::boundingRect(hole) + cv::Size(2 * reach, 2 * reach) - cv::Point(reach, reach)) &
                              cv::Rect(0, 0, ink.cols, ink.rows);
        cv::Mat inside = cv::Mat::zeros(area.size(), CV_8UC1);
        cv::drawContours(inside, contours, i, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(), 0, -area.tl());
        cv::Mat around;
        cv::dilate(inside, around, kernel);
        // The filled hole holds its border, the ring's innermost ink: a frame keeps only what
        // lies within that.
        if (frame) {
            cv::Mat within;
            cv::erode(inside, within, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
            around.setTo(0, within);
        }
        cv::Mat(taken, area).setTo(255, around);
    }
    ink.setTo(0, taken);
    std::vector<std::vector<cv::Point>> left;
    cv::findContours(ink, left, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    for (const auto& c : left) out.strokes.push_back(fractions(c, width, height));
    return out;
}

Picture inside(const Picture& picture, const std::vector<ContourPoint>& outline, double margin) {
    Picture out;
    if (picture.empty() || picture.channels < 1 || picture.channels > 4 || outline.size() < 3 ||
        picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(picture.height))
        return out;
    std::vector<cv::Point> points;
    points.reserve(outline.size());
    for (const ContourPoint& p : outline) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return out;
        points.emplace_back(static_cast<int>(std::lround(std::clamp(p.x, 0.0, 1.0) * picture.width - 0.5)),
                            static_cast<int>(std::lround(std::clamp(p.y, 0.0, 1.0) * picture.height - 0.5)));
    }
    const cv::Rect box = cv::boundingRect(points) & cv::Rect(0, 0, picture.width, picture.height);
    if (box.width <= 0 || box.height <= 0) return out;
    cv::Mat mask = cv::Mat::zeros(box.size(), CV_8UC1);
    for (cv::Point& p : points) p -= box.tl();
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255));
    const int shrink = std::isfinite(margin) ? static_cast<int>(std::clamp(std::ceil(margin), 0.0, 64.0)) : 0;
    if (shrink > 0)
        cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * shrink + 1, 2 * shrink + 1)));
    out.width = box.width;
    out.height = box.height;
    out.channels = picture.channels;
    out.pixels.resize(out.rowBytes() * static_cast<std::size_t>(out.height));
    const std::size_t channels = static_cast<std::size_t>(picture.channels);
    for (int y = 0; y < box.height; ++y) {
        const std::uint8_t* from = picture.pixels.data() + static_cast<std::size_t>(box.y + y) * picture.rowBytes() +
                                   static_cast<std::size_t>(box.x) * channels;
        std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(y) * out.rowBytes();
        const std::uint8_t* keep = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < box.width; ++x)
            for (std::size_t c = 0; c < channels; ++c)
                to[static_cast<std::size_t>(x) * channels + c] = keep[x] ? from[static_cast<std::size_t>(x) * channels + c] : 255;
    }
    return out;
}

std::optional<std::vector<ContourPoint>> approximate(const std::vector<ContourPoint>& points, double epsilon) {
    try {
        // OpenCV approximates integer or single-precision points only.
        std::vector<cv::Point2f> curve;
        curve.reserve(points.size());
        for (const ContourPoint& p : points) curve.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        std::vector<cv::Point2f> polygon;
        cv::approxPolyDP(curve, polygon, epsilon, true);
        std::vector<ContourPoint> out;
        out.reserve(polygon.size());
        for (const cv::Point2f& p : polygon) out.push_back({p.x, p.y});
        return out;
    } catch (const std::exception&) {
        // cv::Exception, caught by its base: naming it would load OpenCV at start for its type
        // information (app/CMakeLists.txt loads OpenCV on first use).
        return std::nullopt;
    }
}

}  // namespace yelto::ContourTracer
