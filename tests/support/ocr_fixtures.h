#pragma once

// Text images made at test time with Noto Sans CJK, Noto Sans Mono CJK or DejaVu Sans Mono
// (tests/support/render_text.py).

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/test_support.h"

namespace yelto::test {

struct TextLine {
    std::string text;
    int x = 0;
    int y = 0;  // top of the text
    int size = 32;
    bool bold = false;
    std::string color{};  // empty: the page's text colour
    bool mono = false;    // DejaVu Sans Mono, as in terminals and code blocks
    bool monoCJK = false;  // Noto Sans Mono CJK KR, as on receipts and Korean terminals
    bool sans = false;     // DejaVu Sans, a proportional Latin face
};

// A filled rectangle drawn under the lines, such as a dark sidebar or a terminal block.
struct FilledBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string color{};
    std::optional<int> texture{};  // a photo-like patch from this seed instead of the colour
};

// A small outlined picture drawn beside the text: "ring", "cross" or "framed".
struct Icon {
    std::string kind;
    int x = 0;
    int y = 0;
    int size = 22;
    std::string color = "black";
};

struct TextPage {
    std::string background = "white";
    std::string color = "black";
    std::vector<FilledBox> boxes;
    std::optional<int> camera{};  // photographed by a phone: uneven light, noise from this seed, blur
    std::vector<Icon> icons{};
};

// A text to find in one of the lines (the first occurrence), and the ink box of its first
// character as drawn, in pixels (with `whole`, of the whole text).
struct Measured {
    std::size_t line = 0;
    std::string find;
    bool whole = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Renders the lines into out, black on white unless the page says otherwise; the format
// follows the extension. Fills in the ink box of each measured text.
inline void renderText(const std::string& out, int width, int height, const std::vector<TextLine>& lines,
                       const TextPage& page, std::vector<Measured>* measured);

inline void renderText(const std::string& out, int width, int height, const std::vector<TextLine>& lines,
                       const TextPage& page = {}) {
    renderText(out, width, height, lines, page, nullptr);
}

inline void renderText(const std::string& out, int width, int height, const std::vector<TextLine>& lines,
                       const TextPage& page, std::vector<Measured>* measured) {
    JSONValue::Array items;
    for (const auto& l : lines) {
        JSONValue item = JSONValue::object(
            {{"text", l.text}, {"x", l.x}, {"y", l.y}, {"size", l.size}, {"bold", l.bold}, {"mono", l.mono}, {"monoCJK", l.monoCJK}, {"sans", l.sans}});
        if (!l.color.empty()) item["color"] = l.color;
        items.push_back(std::move(item));
    }
    JSONValue::Array boxes;
    for (const auto& b : page.boxes) {
        JSONValue box = JSONValue::object(
            {{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}, {"color", b.color}});
        if (b.texture) box["texture"] = *b.texture;
        boxes.push_back(std::move(box));
    }
    JSONValue::Array icons;
    for (const Icon& i : page.icons)
        icons.push_back(JSONValue::object(
            {{"kind", i.kind}, {"x", i.x}, {"y", i.y}, {"size", i.size}, {"color", i.color}}));
    const JSONValue spec = JSONValue::object({{"icons", JSONValue(std::move(icons))},
                                              {"out", out},
                                              {"width", width},
                                              {"height", height},
                                              {"background", page.background},
                                              {"color", page.color},
                                              {"boxes", JSONValue(std::move(boxes))},
                                              {"lines", JSONValue(std::move(items))}});
    JSONValue request = spec;
    if (page.camera) request["camera"] = *page.camera;
    if (measured) {
        JSONValue::Array asks;
        for (const Measured& m : *measured)
            asks.push_back(JSONValue::object(
                {{"line", static_cast<unsigned long long>(m.line)}, {"find", m.find}, {"whole", m.whole}}));
        request["measure"] = JSONValue(std::move(asks));
    }
    const auto r = runProcess({"/usr/bin/python3", std::string(YELTO_SOURCE_DIR) + "/tests/support/render_text.py"},
                              *writeJSON(request));
    ASSERT_EQ(r.status, 0) << r.err;
    if (!measured) return;
    const std::optional<JSONValue> found = parseJSON(r.out);
    ASSERT_TRUE(found && found->arrayValue() && found->arrayValue()->size() == measured->size()) << r.out;
    for (std::size_t i = 0; i < measured->size(); ++i) {
        const JSONValue& b = found->arrayValue()->at(i);
        (*measured)[i].x0 = *b.arrayValue()->at(0).numberValue();
        (*measured)[i].y0 = *b.arrayValue()->at(1).numberValue();
        (*measured)[i].x1 = *b.arrayValue()->at(2).numberValue();
        (*measured)[i].y1 = *b.arrayValue()->at(3).numberValue();
    }
}

}  // namespace yelto::test
