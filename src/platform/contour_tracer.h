#pragma once

#include <optional>
#include <vector>

#include "ocr/picture.h"

// Outlines of dark drawing on a light ground, found with OpenCV's image processing. The only
// translation unit that includes OpenCV for this is contour_tracer.cpp.
namespace yelto::ContourTracer {

// A point in fractions of the traced image's width and height, origin at the top-left.
struct ContourPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const ContourPoint&, const ContourPoint&) = default;
};

// One outline of ink and the outlines of ink nested inside it (inside its holes).
struct Contour {
    std::vector<ContourPoint> points;
    std::vector<Contour> children;
};

struct TraceOptions {
    int maxDimension = 1024;  // the longer side is reduced to this before tracing
    double contrast = 2.0;    // grey levels stretched about the middle grey by this factor
    int maxDepth = 2;         // nesting levels kept below the top-level outlines
};

// The top-level outlines in OpenCV's order: the picture reduced, made grey (alpha over white),
// contrast stretched, split by Otsu's threshold with the dark side as ink, then traced as a tree.
// A hole of the ink is not an outline of its own: what lies inside it is the outline's child.
std::vector<Contour> trace(const Picture& picture, const TraceOptions& options = {});

// A drawing split the way a reader sees it: the closed outlines (each one the inner border of a
// drawn ring of ink, so a box drawn with a pen is found once, by its inside) and the ink left when
// the rings and everything inside them are taken away (the lines between them), in the traced
// image's fractions.
struct Drawing {
    std::vector<std::vector<ContourPoint>> closed;   // inner borders, in OpenCV's order
    std::vector<std::vector<ContourPoint>> strokes;  // outer borders of the ink left
    double strokeWidth = 0;                          // the ink's typical width, in fractions of the longer side
};

// The picture made ink as trace() makes it; every hole of the ink is a closed outline, however
// deep, and the ink within 1.5 stroke widths of a closed outline's inside is its ring.
Drawing drawing(const Picture& picture, const TraceOptions& options = {});

// What lies inside a closed outline (fractions of the picture): the picture cut to the outline's
// box, every pixel outside the outline shrunk by `margin` pixels painted white, so a drawn shape's
// own ink does not reach the reading of what is written in it. Empty when nothing of it is on the
// picture.
Picture inside(const Picture& picture, const std::vector<ContourPoint>& outline, double margin);

// The closed polygon approximation (Douglas–Peucker) of the points within epsilon, in the points'
// own units; none when OpenCV refuses the input.
std::optional<std::vector<ContourPoint>> approximate(const std::vector<ContourPoint>& points, double epsilon);

}  // namespace yelto::ContourTracer
