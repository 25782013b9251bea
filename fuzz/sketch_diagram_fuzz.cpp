// A sketch, as JSON or as raw numbers (NaN, infinities, huge and negative coordinates), built
// into a diagram and rendered: edges join two different nodes that exist, every DOT string is
// closed on its own line and gives back its label, and both renderers write one line per node
// and per edge.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/utf8.h"
#include "fuzz_input.h"
#include "productivity/sketch_diagram.h"

using namespace yelto;

namespace {

// Raw input as a sketch: counts, kinds and texts from single bytes, coordinates from either a
// small step or eight bytes taken as a double.
class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}
    std::uint8_t byte() { return at_ < data_.size() ? static_cast<std::uint8_t>(data_[at_++]) : 0; }
    double number() {
        const std::uint8_t mode = byte();
        if (mode < 200) return (static_cast<double>(mode) - 60) * 4;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    SketchRect rect() {
        SketchRect r;
        r.x = number();
        r.y = number();
        r.width = number();
        r.height = number();
        return r;
    }

private:
    std::string_view data_;
    std::size_t at_ = 0;
};

SketchInput fromBytes(std::string_view data) {
    static const char* const kKinds[] = {"box", "round", "ellipse", "diamond", "cylinder", "note"};
    static const char* const kTexts[] = {"A", "B\\", "\"q\"", "a\nb", "", " x ", "끝", "\\\"", "<b>", "{x}"};
    static const char* const kArrows[] = {"start", "end", "none", "both"};
    Bytes in(data);
    SketchInput input;
    for (int n = in.byte() % 8; n > 0; --n) {
        SketchShape shape;
        shape.kind = kKinds[in.byte() % 6];
        shape.box = in.rect();
        input.shapes.push_back(shape);
    }
    for (int n = in.byte() % 8; n > 0; --n) {
        SketchText text;
        text.text = kTexts[in.byte() % 10];
        text.box = in.rect();
        input.texts.push_back(text);
    }
    for (int n = in.byte() % 6; n > 0; --n) {
        SketchStroke stroke;
        for (int k = in.byte() % 16; k > 0; --k) {
            SketchPoint p;
            p.x = in.number();
            p.y = in.number();
            stroke.points.push_back(p);
        }
        const std::uint8_t flags = in.byte();
        if (flags & 1) stroke.arrow = kArrows[(flags >> 1) % 4];
        if (flags & 8) stroke.dashed = (flags & 16) != 0;
        input.strokes.push_back(stroke);
    }
    return input;
}

std::vector<std::string> lines(const std::string& text) { return fuzz::pieces(text, '\n'); }

// The strings of one DOT line, unescaped; nullopt when one is left open.
std::optional<std::vector<std::string>> dotStrings(const std::string& line) {
    std::vector<std::string> out;
    bool inside = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!inside) {
            if (c == '"') {
                inside = true;
                out.emplace_back();
            }
            continue;
        }
        if (c == '\\' && i + 1 < line.size()) {
            out.back() += line[++i];
        } else if (c == '"') {
            inside = false;
        } else {
            out.back() += c;
        }
    }
    if (inside) return std::nullopt;
    return out;
}

std::string shown(const DiagramNode& node) {
    std::string out = node.label.empty() ? node.id : node.label;
    std::replace(out.begin(), out.end(), '"', '\'');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

void examine(const SketchInput& input) {
    const SketchDiagram diagram = SketchToDiagram::build(input);
    if (diagram.nodes.size() > input.shapes.size()) fuzz::fail("more nodes than shapes");
    if (diagram.edges.size() > input.strokes.size()) fuzz::fail("more edges than strokes");
    if (diagram.looseTexts.size() > input.texts.size()) fuzz::fail("more loose texts than texts");
    if (diagram.direction != "LR" && diagram.direction != "TD") fuzz::fail("an unknown direction");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < diagram.nodes.size(); ++i)
        if (diagram.nodes[i].id != "n" + std::to_string(i + 1) || !ids.insert(diagram.nodes[i].id).second)
            fuzz::fail("node ids out of sequence");
    for (const DiagramEdge& edge : diagram.edges)
        if (!ids.contains(edge.from) || !ids.contains(edge.to) || edge.from == edge.to)
            fuzz::fail("an edge that does not join two nodes");

    if (diagram.mermaid != SketchToDiagram::mermaid(diagram.direction, diagram.nodes, diagram.edges) ||
        diagram.dot != SketchToDiagram::dot(diagram.direction, diagram.nodes, diagram.edges))
        fuzz::fail("a renderer that depends on more than its arguments");
    const std::vector<std::string> flow = lines(diagram.mermaid);
    if (flow.size() != 1 + diagram.nodes.size() + diagram.edges.size() || flow[0] != "flowchart " + diagram.direction)
        fuzz::fail("a Mermaid line per node and per edge");
    const std::vector<std::string> graph = lines(diagram.dot);
    if (graph.size() != 3 + diagram.nodes.size() + diagram.edges.size() || graph.front() != "digraph G {" ||
        graph.back() != "}")
        fuzz::fail("a DOT line per node and per edge");
    for (std::size_t i = 1; i + 1 < graph.size(); ++i) {
        const std::optional<std::vector<std::string>> strings = dotStrings(graph[i]);
        if (!strings) fuzz::fail("a DOT string left open");
        const std::size_t node = i - 2;
        if (i >= 2 && node < diagram.nodes.size() &&
            (strings->size() != 1 || strings->front() != shown(diagram.nodes[node])))
            fuzz::fail("a DOT label that does not read back");
    }
    (void)SketchToDiagram::text(diagram);
    fuzz::allowingYeltoError([&] { (void)SketchDiagramTool::result(diagram, true); });
    fuzz::allowingYeltoError([&] { (void)SketchDiagramTool::result(diagram, false); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    if (!input.empty() && input[0] == '{') {
        if (!utf8::isValid(input)) return 0;
        const std::optional<JSONValue> document = parseJSON(input);
        if (!document) return 0;
        std::optional<SketchInput> sketch;
        fuzz::allowingYeltoError([&] { sketch = SketchToDiagram::read(*document); });
        if (sketch) examine(*sketch);
        return 0;
    }
    examine(fromBytes(input));
    return 0;
}
