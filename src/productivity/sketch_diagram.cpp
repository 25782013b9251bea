#include "productivity/sketch_diagram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/stable_sort.h"
#include "core/utf8.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {

double SketchPoint::distance(const SketchPoint& other) const { return std::hypot(x - other.x, y - other.y); }

bool SketchRect::contains(const SketchPoint& point, double pad) const {
    return x - pad <= point.x && point.x <= x + width + pad && y - pad <= point.y && point.y <= y + height + pad;
}

bool SketchRect::contains(const SketchRect& other) const {
    return other.x >= x && other.y >= y && other.x + other.width <= x + width && other.y + other.height <= y + height;
}

double SketchRect::distance(const SketchPoint& point) const {
    const double dx = std::max({x - point.x, 0.0, point.x - (x + width)});
    const double dy = std::max({y - point.y, 0.0, point.y - (y + height)});
    return std::hypot(dx, dy);
}

namespace SketchToDiagram {

namespace {

// Reading: every failure names where it happened.
[[noreturn]] void mismatch(const std::string& path, std::string_view problem) {
    throw YeltoError::usage(path + ": " + std::string(problem));
}

const JSONValue::Object& objectAt(const JSONValue& value, const std::string& path) {
    if (!value.isObject()) mismatch(path, "객체가 아님");
    return *value.objectValue();
}

const JSONValue& required(const JSONValue::Object& members, std::string_view key, const std::string& path) {
    const auto found = members.find(key);
    if (found == members.end()) mismatch(path.empty() ? std::string(key) : path + "." + std::string(key), "키 없음");
    return found->second;
}

double numberAt(const JSONValue::Object& members, std::string_view key, const std::string& path) {
    const JSONValue& value = required(members, key, path);
    if (!value.isNumber()) mismatch(path + "." + std::string(key), "숫자가 아님");
    return *value.numberValue();
}

std::string stringAt(const JSONValue::Object& members, std::string_view key, const std::string& path) {
    const JSONValue& value = required(members, key, path);
    if (!value.isString()) mismatch(path + "." + std::string(key), "문자열이 아님");
    return *value.stringValue();
}

const JSONValue::Array& arrayAt(const JSONValue::Object& members, std::string_view key, const std::string& path) {
    const JSONValue& value = required(members, key, path);
    const std::string where = path.empty() ? std::string(key) : path + "." + std::string(key);
    if (!value.isArray()) mismatch(where, "배열이 아님");
    return *value.arrayValue();
}

SketchRect rectAt(const JSONValue::Object& members, const std::string& path) {
    const std::string where = path + ".box";
    const JSONValue::Object& box = objectAt(required(members, "box", path), where);
    return {numberAt(box, "x", where), numberAt(box, "y", where), numberAt(box, "width", where),
            numberAt(box, "height", where)};
}

std::string indexed(std::string_view key, std::size_t i) { return std::string(key) + "[" + std::to_string(i) + "]"; }

JSONValue rectJSON(const SketchRect& r) {
    return RecordBuilder().field("x", r.x).field("y", r.y).field("width", r.width).field("height", r.height).build();
}

// Node and edge text for both renderers: no double quotes, no line feeds.
std::string cleaned(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '"', '\'');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

std::string nodeText(const DiagramNode& node) { return cleaned(node.label.empty() ? node.id : node.label); }

// A backslash in a DOT string escapes the next character, so one at the end of a label would
// swallow the closing quote; DOT gets every backslash doubled.
std::string dotEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool overlapsTooMuch(const SketchRect& a, const SketchRect& b) {
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    const double intersection = w > 0 && h > 0 ? w * h : 0;
    return intersection > 0.8 * std::min(a.area(), b.area());
}

// The row of a centre: the quotient's integer part, clamped into 64 bits first (NaN as row 0).
std::int64_t rowOf(double centre, double unit) {
    const double q = std::trunc(centre / unit);
    if (std::isnan(q)) return 0;
    if (q <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    if (q >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(q);
}

// The node whose box is nearest to a point (earliest on ties), skipping one index.
std::optional<std::size_t> nearest(const std::vector<DiagramNode>& nodes, const SketchPoint& point,
                                   std::optional<std::size_t> skip, double* distance) {
    std::optional<std::size_t> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (skip && *skip == i) continue;
        const double d = nodes[i].box.distance(point);
        if (std::isnan(d)) continue;
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    *distance = bestDistance;
    return best;
}

}  // namespace

SketchInput read(const JSONValue& value) {
    const JSONValue::Object& root = objectAt(value, "(입력)");
    SketchInput input;
    const JSONValue::Array& shapes = arrayAt(root, "shapes", "");
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::string path = indexed("shapes", i);
        const JSONValue::Object& shape = objectAt(shapes[i], path);
        std::string kind = stringAt(shape, "kind", path);
        input.shapes.push_back({std::move(kind), rectAt(shape, path)});
    }
    const JSONValue::Array& texts = arrayAt(root, "texts", "");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string path = indexed("texts", i);
        const JSONValue::Object& text = objectAt(texts[i], path);
        std::string words = stringAt(text, "text", path);
        input.texts.push_back({std::move(words), rectAt(text, path)});
    }
    const JSONValue::Array& strokes = arrayAt(root, "strokes", "");
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const std::string path = indexed("strokes", i);
        const JSONValue::Object& stroke = objectAt(strokes[i], path);
        SketchStroke out;
        const JSONValue::Array& points = arrayAt(stroke, "points", path);
        for (std::size_t k = 0; k < points.size(); ++k) {
            const std::string at = path + "." + indexed("points", k);
            const JSONValue::Object& point = objectAt(points[k], at);
            out.points.push_back({numberAt(point, "x", at), numberAt(point, "y", at)});
        }
        if (const JSONValue* arrow = stroke.contains("arrow") ? &stroke.find("arrow")->second : nullptr;
            arrow && !arrow->isNull()) {
            if (!arrow->isString()) mismatch(path + ".arrow", "문자열이 아님");
            out.arrow = *arrow->stringValue();
        }
        if (const JSONValue* dashed = stroke.contains("dashed") ? &stroke.find("dashed")->second : nullptr;
            dashed && !dashed->isNull()) {
            if (!dashed->isBool()) mismatch(path + ".dashed", "true/false가 아님");
            out.dashed = *dashed->boolValue();
        }
        input.strokes.push_back(std::move(out));
    }
    return input;
}

JSONValue toJSON(const SketchInput& input) {
    JSONValue shapes = JSONValue::array(), texts = JSONValue::array(), strokes = JSONValue::array();
    for (const SketchShape& s : input.shapes) shapes.push(RecordBuilder().field("kind", s.kind).field("box", rectJSON(s.box)).build());
    for (const SketchText& t : input.texts) texts.push(RecordBuilder().field("text", t.text).field("box", rectJSON(t.box)).build());
    for (const SketchStroke& s : input.strokes) {
        JSONValue points = JSONValue::array();
        for (const SketchPoint& p : s.points) points.push(RecordBuilder().field("x", p.x).field("y", p.y).build());
        strokes.push(RecordBuilder().field("points", std::move(points)).optional("arrow", s.arrow).optional("dashed", s.dashed).build());
    }
    return RecordBuilder().field("shapes", std::move(shapes)).field("texts", std::move(texts)).field("strokes", std::move(strokes)).build();
}

double bend(std::span<const SketchPoint> points) {
    if (points.size() < 3) return 0;
    double total = 0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const double ux = points[i].x - points[i - 1].x, uy = points[i].y - points[i - 1].y;
        const double wx = points[i + 1].x - points[i].x, wy = points[i + 1].y - points[i].y;
        const double lengths = std::hypot(ux, uy) * std::hypot(wx, wy);
        if (lengths > 0) total += std::acos(std::clamp((ux * wx + uy * wy) / lengths, -1.0, 1.0));
    }
    return total;
}

std::string inferArrow(const SketchStroke& stroke) {
    const std::size_t n = stroke.points.size();
    if (n < 6) return "end";
    const std::size_t k = n >= 12 ? 4 : n / 3;
    const std::span<const SketchPoint> points(stroke.points);
    const double startBend = bend(points.first(k + 1));
    const double endBend = bend(points.last(k + 1));
    return startBend > 2 && 1.5 * endBend < startBend ? "start" : "end";
}

SketchDiagram build(const SketchInput& input) {
    SketchDiagram diagram;

    // 1. Shapes that count: the larger of two near-identical boxes, none too thin.
    std::vector<const SketchShape*> byArea;
    for (const SketchShape& shape : input.shapes) byArea.push_back(&shape);
    stableSort(byArea, [](const SketchShape* a, const SketchShape* b) { return a->box.area() > b->box.area(); });
    std::vector<const SketchShape*> kept;
    for (const SketchShape* shape : byArea) {
        if (!(shape->box.width > 2 && shape->box.height > 2)) continue;
        const bool covered = std::any_of(kept.begin(), kept.end(),
                                         [&](const SketchShape* k) { return overlapsTooMuch(k->box, shape->box); });
        if (!covered) kept.push_back(shape);
    }

    // 2. The size unit: the median height, at least 20.
    double unit = 40;
    if (!kept.empty()) {
        std::vector<double> heights;
        for (const SketchShape* shape : kept) heights.push_back(shape->box.height);
        stableSort(heights, [](double a, double b) { return a < b; });
        unit = std::max(heights[heights.size() / 2], 20.0);
    }

    // 3. Reading order: rows of one unit, then left to right.
    struct Placed {
        const SketchShape* shape;
        std::int64_t row;
        double x;
    };
    std::vector<Placed> order;
    for (const SketchShape* shape : kept) {
        const SketchPoint c = shape->box.center();
        order.push_back({shape, rowOf(shape->box.y + shape->box.height * 0.5, unit), c.x});
    }
    stableSort(order, [](const Placed& a, const Placed& b) { return a.row < b.row || (a.row == b.row && a.x < b.x); });
    for (std::size_t i = 0; i < order.size(); ++i)
        diagram.nodes.push_back({"n" + std::to_string(i + 1), "", order[i].shape->kind, order[i].shape->box});

    // 4. Texts into the smallest node that holds their centre.
    std::vector<std::vector<const SketchText*>> received(diagram.nodes.size());
    std::vector<const SketchText*> unplaced;
    for (const SketchText& text : input.texts) {
        const SketchPoint c = text.box.center();
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < diagram.nodes.size(); ++i) {
            if (!diagram.nodes[i].box.contains(c, 2)) continue;
            if (!best || diagram.nodes[i].box.area() < diagram.nodes[*best].box.area()) best = i;
        }
        if (best) received[*best].push_back(&text);
        else unplaced.push_back(&text);
    }

    // 5. Labels: lines top to bottom, each left to right. The order is not transitive for every
    // input, so it goes through the bounded merge sort.
    for (std::size_t i = 0; i < diagram.nodes.size(); ++i) {
        std::vector<const SketchText*>& texts = received[i];
        stableSort(texts, [](const SketchText* a, const SketchText* b) {
            if (std::abs(a->box.y - b->box.y) > 0.5 * a->box.height) return a->box.y < b->box.y;
            return a->box.x < b->box.x;
        });
        std::string label;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            if (k) label += ' ';
            label += texts[k]->text;
        }
        diagram.nodes[i].label = std::string(Unicode::trimSpaces(label));
    }

    // 6. Strokes into edges.
    std::vector<bool> used(unplaced.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> ends;  // node indexes of each edge
    for (const SketchStroke& stroke : input.strokes) {
        if (stroke.points.size() < 2) continue;
        double length = 0;
        for (std::size_t k = 1; k < stroke.points.size(); ++k) length += stroke.points[k - 1].distance(stroke.points[k]);
        if (!(length > 0.3 * unit)) continue;
        double startDistance = 0, endDistance = 0;
        const std::optional<std::size_t> start = nearest(diagram.nodes, stroke.points.front(), std::nullopt, &startDistance);
        if (!start || startDistance > 0.9 * unit) continue;
        const std::optional<std::size_t> end = nearest(diagram.nodes, stroke.points.back(), start, &endDistance);
        if (!end || endDistance > 0.9 * unit) continue;

        const std::string arrow = stroke.arrow ? *stroke.arrow : inferArrow(stroke);
        DiagramEdge edge;
        const bool reversed = arrow == "start";
        edge.from = diagram.nodes[reversed ? *end : *start].id;
        edge.to = diagram.nodes[reversed ? *start : *end].id;
        edge.directed = arrow != "none";
        edge.dashed = stroke.dashed.value_or(false);

        const SketchPoint middle = stroke.points[stroke.points.size() / 2];
        std::optional<std::size_t> chosen;
        double chosenDistance = 0;
        for (std::size_t k = 0; k < unplaced.size(); ++k) {
            if (used[k]) continue;
            const double d = unplaced[k]->box.distance(middle);
            if (!(d <= 0.8 * unit)) continue;
            if (!chosen || d < chosenDistance) {
                chosen = k;
                chosenDistance = d;
            }
        }
        if (chosen) {
            used[*chosen] = true;
            edge.label = unplaced[*chosen]->text;
        }
        const bool duplicate = std::any_of(diagram.edges.begin(), diagram.edges.end(), [&](const DiagramEdge& e) {
            return e.from == edge.from && e.to == edge.to && e.label == edge.label;
        });
        if (!duplicate) {
            diagram.edges.push_back(std::move(edge));
            ends.emplace_back(reversed ? *end : *start, reversed ? *start : *end);
        }
    }

    // 7. Loose texts, in input order.
    for (std::size_t k = 0; k < unplaced.size(); ++k)
        if (!used[k]) diagram.looseTexts.push_back(unplaced[k]->text);

    // 8. Direction: mostly sideways edges read left to right.
    double sx = 0, sy = 0;
    for (const auto& [from, to] : ends) {
        const SketchPoint a = diagram.nodes[from].box.center(), b = diagram.nodes[to].box.center();
        sx += std::abs(a.x - b.x);
        sy += std::abs(a.y - b.y);
    }
    diagram.direction = sx > 1.2 * sy ? "LR" : "TD";

    diagram.mermaid = mermaid(diagram.direction, diagram.nodes, diagram.edges);
    diagram.dot = dot(diagram.direction, diagram.nodes, diagram.edges);
    return diagram;
}

std::string mermaid(std::string_view direction, const std::vector<DiagramNode>& nodes,
                    const std::vector<DiagramEdge>& edges) {
    std::string out = "flowchart " + std::string(direction);
    for (const DiagramNode& node : nodes) {
        std::string_view open = "[", close = "]";
        if (node.kind == "ellipse") open = "((", close = "))";
        else if (node.kind == "round") open = "(", close = ")";
        else if (node.kind == "diamond") open = "{", close = "}";
        else if (node.kind == "cylinder") open = "[(", close = ")]";
        out += "\n    " + node.id + std::string(open) + "\"" + nodeText(node) + "\"" + std::string(close);
    }
    for (const DiagramEdge& edge : edges) {
        const std::string_view connector = edge.dashed ? (edge.directed ? "-.->" : "-.-") : (edge.directed ? "-->" : "---");
        out += "\n    " + edge.from + " " + std::string(connector);
        if (edge.label && !edge.label->empty()) out += "|\"" + cleaned(*edge.label) + "\"|";
        out += " " + edge.to;
    }
    return out;
}

std::string dot(std::string_view direction, const std::vector<DiagramNode>& nodes,
                const std::vector<DiagramEdge>& edges) {
    std::string out = "digraph G {\n    rankdir=";
    out += direction == "LR" ? "LR" : "TB";
    out += ";";
    for (const DiagramNode& node : nodes) {
        std::string_view shape = "box", style;
        if (node.kind == "ellipse") shape = "ellipse";
        else if (node.kind == "round") style = ", style=rounded";
        else if (node.kind == "diamond") shape = "diamond";
        else if (node.kind == "cylinder") shape = "cylinder";
        out += "\n    " + node.id + " [label=\"" + dotEscaped(nodeText(node)) + "\", shape=" + std::string(shape) +
               std::string(style) + "];";
    }
    for (const DiagramEdge& edge : edges) {
        std::vector<std::string> attributes;
        if (edge.label && !edge.label->empty()) attributes.push_back("label=\"" + dotEscaped(cleaned(*edge.label)) + "\"");
        if (!edge.directed) attributes.emplace_back("dir=none");
        if (edge.dashed) attributes.emplace_back("style=dashed");
        out += "\n    " + edge.from + " -> " + edge.to;
        if (!attributes.empty()) {
            out += " [";
            for (std::size_t k = 0; k < attributes.size(); ++k) out += (k ? ", " : "") + attributes[k];
            out += "]";
        }
        out += ";";
    }
    out += "\n}";
    return out;
}

std::string text(const SketchDiagram& diagram) {
    std::string out = "노드 " + std::to_string(diagram.nodes.size()) + "개, 연결 " + std::to_string(diagram.edges.size()) +
                      "개, 방향 " + diagram.direction + "\n\n```mermaid\n" + diagram.mermaid + "\n```";
    if (!diagram.looseTexts.empty()) {
        out += "\n배정 못 한 글자: ";
        for (std::size_t k = 0; k < diagram.looseTexts.size(); ++k) out += (k ? ", " : "") + diagram.looseTexts[k];
    }
    return out;
}

JSONValue toJSON(const SketchDiagram& diagram) {
    JSONValue nodes = JSONValue::array(), edges = JSONValue::array(), loose = JSONValue::array();
    for (const DiagramNode& n : diagram.nodes)
        nodes.push(RecordBuilder().field("id", n.id).field("label", n.label).field("kind", n.kind).field("box", rectJSON(n.box)).build());
    for (const DiagramEdge& e : diagram.edges)
        edges.push(RecordBuilder()
                       .field("from", e.from)
                       .field("to", e.to)
                       .optional("label", e.label)
                       .field("directed", e.directed)
                       .field("dashed", e.dashed)
                       .build());
    for (const std::string& t : diagram.looseTexts) loose.push(t);
    return RecordBuilder()
        .field("direction", diagram.direction)
        .field("nodes", std::move(nodes))
        .field("edges", std::move(edges))
        .field("looseTexts", std::move(loose))
        .field("mermaid", diagram.mermaid)
        .field("dot", diagram.dot)
        .build();
}

}  // namespace SketchToDiagram

namespace {
constexpr std::size_t kMaxSketchFileBytes = std::size_t{64} << 20;
}

SketchDiagramTool::SketchDiagramTool() : definition_(ToolManifest::definition("sketch_to_diagram")) {}

MCPToolResult SketchDiagramTool::result(const SketchDiagram& diagram, bool json) {
    JSONValue value = SketchToDiagram::toJSON(diagram);
    // Writing checks every number even for the text answer: the structured value must be JSON.
    std::string written = Output::json(value);
    return MCPToolResult::json(json ? std::move(written) : SketchToDiagram::text(diagram), std::move(value));
}

MCPToolResult SketchDiagramTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    SketchInput input;
    if (const std::optional<std::string> file = args.path("file")) {
        std::string bytes;
        try {
            bytes = readFileSafely(expandTilde(*file), kMaxSketchFileBytes);
        } catch (const FileReadError&) {
            throw YeltoError::notFound("파일을 읽을 수 없습니다: " + *file);
        }
        JSONParseError error;
        const std::optional<JSONValue> document = parseJSON(utf8::sanitize(bytes), &error);
        if (!document) throw YeltoError::usage("JSON이 아닙니다: " + error.message);
        input = SketchToDiagram::read(*document);
    } else {
        JSONValue given = JSONValue::object();
        for (const std::string_view key : {"shapes", "texts", "strokes"}) {
            const auto found = arguments.find(key);
            given[key] = found == arguments.end() ? JSONValue::array() : found->second;
        }
        input = SketchToDiagram::read(given);
    }
    return result(SketchToDiagram::build(input), args.wantsJSON());
}

}  // namespace yelto
