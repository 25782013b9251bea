#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yelto {

// A decoded picture: rows top to bottom, each width * channels bytes with no padding.
// Channels are 1 (grey), 3 (red, green, blue) or 4 (red, green, blue, alpha).
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;

    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels); }
    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }

    // A white grey picture.
    static Picture blank(int width, int height) {
        Picture p;
        p.width = width;
        p.height = height;
        p.channels = 1;
        p.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 255);
        return p;
    }
};

// A rectangle in a picture's pixels, top-left origin, fractional where a detector gives it so.
struct PixelBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// A capture of the screen: the picture and the text naming what was captured.
struct CapturedImage {
    Picture image;
    std::string label;
};

}  // namespace yelto
