#pragma once

// Text images made at test time with Noto Sans CJK (tests/support/render_text.py).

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
};

// Renders the lines black on white into out; the format follows the extension.
inline void renderText(const std::string& out, int width, int height, const std::vector<TextLine>& lines) {
    JSONValue::Array items;
    for (const auto& l : lines)
        items.push_back(JSONValue::object({{"text", l.text}, {"x", l.x}, {"y", l.y}, {"size", l.size}}));
    const JSONValue spec = JSONValue::object(
        {{"out", out}, {"width", width}, {"height", height}, {"lines", JSONValue(std::move(items))}});
    const auto r = runProcess({"/usr/bin/python3", std::string(YELTO_SOURCE_DIR) + "/tests/support/render_text.py"},
                              *writeJSON(spec));
    ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace yelto::test
