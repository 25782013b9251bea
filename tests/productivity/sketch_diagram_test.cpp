#include "productivity/sketch_diagram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using SketchToDiagram::build;

SketchShape shape(std::string kind, double x, double y, double w, double h) { return {std::move(kind), {x, y, w, h}}; }
SketchText text(std::string words, double x, double y, double w = 20, double h = 10) {
    return {std::move(words), {x, y, w, h}};
}
SketchStroke stroke(std::vector<SketchPoint> points, std::optional<std::string> arrow = std::nullopt,
                    std::optional<bool> dashed = std::nullopt) {
    return {std::move(points), std::move(arrow), dashed};
}

TEST(SketchGeometry, Table) {
    const SketchRect box{0, 0, 10, 10};
    EXPECT_EQ(box.distance({10, 5}), 0);
    EXPECT_EQ(box.distance({5, 5}), 0);
    EXPECT_EQ(box.distance({13, 14}), 5);
    EXPECT_TRUE(box.contains(SketchPoint{12, 5}, 2));
    EXPECT_FALSE(box.contains(SketchPoint{12.5, 5}, 2));
    const SketchRect dot{3, 4, 0, 0};
    EXPECT_EQ(dot.area(), 0);
    EXPECT_TRUE(dot.contains(SketchPoint{3, 4}, 0));
    EXPECT_FALSE(dot.contains(SketchPoint{3, 4.1}, 0));
    EXPECT_TRUE(box.contains(SketchRect{1, 1, 9, 9}));
    EXPECT_FALSE(box.contains(SketchRect{1, 1, 10, 9}));
    EXPECT_EQ((SketchPoint{0, 0}).distance({3, 4}), 5);
}

TEST(SketchReading, StrictWithRecordPaths) {
    const auto message = [](const std::string& json) {
        try {
            SketchToDiagram::read(*parseJSON(json));
        } catch (const YeltoError& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    const std::string box = R"({"x":0,"y":0,"width":1,"height":1})";
    EXPECT_EQ(message(R"({"shapes":[{"kind":"a","box":)" + box + R"(},{"kind":"b","box":{"x":0,"y":0,"width":1,"height":"1"}}],"texts":[],"strokes":[]})"),
              "shapes[1].box.height: 숫자가 아님");
    EXPECT_EQ(message(R"({"shapes":[{"kind":"a"}],"texts":[],"strokes":[]})"), "shapes[0].box: 키 없음");
    EXPECT_EQ(message(R"({"shapes":"x","texts":[],"strokes":[]})"), "shapes: 배열이 아님");
    EXPECT_EQ(message(R"({"shapes":[],"texts":[]})"), "strokes: 키 없음");
    EXPECT_EQ(message(R"({"shapes":[],"texts":[],"strokes":[{"points":[{"x":1}]}]})"), "strokes[0].points[0].y: 키 없음");
    EXPECT_EQ(message(R"({"shapes":[],"texts":[],"strokes":[{"points":[],"dashed":"yes"}]})"),
              "strokes[0].dashed: true/false가 아님");
    const SketchInput ok = SketchToDiagram::read(
        *parseJSON(R"({"shapes":[],"texts":[],"strokes":[{"points":[],"dashed":null,"arrow":null,"extra":1},{"points":[],"arrow":"none","dashed":true}]})"));
    ASSERT_EQ(ok.strokes.size(), 2U);
    EXPECT_FALSE(ok.strokes[0].arrow || ok.strokes[0].dashed);
    EXPECT_EQ(ok.strokes[1], stroke({}, "none", true));
}

TEST(SketchBuild, ShapesUnitAndReadingOrder) {
    EXPECT_TRUE(build({}).nodes.empty());
    EXPECT_EQ(build({}).direction, "TD");
    EXPECT_EQ(build({}).mermaid, "flowchart TD");

    // Thin shapes are dropped; a box inside a larger one too; an overlap of exactly 0.8 stays.
    const SketchDiagram kept = build({{shape("a", 0, 0, 2, 50), shape("b", 0, 100, 2.5, 3), shape("outer", 200, 0, 100, 100),
                                       shape("inner", 210, 10, 40, 40), shape("p", 400, 0, 10, 10), shape("q", 402, 0, 10, 10)},
                                      {text("in", 215, 15)},
                                      {}});
    std::vector<std::string> kinds;
    for (const DiagramNode& n : kept.nodes) kinds.push_back(n.kind);
    // U is 20 (heights 3, 10, 10, 100): p and q share row 0, outer is row 2, b row 5.
    EXPECT_EQ(kinds, (std::vector<std::string>{"p", "q", "outer", "b"}));
    EXPECT_EQ(kept.nodes[2].label, "in");

    // Heights 10, 30, 50, 70 give U = 50: centres at y 20 and 45 share a row, 55 is the next.
    const SketchDiagram rows = build({{shape("r0b", 300, 15, 10, 10), shape("r0a", 100, 30, 30, 30),
                                       shape("r1", 0, 30, 10, 50), shape("x", 600, -15, 10, 70)},
                                      {},
                                      {}});
    std::vector<std::string> order;
    for (const DiagramNode& n : rows.nodes) order.push_back(n.kind + "=" + n.id);
    EXPECT_EQ(order, (std::vector<std::string>{"r0a=n1", "r0b=n2", "x=n3", "r1=n4"}));
}

TEST(SketchBuild, TextsAndLabels) {
    const SketchInput input{{shape("big", 0, 0, 200, 100), shape("small", 150, 0, 100, 60)},
                            {text("B", 50, 12, 20, 20), text("A", 10, 10, 20, 20), text("edge", 22, 99, 10, 5),
                             text("  solo  ", 160, 10, 20, 20), text("far", 500, 500)},
                            {}};
    const SketchDiagram d = build(input);
    ASSERT_EQ(d.nodes.size(), 2U);
    EXPECT_EQ(d.nodes[0].label, "A B edge");  // 2 below the border still counts
    EXPECT_EQ(d.nodes[1].label, "solo");      // the smaller of two holders, trimmed
    EXPECT_EQ(d.looseTexts, (std::vector<std::string>{"far"}));

    const SketchDiagram lower = build({{shape("big", 0, 0, 200, 100)}, {text("B", 0, 40, 20, 20), text("A", 10, 10, 20, 20)}, {}});
    EXPECT_EQ(lower.nodes[0].label, "A B");
    const SketchDiagram outside = build({{shape("big", 0, 0, 200, 100)}, {text("x", 0, 102.5 + 0, 0, 0)}, {}});
    EXPECT_TRUE(outside.nodes[0].label.empty());
}

TEST(SketchBuild, EdgesArrowsDuplicatesAndDirection) {
    const std::vector<SketchShape> two{shape("rect", 0, 0, 100, 50), shape("rect", 300, 0, 100, 50)};
    const std::vector<SketchPoint> across{{105, 25}, {200, 25}, {295, 25}};
    const auto edges = [&](std::vector<SketchStroke> strokes, std::vector<SketchText> texts = {}) {
        return build({two, std::move(texts), std::move(strokes)});
    };
    EXPECT_EQ(edges({stroke(across, "start")}).edges[0], (DiagramEdge{"n2", "n1", std::nullopt, true, false}));
    EXPECT_EQ(edges({stroke(across, "none")}).edges[0], (DiagramEdge{"n1", "n2", std::nullopt, false, false}));
    EXPECT_EQ(edges({stroke(across, "")}).edges[0], (DiagramEdge{"n1", "n2", std::nullopt, true, false}));
    EXPECT_TRUE(edges({stroke({{105, 25}})}).edges.empty());
    EXPECT_TRUE(edges({stroke({{105, 25}, {110, 25}})}).edges.empty());  // 5 is not above 0.3 × 50
    EXPECT_TRUE(edges({stroke({{105, 200}, {295, 200}})}).edges.empty());
    EXPECT_TRUE(edges({stroke({{50, 55}, {50, 100}, {60, 55}})}).edges.empty());  // back to its own node

    // The nearer text labels the edge; a duplicate without a label is dropped, the first kept.
    const SketchDiagram labelled = edges({stroke(across, std::nullopt, false), stroke(across, std::nullopt, true),
                                          stroke(across), stroke({{105, 25}, {200, 60}, {295, 25}})},
                                         {text("yes", 190, 30), text("no", 190, 70)});
    ASSERT_EQ(labelled.edges.size(), 3U);
    EXPECT_EQ(labelled.edges[0], (DiagramEdge{"n1", "n2", "yes", true, false}));
    EXPECT_EQ(labelled.edges[1], (DiagramEdge{"n1", "n2", std::nullopt, true, true}));
    EXPECT_EQ(labelled.edges[2], (DiagramEdge{"n1", "n2", "no", true, false}));
    EXPECT_EQ(labelled.direction, "LR");

    // A hook at the start turns the edge round.
    std::vector<SketchPoint> hooked{{105, 25}, {115, 35}, {105, 45}, {115, 55}, {105, 65}};
    for (double x = 120; x <= 295; x += 25) hooked.push_back({x, 25});
    ASSERT_GE(hooked.size(), 12U);
    EXPECT_EQ(SketchToDiagram::inferArrow(stroke(hooked)), "start");
    EXPECT_EQ(SketchToDiagram::inferArrow(stroke({{0, 0}, {10, 0}, {0, 0}, {10, 0}, {0, 0}})), "end");
    EXPECT_NEAR(SketchToDiagram::bend(std::vector<SketchPoint>{{0, 0}, {1, 0}, {0, 0}}), M_PI, 1e-12);
    EXPECT_EQ(SketchToDiagram::bend(std::vector<SketchPoint>{{0, 0}, {0, 0}, {1, 0}}), 0);

    // SX exactly 1.2 × SY stays TD.
    const SketchDiagram diagonal = build({{shape("rect", 0, 0, 50, 50), shape("rect", 120, 100, 50, 50)}, {},
                                          {stroke({{25, 25}, {145, 125}})}});
    ASSERT_EQ(diagonal.edges.size(), 1U);
    EXPECT_EQ(diagonal.direction, "TD");
}

TEST(SketchBuild, HugeAndNaNCoordinatesDoNotCrash) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SketchInput input{{shape("rect", nan, nan, 50, 50), shape("rect", 1e308, -1e308, 1e308, 1e308),
                             shape("rect", -5, -5, nan, 10), shape("rect", 0, 0, 50, 50)},
                            {text("t", nan, 0), text("u", 1e308, 1e308)},
                            {stroke({{nan, 0}, {1e308, 1e308}, {0, 0}}), stroke({{0, 0}, {nan, nan}})}};
    const SketchDiagram d = build(input);
    EXPECT_LE(d.nodes.size(), 3U);
    EXPECT_NO_THROW(SketchDiagramTool::result(d, true));
    SketchDiagram withNaN = d;
    withNaN.nodes.push_back({"n9", "", "rect", {nan, 0, 1, 1}});
    EXPECT_THROW(SketchDiagramTool::result(withNaN, false), YeltoError);  // NaN cannot be written as JSON
}

TEST(SketchRender, Goldens) {
    const std::vector<DiagramNode> nodes{{"n1", "Start", "round", {}}, {"n2", "", "diamond", {}},
                                         {"n3", "a \"q\"\nb", "ellipse", {}}, {"n4", "db", "cylinder", {}},
                                         {"n5", "back\\", "rect", {}}};
    const std::vector<DiagramEdge> edges{{"n1", "n2", "yes", true, true}, {"n2", "n3", std::nullopt, false, false},
                                         {"n3", "n4", "", true, false}, {"n4", "n5", "x", false, true}};
    EXPECT_EQ(SketchToDiagram::mermaid("LR", nodes, edges),
              "flowchart LR\n    n1(\"Start\")\n    n2{\"n2\"}\n    n3((\"a 'q' b\"))\n    n4[(\"db\")]\n    n5[\"back\\\"]\n"
              "    n1 -.->|\"yes\"| n2\n    n2 --- n3\n    n3 --> n4\n    n4 -.-|\"x\"| n5");
    const std::string dot = SketchToDiagram::dot("TD", nodes, edges);
    EXPECT_EQ(dot,
              "digraph G {\n    rankdir=TB;\n    n1 [label=\"Start\", shape=box, style=rounded];\n"
              "    n2 [label=\"n2\", shape=diamond];\n    n3 [label=\"a 'q' b\", shape=ellipse];\n"
              "    n4 [label=\"db\", shape=cylinder];\n    n5 [label=\"back\\\\\", shape=box];\n"
              "    n1 -> n2 [label=\"yes\", style=dashed];\n    n2 -> n3 [dir=none];\n    n3 -> n4;\n"
              "    n4 -> n5 [label=\"x\", dir=none, style=dashed];\n}");
    const test::ProcessOutput svg = test::runProcess({"/usr/bin/dot", "-Tsvg"}, dot);
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_NE(svg.out.find("back\\"), std::string::npos);

    SketchDiagram diagram;
    diagram.nodes = nodes;
    diagram.mermaid = "flowchart TD";
    diagram.looseTexts = {"a", "b"};
    EXPECT_EQ(SketchToDiagram::text(diagram), "노드 5개, 연결 0개, 방향 TD\n\n```mermaid\nflowchart TD\n```\n배정 못 한 글자: a, b");
    const JSONValue json = SketchToDiagram::toJSON(SketchDiagram{"TD", {}, {{"n1", "n2", std::nullopt, true, false}, {"n1", "n2", "", true, false}}, {}, "", ""});
    EXPECT_TRUE(json.get("loose_texts"));
    EXPECT_FALSE(json.get("looseTexts"));
    EXPECT_FALSE((*json.get("edges")->arrayValue())[0].get("label"));
    EXPECT_EQ(*(*json.get("edges")->arrayValue())[1].get("label"), JSONValue(""));
}

}  // namespace
}  // namespace yelto
