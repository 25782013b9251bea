// Point lists as a tree of traced outlines (raw doubles too: NaN, infinities, huge values),
// sorted into shapes and strokes: every shape has a known kind and a box of its outline's
// points, every stroke has at least two points, and the diagram builder takes the result. The
// same lists as a drawing (the top outlines closed, their children open) go through `drawn`.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "media/sketch_reader.h"
#include "platform/contour_tracer.h"

using namespace yelto;

namespace {

class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}
    bool done() const { return at_ >= data_.size(); }
    std::uint8_t byte() { return at_ < data_.size() ? static_cast<std::uint8_t>(data_[at_++]) : 0; }
    // Mostly a fraction of the picture in steps of 1/200, sometimes eight bytes as a double.
    double number() {
        const std::uint8_t mode = byte();
        if (mode < 240) return (static_cast<double>(mode) - 20) / 200;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    std::string_view data_;
    std::size_t at_ = 0;
};

ContourTracer::Contour contour(Bytes& in, int depth, std::size_t& budget) {
    ContourTracer::Contour c;
    for (int n = in.byte() % 48; n > 0 && budget > 0; --n, --budget) {
        ContourTracer::ContourPoint p;
        p.x = in.number();
        p.y = in.number();
        c.points.push_back(p);
    }
    if (depth < 4)
        for (int n = in.byte() % 4; n > 0 && !in.done(); --n) c.children.push_back(contour(in, depth + 1, budget));
    return c;
}

void count(const std::vector<ContourTracer::Contour>& contours, std::size_t& outlines) {
    for (const auto& c : contours) {
        ++outlines;
        count(c.children, outlines);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(fuzz::text(data, size));
    const double width = 1 + in.byte() * 8;
    const double height = 1 + in.byte() * 8;
    std::vector<SketchText> texts;
    for (int n = in.byte() % 3; n > 0; --n)
        texts.push_back({"t", {in.number() * width, in.number() * height, in.number() * width, in.number() * height}});
    std::vector<ContourTracer::Contour> contours;
    std::size_t budget = 2000;
    while (!in.done() && contours.size() < 16) contours.push_back(contour(in, 0, budget));

    const SketchInput input = SketchReader::outlines(contours, width, height, texts);
    std::size_t outlines = 0;
    count(contours, outlines);
    if (input.shapes.size() + input.strokes.size() > outlines) fuzz::fail("more shapes and strokes than outlines");
    // Texts pass through as given (compared by their words: a NaN box never equals itself).
    if (input.texts.size() != texts.size()) fuzz::fail("texts dropped or added");
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (input.texts[i].text != texts[i].text) fuzz::fail("texts changed");
    for (const SketchShape& shape : input.shapes) {
        if (shape.kind != "rect" && shape.kind != "round" && shape.kind != "ellipse" && shape.kind != "diamond")
            fuzz::fail("an unknown shape kind");
        if (!(shape.box.width > 0) || !(shape.box.height > 0)) fuzz::fail("a shape without area");
    }
    for (const SketchStroke& stroke : input.strokes) {
        if (stroke.points.size() < 2) fuzz::fail("a stroke of fewer than two points");
        if (stroke.arrow || stroke.dashed) fuzz::fail("a stroke with an arrow or a dash decided");
    }
    (void)SketchToDiagram::build(input);

    ContourTracer::Drawing drawing;
    drawing.strokeWidth = in.number();
    for (const auto& c : contours) {
        drawing.closed.push_back(c.points);
        for (const auto& child : c.children) drawing.strokes.push_back(child.points);
    }
    const SketchInput drawn = SketchReader::drawn(drawing, width, height, texts);
    if (drawn.shapes.size() + drawn.strokes.size() > drawing.closed.size() + drawing.strokes.size())
        fuzz::fail("more shapes and strokes than outlines in a drawing");
    for (const SketchShape& shape : drawn.shapes) {
        if (shape.kind != "rect" && shape.kind != "round" && shape.kind != "ellipse" && shape.kind != "diamond")
            fuzz::fail("an unknown shape kind in a drawing");
        if (!(shape.box.width > 0) || !(shape.box.height > 0) || !std::isfinite(shape.box.x) || !std::isfinite(shape.box.y))
            fuzz::fail("a drawn shape without a place");
    }
    for (const SketchStroke& stroke : drawn.strokes) {
        if (stroke.points.size() < 2) fuzz::fail("a drawn stroke of fewer than two points");
        if (stroke.arrow && *stroke.arrow != "start" && *stroke.arrow != "end") fuzz::fail("an unknown arrow end");
    }
    (void)SketchToDiagram::build(drawn);
    return 0;
}
