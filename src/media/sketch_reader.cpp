#include "media/sketch_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/image_source.h"
#include "platform/ocr_engine.h"
#include "text/unicode.h"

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

        const double fill = area > 0 ? polygonArea(points) / area : 0;

        if (area > 0 && fill >= 0.12 && std::min(w, h) >= 0.6 * minimum) {
            shapes.push_back({kindOf(contour.points, points, fill, centre.x, w), {minX, minY, w, h}});
            if (depth <= 1)
                for (const Contour& child : contour.children) visit(child, depth + 1);
            return;
        }
        strokes.push_back(strokeOf(contour.points, points));
    }

    // What a closed outline is drawn as, from its corners and how much of its box it fills.
    static std::string kindOf(const std::vector<ContourPoint>& raw, const std::vector<SketchPoint>& points,
                              double fill, double centreX, double w) {
        const auto polygon = ContourTracer::approximate(raw, kShapeEpsilon);
        const std::size_t vertices = polygon && !polygon->empty() ? polygon->size() : points.size();
        if (vertices > 5) return fill > 0.7 && fill < 0.83 ? "ellipse" : fill >= 0.83 ? "round" : "rect";
        const SketchPoint* top = &points[0];
        for (const SketchPoint& p : points)
            if (p.y < top->y) top = &p;
        return std::abs(top->x - centreX) < 0.2 * w && fill < 0.65 ? "diamond" : "rect";
    }

    // An open outline as the stroke between its two farthest points.
    SketchStroke strokeOf(const std::vector<ContourPoint>& raw, const std::vector<SketchPoint>& points) const {
        // An approximation with no points falls back to the outline itself, as a failed one does.
        const auto simplified = ContourTracer::approximate(raw, kStrokeEpsilon);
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
        return stroke;
    }

    // One inside of a drawn ring: a shape whose box reaches out over the ring's ink. Whether
    // one was added.
    bool closed(const std::vector<ContourPoint>& raw, double ink) {
        const std::vector<SketchPoint> points = pixels(raw);
        if (points.size() < 3) return false;
        const Bounds b = boundsOf(points);
        if (!b.finite() || std::max(b.w, b.h) < minimum || std::min(b.w, b.h) < 0.6 * minimum) return false;
        if (isLetters(b.centre(), b.area())) return false;
        const double fill = b.area() > 0 ? polygonArea(points) / b.area() : 0;
        if (fill < 0.3) return false;
        shapes.push_back({kindOf(raw, points, fill, b.centre().x, b.w),
                          {b.minX - ink, b.minY - ink, b.w + 2 * ink, b.h + 2 * ink}});
        return true;
    }

    // Ink outside every ring: a line between shapes, or a figure drawn solid.
    void open(const std::vector<ContourPoint>& raw, double ink) {
        const std::vector<SketchPoint> points = pixels(raw);
        if (points.size() < 3) return;
        const Bounds b = boundsOf(points);
        if (!b.finite() || isLetters(b.centre(), b.area()) || std::max(b.w, b.h) < minimum) return;
        const double fill = b.area() > 0 ? polygonArea(points) / b.area() : 0;
        // A line with its arrowhead fills a good part of its box too; a solid figure is thick.
        if (fill >= 0.6 && std::min(b.w, b.h) >= std::max(0.6 * minimum, 4 * ink)) {
            shapes.push_back({kindOf(raw, points, fill, b.centre().x, b.w), {b.minX, b.minY, b.w, b.h}});
            return;
        }
        SketchStroke stroke = strokeOf(raw, points);
        stroke.arrow = arrowOf(points, stroke, ink);
        strokes.push_back(std::move(stroke));
    }

    // Which end carries an arrowhead, read from the ink: across the line, the head spreads the
    // last quarter of its length well beyond the stroke's width and beyond the other end. Nothing
    // when neither end shows one, so the diagram's own reading of the points decides.
    static std::optional<std::string> arrowOf(const std::vector<SketchPoint>& outline, const SketchStroke& stroke, double ink) {
        if (stroke.points.size() < 2) return std::nullopt;
        const SketchPoint a = stroke.points.front(), b = stroke.points.back();
        const double length = a.distance(b);
        if (!(length > 0)) return std::nullopt;
        const double ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
        double spread[2][2] = {{0, 0}, {0, 0}};  // per end: lowest and highest offset across
        bool seen[2] = {false, false};
        for (const SketchPoint& p : outline) {
            const double along = (p.x - a.x) * ux + (p.y - a.y) * uy;
            const double across = -(p.x - a.x) * uy + (p.y - a.y) * ux;
            const int end = along <= 0.25 * length ? 0 : along >= 0.75 * length ? 1 : -1;
            if (end < 0) continue;
            double (&s)[2] = spread[end];
            if (!seen[end]) s[0] = s[1] = across;
            seen[end] = true;
            s[0] = std::min(s[0], across);
            s[1] = std::max(s[1], across);
        }
        const double start = spread[0][1] - spread[0][0], end = spread[1][1] - spread[1][0];
        const double head = std::max(3 * ink, 4.0);
        if (end >= head && end >= 2 * start) return "end";
        if (start >= head && start >= 2 * end) return "start";
        return std::nullopt;
    }

    struct Bounds {
        double minX, maxX, minY, maxY, w, h;
        SketchPoint centre() const { return {minX + w / 2, minY + h / 2}; }
        bool finite() const { return std::isfinite(minX) && std::isfinite(minY) && std::isfinite(w) && std::isfinite(h); }
        double area() const { return w * h; }
    };
    static Bounds boundsOf(const std::vector<SketchPoint>& points) {
        Bounds b{points[0].x, points[0].x, points[0].y, points[0].y, 0, 0};
        for (const SketchPoint& p : points) {
            b.minX = std::min(b.minX, p.x);
            b.maxX = std::max(b.maxX, p.x);
            b.minY = std::min(b.minY, p.y);
            b.maxY = std::max(b.maxY, p.y);
        }
        b.w = b.maxX - b.minX;
        b.h = b.maxY - b.minY;
        return b;
    }
    static double polygonArea(const std::vector<SketchPoint>& points) {
        double twice = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const SketchPoint& a = points[i];
            const SketchPoint& b = points[(i + 1) % points.size()];
            twice += a.x * b.y - b.x * a.y;
        }
        return std::abs(twice) / 2;
    }
};

// The distance from p to the segment from a to b.
double segmentDistance(const SketchPoint& p, const SketchPoint& a, const SketchPoint& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
    const double t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0;
    return p.distance({a.x + t * dx, a.y + t * dy});
}

// A recognised line is a word only when it holds a letter or digit and is more than one glyph:
// single marks are the recogniser's reading of an arrowhead or a corner.
bool isWords(const OCRLine& line) {
    bool readable = false;
    Unicode::forEachCodePoint(line.text, [&](char32_t cp, std::size_t, std::size_t) {
        readable = readable || Unicode::isLetter(cp) || (cp >= '0' && cp <= '9');
    });
    return readable && Unicode::graphemeCount(Unicode::trimSpaces(line.text)) > 1;
}

// The lines of a part of the picture (its box in picture pixels), placed in the whole picture.
void readInto(const Picture& part, const SketchRect& at, std::string_view source, std::vector<SketchText>& texts) {
    if (part.empty()) return;
    for (const OCRLine& line : OCREngine::recognize(part, source, OCROptions{}).lines)
        if (isWords(line))
            texts.push_back({line.text,
                             {at.x + line.box.x * part.width, at.y + line.box.y * part.height,
                              line.box.width * part.width, line.box.height * part.height}});
}

// Paints the box white, so the recogniser does not read it again.
void paper(Picture& picture, const SketchRect& box) {
    const int x0 = static_cast<int>(std::clamp(std::floor(box.x), 0.0, static_cast<double>(picture.width)));
    const int y0 = static_cast<int>(std::clamp(std::floor(box.y), 0.0, static_cast<double>(picture.height)));
    const int x1 = static_cast<int>(std::clamp(std::ceil(box.x + box.width), 0.0, static_cast<double>(picture.width)));
    const int y1 = static_cast<int>(std::clamp(std::ceil(box.y + box.height), 0.0, static_cast<double>(picture.height)));
    const std::size_t channels = static_cast<std::size_t>(picture.channels);
    for (int y = y0; y < y1; ++y)
        std::fill_n(picture.pixels.data() + static_cast<std::size_t>(y) * picture.rowBytes() + static_cast<std::size_t>(x0) * channels,
                    static_cast<std::size_t>(x1 - x0) * channels, std::uint8_t{255});
}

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

SketchInput drawn(const ContourTracer::Drawing& drawing, double width, double height, std::vector<SketchText> texts) {
    Reading reading{width, height, 0.03 * std::min(width, height), texts, {}, {}};
    double ink = drawing.strokeWidth * std::max(width, height);
    if (!std::isfinite(ink) || ink < 0) ink = 0;
    for (const auto& outline : drawing.closed) reading.closed(outline, ink);
    for (const auto& outline : drawing.strokes) reading.open(outline, ink);
    // The recogniser reads a line's arrowhead, or the line itself, as a word of two or three marks
    // ("ee", "ㅜㅠ"): a short text lying on a stroke or at its head is its ink, not a label.
    std::erase_if(texts, [&](const SketchText& text) {
        if (Unicode::graphemeCount(Unicode::trimSpaces(text.text)) > 3) return false;
        const SketchPoint centre{text.box.x + text.box.width / 2, text.box.y + text.box.height / 2};
        const double reach = std::max(2 * ink, text.box.height / 2);
        return std::any_of(reading.strokes.begin(), reading.strokes.end(), [&](const SketchStroke& stroke) {
            for (std::size_t k = 0; k < stroke.points.size(); ++k) {
                if (text.box.distance(stroke.points[k]) <= ink / 2) return true;
                if (k > 0 && segmentDistance(centre, stroke.points[k - 1], stroke.points[k]) <= reach) return true;
            }
            // The head spreads about six strokes back from its tip; a label sits along the shaft.
            if (!stroke.arrow || stroke.points.empty()) return false;
            const SketchPoint tip = *stroke.arrow == "start" ? stroke.points.front() : stroke.points.back();
            return text.box.distance(tip) <= 6 * std::max(ink, 1.0);
        });
    });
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
    const ContourTracer::Drawing drawing = ContourTracer::drawing(picture);
    double ink = drawing.strokeWidth * std::max(width, height);
    if (!std::isfinite(ink) || ink < 0) ink = 0;
    // The shapes first, without texts: each one's inside is read on its own, where the label is
    // the only writing, and the rest of the page with the shapes painted over.
    const std::vector<SketchText> none;
    Reading shapes{width, height, 0.03 * std::min(width, height), none, {}, {}};
    std::vector<SketchText> texts;
    Picture rest = picture;
    const std::string source(path);
    for (const auto& outline : drawing.closed) {
        if (!shapes.closed(outline, ink)) continue;
        const SketchShape& shape = shapes.shapes.back();
        // The inside starts one stroke in from the shape's box, where the ring ends.
        readInto(ContourTracer::inside(picture, outline, std::max(2.0, ink / 2)),
                 {shape.box.x + ink, shape.box.y + ink, shape.box.width - 2 * ink, shape.box.height - 2 * ink},
                 source, texts);
        paper(rest, shape.box);
    }
    readInto(rest, {0, 0, width, height}, source, texts);
    return drawn(drawing, width, height, std::move(texts));
}

}  // namespace yelto::SketchReader
