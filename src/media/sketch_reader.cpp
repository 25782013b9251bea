#include "media/sketch_reader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/image_source.h"
#include "platform/ocr_engine.h"

namespace yelto::SketchReader {
namespace {

using ContourTracer::Contour;
using ContourTracer::ContourPoint;

constexpr double kShapeEpsilon = 0.01;
constexpr double kStrokeEpsilon = 0.004;
constexpr double kTextMargin = 2;

struct Reading {
    double width, height;
    double minimum;  // 3 % of the shorter side
    const std::vector<SketchText>& texts;
    std::vector<SketchShape> shapes;
    std::vector<SketchStroke> strokes;

    std::vector<SketchPoint> pixels(const std::vector<ContourPoint>& points) const {
        std::vector<SketchPoint> out;
        out.reserve(points.size());
        for (const ContourPoint& p : points) out.push_back({p.x * width, p.y * height});
        return out;
    }

    bool isLetters(const SketchPoint& centre, double area) const {
        for (const SketchText& text : texts) {
            const SketchRect& b = text.box;
            if (centre.x >= b.x - kTextMargin && centre.x <= b.x + b.width + kTextMargin &&
                centre.y >= b.y - kTextMargin && centre.y <= b.y + b.height + kTextMargin &&
                area <= 1.5 * b.width * b.height)
                return true;
        }
        return false;
    }

    void visit(const Contour& contour, int depth) {
        const std::vector<SketchPoint> points = pixels(contour.points);
        if (points.size() < 3) return;
        double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
        for (const SketchPoint& p : points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        const double w = maxX - minX;
        const double h = maxY - minY;
        const double area = w * h;
        const SketchPoint centre{minX + w / 2, minY + h / 2};
        if (isLetters(centre, area)) return;
        if (std::max(w, h) < minimum) return;

        double twice = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const SketchPoint& a = points[i];
            const SketchPoint& b = points[(i + 1) % points.size()];
            twice += a.x * b.y - b.x * a.y;
        }
        const double fill = area > 0 ? std::abs(twice) / 2 / area : 0;

        if (area > 0 && fill >= 0.12 && std::min(w, h) >= 0.6 * minimum) {
            const auto polygon = ContourTracer::approximate(contour.points, kShapeEpsilon);
            const std::size_t vertices = polygon && !polygon->empty() ? polygon->size() : points.size();
            std::string kind;
            if (vertices > 5) {
                kind = fill > 0.7 && fill < 0.83 ? "ellipse" : fill >= 0.83 ? "round" : "rect";
            } else {
                const SketchPoint* top = &points[0];
                for (const SketchPoint& p : points)
                    if (p.y < top->y) top = &p;
                kind = std::abs(top->x - centre.x) < 0.2 * w && fill < 0.65 ? "diamond" : "rect";
            }
            shapes.push_back({std::move(kind), {minX, minY, w, h}});
            if (depth <= 1)
                for (const Contour& child : contour.children) visit(child, depth + 1);
            return;
        }

        // An approximation with no points falls back to the outline itself, as a failed one does.
        const auto simplified = ContourTracer::approximate(contour.points, kStrokeEpsilon);
        const std::vector<SketchPoint> line = simplified && !simplified->empty() ? pixels(*simplified) : points;
        std::size_t from = 0, to = 0;
        double farthest = 0;
        for (std::size_t i = 0; i < line.size(); ++i)
            for (std::size_t j = i + 1; j < line.size(); ++j) {
                const double d = line[i].distance(line[j]);
                if (d > farthest) {
                    farthest = d;
                    from = i;
                    to = j;
                }
            }
        SketchStroke stroke;
        if (to > from) stroke.points.assign(line.begin() + static_cast<std::ptrdiff_t>(from),
                                            line.begin() + static_cast<std::ptrdiff_t>(to) + 1);
        else stroke.points = {line[from], line[to]};
        strokes.push_back(std::move(stroke));
    }
};

}  // namespace

SketchInput outlines(const std::vector<Contour>& contours, double width, double height, std::vector<SketchText> texts) {
    Reading reading{width, height, 0.03 * std::min(width, height), texts, {}, {}};
    for (const Contour& contour : contours) reading.visit(contour, 0);
    SketchInput input;
    input.shapes = std::move(reading.shapes);
    input.strokes = std::move(reading.strokes);
    input.texts = std::move(texts);
    return input;
}

SketchInput read(std::string_view path) {
    const Picture picture = ImageSource::load(path);
    const double width = picture.width;
    const double height = picture.height;
    const OCRResult recognised = OCREngine::recognize(picture, path, OCROptions{});
    std::vector<SketchText> texts;
    texts.reserve(recognised.lines.size());
    for (const OCRLine& line : recognised.lines)
        texts.push_back({line.text,
                         {line.box.x * width, line.box.y * height, line.box.width * width, line.box.height * height}});
    return outlines(ContourTracer::trace(picture), width, height, std::move(texts));
}

}  // namespace yelto::SketchReader
