#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// An sRGB colour with components out of 255 and an opacity.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    Color withOpacity(double value) const { return {red, green, blue, opacity * value}; }
    friend bool operator==(const Color&, const Color&) = default;
};

// The system font (fontconfig's Sans) at a size in points.
struct FontStyle {
    double size = 12;
    int weight = 400;  // 400 regular, 500 medium, 600 semibold, 700 bold
    bool tabularDigits = false;
    bool rounded = false;
    friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

struct TextExtent {
    double width = 0;
    double height = 0;
};

// The natural one-line size of a text in a font; the painter's back end supplies the real one.
using TextMeasure = std::function<TextExtent(std::string_view text, const FontStyle& font)>;

enum class TextAlign { leading, center, trailing };

// One drawing step. Lengths are points from the drawing's top-left corner.
struct DisplayItem {
    enum class Kind {
        background,  // a filled rounded rectangle (x, y, width, height, radius)
        dot,         // a filled circle centred at (x, y), diameter width
        track,       // a stroked full circle centred at (x, y), radius, butt caps
        arc,         // a stroked arc from twelve o'clock clockwise over trim of the circle, round caps
        text,        // one line in the box (x, y, width, height), shrunk to minimumScale, then cut with "…"
        bolt,        // a lightning bolt in the box (x, y, width, height)
    };
    Kind kind = Kind::dot;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double radius = 0;
    double lineWidth = 0;
    double trim = 1;
    Color color;
    std::string text;
    FontStyle font;
    TextAlign align = TextAlign::leading;
    double minimumScale = 0.6;
};

// What one view draws, in order, on a canvas of width × height points.
struct DisplayList {
    double width = 0;
    double height = 0;
    std::vector<DisplayItem> items;
    std::string accessibleName;  // what a screen reader says for the whole view
    std::string url;             // opened on a click
};

}  // namespace yelto
