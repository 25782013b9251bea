#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/tool.h"

namespace yelto {

// A recognised sketch in the image's pixel space (origin top left, y grows downward) and the
// diagram made from it.
struct SketchPoint {
    double x = 0, y = 0;
    double distance(const SketchPoint& other) const;
    friend bool operator==(const SketchPoint&, const SketchPoint&) = default;
};

struct SketchRect {
    double x = 0, y = 0, width = 0, height = 0;
    SketchPoint center() const { return {x + width * 0.5, y + height * 0.5}; }
    double area() const { return width * height; }
    bool contains(const SketchPoint& point, double pad) const;
    bool contains(const SketchRect& other) const;
    // 0 inside or on the border, else the distance to the nearest point of the box.
    double distance(const SketchPoint& point) const;
    friend bool operator==(const SketchRect&, const SketchRect&) = default;
};

struct SketchShape {
    std::string kind;
    SketchRect box;
    friend bool operator==(const SketchShape&, const SketchShape&) = default;
};

struct SketchText {
    std::string text;
    SketchRect box;
    friend bool operator==(const SketchText&, const SketchText&) = default;
};

struct SketchStroke {
    std::vector<SketchPoint> points;
    std::optional<std::string> arrow;
    std::optional<bool> dashed;
    friend bool operator==(const SketchStroke&, const SketchStroke&) = default;
};

struct SketchInput {
    std::vector<SketchShape> shapes;
    std::vector<SketchText> texts;
    std::vector<SketchStroke> strokes;
};

struct DiagramNode {
    std::string id, label, kind;
    SketchRect box;
    friend bool operator==(const DiagramNode&, const DiagramNode&) = default;
};

struct DiagramEdge {
    std::string from, to;
    std::optional<std::string> label;
    bool directed = true;
    bool dashed = false;
    friend bool operator==(const DiagramEdge&, const DiagramEdge&) = default;
};

struct SketchDiagram {
    std::string direction = "TD";
    std::vector<DiagramNode> nodes;
    std::vector<DiagramEdge> edges;
    std::vector<std::string> looseTexts;
    std::string mermaid, dot;
};

namespace SketchToDiagram {

// Strict reading: exact keys and kinds, `arrow`/`dashed` null as absent, unknown keys ignored.
// A mismatch is a usage error naming the record path and the problem
// ("shapes[1].box.height: 숫자가 아님").
SketchInput read(const JSONValue& value);
JSONValue toJSON(const SketchInput& input);

// Shapes become nodes in reading order, texts inside them labels, strokes between two nodes
// edges. Pure; never fails, whatever the coordinates.
SketchDiagram build(const SketchInput& input);
// "start" or "end": the end of the stroke that most likely carries the arrowhead.
std::string inferArrow(const SketchStroke& stroke);
// Total turning of a polyline in radians.
double bend(std::span<const SketchPoint> points);

std::string mermaid(std::string_view direction, const std::vector<DiagramNode>& nodes,
                    const std::vector<DiagramEdge>& edges);
std::string dot(std::string_view direction, const std::vector<DiagramNode>& nodes,
                const std::vector<DiagramEdge>& edges);
// The report for people: counts, direction and the Mermaid block.
std::string text(const SketchDiagram& diagram);
// snake_case keys (loose_texts); an edge without a label has no label key.
JSONValue toJSON(const SketchDiagram& diagram);

}  // namespace SketchToDiagram

// sketch_to_diagram: recognised shapes, texts and strokes, inline or from a file, as a diagram.
class SketchDiagramTool final : public MCPTool {
public:
    SketchDiagramTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    // The reader's own errors name the record path, and any format other than "json" is text.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // The answer for a finished diagram: the report or its JSON, the diagram as structured
    // content. Fails when the diagram holds a number JSON cannot write.
    static MCPToolResult result(const SketchDiagram& diagram, bool json);

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
