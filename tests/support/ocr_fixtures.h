#pragma once

// Text images made at test time with Noto Sans CJK or DejaVu Sans Mono
// (tests/support/render_text.py).

#include <gtest/gtest.h>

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
};

// A filled rectangle drawn under the lines, such as a dark sidebar or a terminal block.
struct FilledBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string color{};
};

struct TextPage {
    std::string background = "white";
    std::string color = "black";
    std::vector<FilledBox> boxes;
};

// Renders the lines into out, black on white unless the page says otherwise; the format
// follows the extension.
inline void renderText(const std::string& out, int width, int height, const std::vector<TextLine>& lines,
                       const TextPage& page = {}) {
    JSONValue::Array items;
    for (const auto& l : lines) {
        JSONValue item = JSONValue::object(
            {{"text", l.text}, {"x", l.x}, {"y", l.y}, {"size", l.size}, {"bold", l.bold}, {"mono", l.mono}});
        if (!l.color.empty()) item["color"] = l.color;
        items.push_back(std::move(item));
    }
    JSONValue::Array boxes;
    for (const auto& b : page.boxes)
        boxes.push_back(JSONValue::object(
            {{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}, {"color", b.color}}));
    const JSONValue spec = JSONValue::object({{"out", out},
                                              {"width", width},
                                              {"height", height},
                                              {"background", page.background},
                                              {"color", page.color},
                                              {"boxes", JSONValue(std::move(boxes))},
                                              {"lines", JSONValue(std::move(items))}});
    const auto r = runProcess({"/usr/bin/python3", std::string(YELTO_SOURCE_DIR) + "/tests/support/render_text.py"},
                              *writeJSON(spec));
    ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace yelto::test
