#include "media/sketch_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "media/media.h"
#include "media/sketch_image_tool.h"
#include "platform/contour_tracer.h"
#include "productivity/sketch_diagram.h"
#include "support/sketch_fixtures.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using ContourTracer::Contour;
using ContourTracer::ContourPoint;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A white page to draw on in black ink.
cv::Mat page() { return cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(255, 255, 255)); }

Picture pictureOf(const cv::Mat& mat) {
    Picture p;
    p.width = mat.cols;
    p.height = mat.rows;
    p.channels = 3;
    p.pixels.assign(mat.data, mat.data + mat.total() * 3);
    return p;
}

SketchInput readDrawing(const cv::Mat& mat, std::vector<SketchText> texts = {}) {
    const Picture picture = pictureOf(mat);
    return SketchReader::outlines(ContourTracer::trace(picture), picture.width, picture.height, std::move(texts));
}

const cv::Scalar kInk(0, 0, 0);

void roundedBox(cv::Mat& mat, cv::Rect r, int radius, int thickness) {
    const int x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    cv::line(mat, {x0 + radius, y0}, {x1 - radius, y0}, kInk, thickness);
    cv::line(mat, {x0 + radius, y1}, {x1 - radius, y1}, kInk, thickness);
    cv::line(mat, {x0, y0 + radius}, {x0, y1 - radius}, kInk, thickness);
    cv::line(mat, {x1, y0 + radius}, {x1, y1 - radius}, kInk, thickness);
    cv::ellipse(mat, {x0 + radius, y0 + radius}, {radius, radius}, 0, 180, 270, kInk, thickness);
    cv::ellipse(mat, {x1 - radius, y0 + radius}, {radius, radius}, 0, 270, 360, kInk, thickness);
    cv::ellipse(mat, {x1 - radius, y1 - radius}, {radius, radius}, 0, 0, 90, kInk, thickness);
    cv::ellipse(mat, {x0 + radius, y1 - radius}, {radius, radius}, 0, 90, 180, kInk, thickness);
}

void polygon(cv::Mat& mat, std::vector<cv::Point> points, int thickness) {
    cv::polylines(mat, std::vector<std::vector<cv::Point>>{std::move(points)}, true, kInk, thickness);
}

// The box of a drawn outline is its outer edge of ink: within a few pixels of the drawn figure.
void expectBox(const SketchRect& box, double x, double y, double w, double h, double tolerance = 6) {
    EXPECT_NEAR(box.x, x, tolerance);
    EXPECT_NEAR(box.y, y, tolerance);
    EXPECT_NEAR(box.width, w, 2 * tolerance);
    EXPECT_NEAR(box.height, h, 2 * tolerance);
}

TEST(SketchReader, EachDrawnFigureGetsItsKind) {
    struct Case {
        const char* name;
        void (*draw)(cv::Mat&);
        const char* kind;
        double x, y, w, h;
    };
    const Case cases[] = {
        {"circle", [](cv::Mat& m) { cv::circle(m, {400, 300}, 150, kInk, 4); }, "ellipse", 250, 150, 300, 300},
        {"ellipse", [](cv::Mat& m) { cv::ellipse(m, {400, 300}, {220, 120}, 0, 0, 360, kInk, 4); }, "ellipse", 180,
         180, 440, 240},
        {"rounded box", [](cv::Mat& m) { roundedBox(m, {200, 150, 400, 260}, 70, 4); }, "round", 200, 150, 400,
         260},
        {"square", [](cv::Mat& m) { cv::rectangle(m, cv::Rect(250, 150, 300, 300), kInk, 4); }, "rect", 250, 150,
         300, 300},
        {"tilted square", [](cv::Mat& m) { polygon(m, {{300, 160}, {560, 200}, {520, 460}, {260, 420}}, 4); },
         "rect", 260, 160, 300, 300},
        {"rhombus", [](cv::Mat& m) { polygon(m, {{400, 100}, {600, 300}, {400, 500}, {200, 300}}, 4); }, "diamond",
         200, 100, 400, 400},
        {"triangle on its base", [](cv::Mat& m) { polygon(m, {{400, 120}, {620, 480}, {180, 480}}, 4); }, "diamond",
         180, 120, 440, 360},
        {"triangle leaning right", [](cv::Mat& m) { polygon(m, {{600, 120}, {620, 480}, {180, 480}}, 4); }, "rect",
         180, 120, 440, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat mat = page();
        c.draw(mat);
        const SketchInput input = readDrawing(mat);
        ASSERT_EQ(input.shapes.size(), 1u);
        EXPECT_EQ(input.shapes[0].kind, c.kind);
        expectBox(input.shapes[0].box, c.x, c.y, c.w, c.h);
        EXPECT_TRUE(input.strokes.empty());
    }
}

TEST(SketchReader, LineIsAStrokeFromEndToEnd) {
    cv::Mat mat = page();
    // Its box is 8 pixels high, below 0.6 of the minimum size (18 pixels): a stroke.
    cv::line(mat, {100, 300}, {700, 304}, kInk, 4);
    const SketchInput input = readDrawing(mat);
    ASSERT_TRUE(input.shapes.empty());
    ASSERT_EQ(input.strokes.size(), 1u);
    const SketchStroke& stroke = input.strokes[0];
    ASSERT_GE(stroke.points.size(), 2u);
    const SketchPoint& a = stroke.points.front();
    const SketchPoint& b = stroke.points.back();
    const SketchPoint left = a.x < b.x ? a : b;
    const SketchPoint right = a.x < b.x ? b : a;
    EXPECT_NEAR(left.x, 100, 6);
    EXPECT_NEAR(left.y, 300, 6);
    EXPECT_NEAR(right.x, 700, 6);
    EXPECT_NEAR(right.y, 304, 6);
    EXPECT_FALSE(stroke.arrow);
    EXPECT_FALSE(stroke.dashed);
}

TEST(SketchReader, SpeckAndBlankPageGiveNothing) {
    cv::Mat mat = page();
    EXPECT_TRUE(readDrawing(mat).shapes.empty());
    EXPECT_TRUE(readDrawing(mat).strokes.empty());
    // 3 % of 600 is 18 pixels; a dot 8 across is below it.
    cv::circle(mat, {400, 300}, 4, kInk, cv::FILLED);
    const SketchInput input = readDrawing(mat);
    EXPECT_TRUE(input.shapes.empty());
    EXPECT_TRUE(input.strokes.empty());
}

TEST(SketchReader, NestedShapesAreReadTwoLevelsDown) {
    cv::Mat mat = page();
    for (int i = 0; i < 4; ++i) cv::rectangle(mat, cv::Rect(100 + 60 * i, 60 + 60 * i, 600 - 120 * i, 480 - 120 * i), kInk, 4);
    const SketchInput input = readDrawing(mat);
    ASSERT_EQ(input.shapes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(input.shapes[static_cast<std::size_t>(i)].kind, "rect");
        expectBox(input.shapes[static_cast<std::size_t>(i)].box, 100 + 60 * i, 60 + 60 * i, 600 - 120 * i,
                  480 - 120 * i);
    }
}

TEST(SketchReader, BigPictureIsTracedReducedAndMappedBack) {
    cv::Mat mat(1500, 2000, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(mat, cv::Rect(500, 400, 1000, 700), kInk, 8);
    const SketchInput input = readDrawing(mat);
    ASSERT_EQ(input.shapes.size(), 1u);
    EXPECT_EQ(input.shapes[0].kind, "rect");
    expectBox(input.shapes[0].box, 496, 396, 1008, 708, 8);
}

TEST(SketchReader, OutlinesOfRecognisedLettersAreDropped) {
    cv::Mat mat = page();
    cv::rectangle(mat, cv::Rect(300, 250, 100, 60), kInk, 3);
    cv::rectangle(mat, cv::Rect(100, 100, 600, 400), kInk, 3);
    const SketchText word{"Start", {290, 240, 120, 80}};
    const SketchInput input = readDrawing(mat, {word});
    ASSERT_EQ(input.shapes.size(), 1u);
    expectBox(input.shapes[0].box, 100, 100, 600, 400);
    ASSERT_EQ(input.texts.size(), 1u);
    EXPECT_EQ(input.texts[0], word);
}

// The rules on outlines given directly, in pixels of a 1000 × 1000 picture (m = 30).
Contour outline(std::vector<std::pair<double, double>> pixels) {
    Contour c;
    for (auto [x, y] : pixels) c.points.push_back({x / 1000, y / 1000});
    return c;
}

TEST(SketchReader, RulesOnGivenOutlines) {
    const auto read = [](std::vector<Contour> contours) {
        return SketchReader::outlines(contours, 1000, 1000, {});
    };
    // Two points: dropped.
    EXPECT_TRUE(read({outline({{0, 0}, {500, 0}})}).strokes.empty());
    // A flat run (area 0) is a stroke between its ends.
    SketchInput flat = read({outline({{100, 200}, {300, 200}, {600, 200}, {300, 200}})});
    ASSERT_EQ(flat.strokes.size(), 1u);
    EXPECT_TRUE(flat.shapes.empty());
    // The approximation works in single precision.
    EXPECT_NEAR(flat.strokes[0].points.front().x, 100, 1e-3);
    EXPECT_NEAR(flat.strokes[0].points.front().y, 200, 1e-3);
    EXPECT_NEAR(flat.strokes[0].points.back().x, 600, 1e-3);
    EXPECT_NEAR(flat.strokes[0].points.back().y, 200, 1e-3);
    // Thin closed outline: shorter side 10 < 0.6 × 30, so a stroke.
    EXPECT_EQ(read({outline({{0, 0}, {400, 0}, {400, 10}, {0, 10}})}).strokes.size(), 1u);
    // Fill below 0.12: an L of thin arms is a stroke even though it is large.
    SketchInput ell = read({outline({{0, 0}, {10, 0}, {10, 490}, {500, 490}, {500, 500}, {0, 500}})});
    EXPECT_TRUE(ell.shapes.empty());
    EXPECT_EQ(ell.strokes.size(), 1u);
    // A stroke's children are not read; a shape's are.
    Contour box = outline({{0, 0}, {900, 0}, {900, 900}, {0, 900}});
    box.children.push_back(outline({{100, 100}, {400, 100}, {400, 400}, {100, 400}}));
    Contour line = outline({{100, 950}, {900, 950}, {100, 950}});
    line.children.push_back(outline({{100, 100}, {400, 100}, {400, 400}, {100, 400}}));
    const SketchInput both = read({box, line});
    EXPECT_EQ(both.shapes.size(), 2u);
    EXPECT_EQ(both.strokes.size(), 1u);
}

// The drawings a user makes with a paint program: 800 × 600, 6-px black strokes.
std::string savedDrawing(const test::TempDir& dir, const std::string& name, const cv::Mat& mat) {
    const std::string file = dir.file(name);
    Media::writePNG(pictureOf(mat), file);
    return file;
}

void label(cv::Mat& mat, const std::string& text, cv::Rect box) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 1.2, 2, &baseline);
    cv::putText(mat, text, {box.x + (box.width - size.width) / 2, box.y + (box.height + size.height) / 2},
                cv::FONT_HERSHEY_SIMPLEX, 1.2, kInk, 2, cv::LINE_AA);
}

// A rectangle and an ellipse joined by a line: one piece of ink whose two holes are the shapes.
// Drawn here and with Pillow, whose ellipse ring leaves curved ink in the corners of its box.
TEST(SketchReaderDrawing, ShapesJoinedByALine) {
    test::TempDir dir;
    cv::Mat mat = page();
    cv::rectangle(mat, cv::Rect(100, 200, 200, 200), kInk, 6);
    cv::ellipse(mat, {580, 300}, {120, 80}, 0, 0, 360, kInk, 6);
    cv::line(mat, {300, 300}, {460, 300}, kInk, 6);
    const std::string pillow = dir.file("pillow.png");
    ASSERT_NO_FATAL_FAILURE(test::drawShapesJoinedByALine(pillow));
    for (const std::string& file : {savedDrawing(dir, "shapes.png", mat), pillow}) {
        SCOPED_TRACE(file);
        const SketchInput input = SketchReader::read(file);
        ASSERT_EQ(input.shapes.size(), 2u);
        const auto byX = [&](std::size_t i) { return input.shapes[i].box.x; };
        const SketchShape& rect = byX(0) < byX(1) ? input.shapes[0] : input.shapes[1];
        const SketchShape& ellipse = byX(0) < byX(1) ? input.shapes[1] : input.shapes[0];
        EXPECT_EQ(rect.kind, "rect");
        expectBox(rect.box, 97, 197, 206, 206);
        EXPECT_EQ(ellipse.kind, "ellipse");
        expectBox(ellipse.box, 457, 217, 246, 166);
        ASSERT_EQ(input.strokes.size(), 1u);
        EXPECT_TRUE(input.texts.empty()) << input.texts[0].text;

        const SketchDiagram diagram = SketchToDiagram::build(input);
        ASSERT_EQ(diagram.nodes.size(), 2u);
        ASSERT_EQ(diagram.edges.size(), 1u);
        EXPECT_TRUE(diagram.looseTexts.empty());
        EXPECT_EQ(diagram.nodes[0].label, "");
        EXPECT_EQ(diagram.nodes[1].label, "");
    }
}

// A flow chart of three labelled boxes and two arrows: each label is read inside its box.
TEST(SketchReaderDrawing, FlowChartWithLabels) {
    test::TempDir dir;
    cv::Mat mat = page();
    const std::vector<std::pair<std::string, cv::Rect>> boxes = {
        {"Login", {50, 240, 180, 110}}, {"Check", {310, 240, 180, 110}}, {"Home", {570, 240, 180, 110}}};
    for (const auto& [text, box] : boxes) {
        cv::rectangle(mat, box, kInk, 6);
        label(mat, text, box);
    }
    cv::arrowedLine(mat, {233, 295}, {305, 295}, kInk, 6, cv::LINE_8, 0, 0.3);
    cv::arrowedLine(mat, {493, 295}, {565, 295}, kInk, 6, cv::LINE_8, 0, 0.3);
    const std::string file = savedDrawing(dir, "flow.png", mat);

    const SketchDiagram diagram = SketchToDiagram::build(SketchReader::read(file));
    ASSERT_EQ(diagram.nodes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(diagram.nodes[i].label, boxes[i].first);
        EXPECT_EQ(diagram.nodes[i].kind, "rect");
        expectBox(diagram.nodes[i].box, boxes[i].second.x - 3, boxes[i].second.y - 3, boxes[i].second.width + 6,
                  boxes[i].second.height + 6);
    }
    // Each arrow from its tail's box to its head's.
    std::set<std::pair<std::string, std::string>> edges;
    for (const DiagramEdge& edge : diagram.edges) {
        edges.emplace(edge.from, edge.to);
        EXPECT_TRUE(edge.directed);
    }
    EXPECT_EQ(edges, (std::set<std::pair<std::string, std::string>>{{"n1", "n2"}, {"n2", "n3"}}));
    EXPECT_EQ(diagram.edges.size(), 2u);
    EXPECT_TRUE(diagram.looseTexts.empty());

    const MCPToolResult text = SketchImageTool().call(*JSONValue::object({{"path", file}}).objectValue());
    EXPECT_FALSE(text.isError);
    EXPECT_TRUE(text.content.starts_with("노드 3개, 연결 2개")) << text.content;
}

// Arrows in four directions with filled heads, one with a label above it: each edge runs from
// the tail's box to the head's, and the heads are no text (they read "ee" and "ㅜㅠ").
TEST(SketchReaderDrawing, ArrowsInFourDirectionsWithFilledHeads) {
    struct Case {
        const char* why;
        cv::Rect a, b;
        cv::Point tail, tip;
        const char* label;  // written above or beside the line, or none
    };
    const Case cases[] = {
        {"right", {80, 220, 200, 160}, {520, 220, 200, 160}, {290, 300}, {510, 300}, nullptr},
        {"left", {80, 220, 200, 160}, {520, 220, 200, 160}, {510, 300}, {290, 300}, nullptr},
        {"down", {300, 40, 200, 140}, {300, 420, 200, 140}, {400, 190}, {400, 410}, nullptr},
        {"up", {300, 40, 200, 140}, {300, 420, 200, 140}, {400, 410}, {400, 190}, nullptr},
        {"left, labelled", {80, 220, 200, 160}, {520, 220, 200, 160}, {510, 300}, {290, 300}, "Yes"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        cv::Mat mat = page();
        cv::rectangle(mat, c.a, kInk, 6);
        cv::rectangle(mat, c.b, kInk, 6);
        // The shaft stops at the head's base; the head is a filled triangle.
        const cv::Point2d along = cv::Point2d(c.tip - c.tail) / cv::norm(c.tip - c.tail);
        const cv::Point2d across(-along.y, along.x);
        const cv::Point2d base = cv::Point2d(c.tip) - 34 * along;
        cv::line(mat, c.tail, cv::Point(base), kInk, 6);
        const std::vector<cv::Point> head = {c.tip, cv::Point(base + 18 * across), cv::Point(base - 18 * across)};
        cv::fillConvexPoly(mat, head, kInk);
        if (c.label) label(mat, c.label, {350, 230, 100, 40});
        const SketchDiagram diagram = SketchToDiagram::build(SketchReader::read(savedDrawing(dir, std::string(c.why) + ".png", mat)));
        ASSERT_EQ(diagram.nodes.size(), 2u);
        ASSERT_EQ(diagram.edges.size(), 1u);
        const DiagramEdge& edge = diagram.edges[0];
        const auto nodeAt = [&](const cv::Rect& r) {
            for (const DiagramNode& n : diagram.nodes)
                if (std::abs(n.box.x - r.x) < 10 && std::abs(n.box.y - r.y) < 10) return n.id;
            return std::string();
        };
        const bool forward = c.tip.x > c.tail.x || c.tip.y > c.tail.y;
        EXPECT_EQ(edge.from, nodeAt(forward ? c.a : c.b));
        EXPECT_EQ(edge.to, nodeAt(forward ? c.b : c.a));
        EXPECT_TRUE(edge.directed);
        EXPECT_EQ(edge.label.value_or(""), c.label ? c.label : "");
        EXPECT_TRUE(diagram.looseTexts.empty()) << diagram.looseTexts.front();
    }
}

TEST(SketchReaderDrawing, TracedDrawingSplitsRingsFromLines) {
    cv::Mat mat = page();
    cv::rectangle(mat, cv::Rect(100, 100, 200, 150), kInk, 6);
    cv::rectangle(mat, cv::Rect(500, 100, 200, 150), kInk, 6);
    cv::line(mat, {300, 175}, {500, 175}, kInk, 6);
    // A frame around a group keeps what is drawn inside it.
    cv::rectangle(mat, cv::Rect(40, 330, 720, 240), kInk, 6);
    cv::rectangle(mat, cv::Rect(100, 380, 160, 120), kInk, 6);
    cv::rectangle(mat, cv::Rect(540, 380, 160, 120), kInk, 6);
    cv::line(mat, {260, 440}, {540, 440}, kInk, 6);
    const ContourTracer::Drawing drawing = ContourTracer::drawing(pictureOf(mat));
    EXPECT_EQ(drawing.closed.size(), 5u);
    EXPECT_NEAR(drawing.strokeWidth * 800, 6, 1.5);
    const SketchInput input = SketchReader::drawn(drawing, kWidth, kHeight, {});
    EXPECT_EQ(input.shapes.size(), 5u);
    ASSERT_EQ(input.strokes.size(), 2u);
    for (const SketchStroke& stroke : input.strokes) {
        const double length = stroke.points.front().distance(stroke.points.back());
        EXPECT_GT(length, 150) << "a line between two boxes";
        EXPECT_LT(length, 290);
    }
    // Nothing drawn: nothing found.
    const ContourTracer::Drawing blank = ContourTracer::drawing(pictureOf(page()));
    EXPECT_TRUE(blank.closed.empty());
    EXPECT_TRUE(blank.strokes.empty());
}

}  // namespace
}  // namespace yelto
