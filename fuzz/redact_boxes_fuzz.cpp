// Screen text as the media redactor meets it: lines of recognised text (one a line of input,
// "x y w h|text" with the box in fractions), spotted by the rules, turned into pixel boxes and
// painted. The face box comes last, a text box never starts left of the picture nor is wider
// than it, and the paint leaves each pixel either as it was or filled.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "fuzz_input.h"
#include "media/media_redactor.h"

using namespace yelto;

namespace {

double number(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    double value = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (parsed.ec != std::errc()) return 0;
    rest.remove_prefix(static_cast<std::size_t>(parsed.ptr - rest.data()));
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    if (!utf8::isValid(input)) return 0;
    std::vector<OCRLine> lines;
    std::size_t start = 0;
    while (start <= input.size() && lines.size() < 64) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        std::string_view line = input.substr(start, end - start);
        start = end + 1;
        const std::size_t bar = line.find('|');
        if (bar == std::string_view::npos) continue;
        std::string_view numbers = line.substr(0, bar);
        OCRLine recognised;
        recognised.box.x = number(numbers);
        recognised.box.y = number(numbers);
        recognised.box.width = number(numbers);
        recognised.box.height = number(numbers);
        recognised.text = std::string(line.substr(bar + 1));
        lines.push_back(std::move(recognised));
        if (end == input.size()) break;
    }

    ImageRedactor::Engines engines;
    engines.recognize = [&lines](const Picture&, std::string_view) { return lines; };
    engines.faces = [](const Picture&) { return std::vector<ImageRedactor::PixelBox>{{-3, 5, 7, 2}}; };
    const Picture picture = Picture::blank(24, 16);
    SecretSpotter spotter(nullptr, {"Kim"});
    const std::vector<RedactBox> boxes = MediaRedactor::boxes(picture, spotter, true, engines);
    if (boxes.empty() || boxes.back().kind != "face") fuzz::fail("the face box is missing or not last");
    for (const RedactBox& b : boxes)
        if (b.kind != "face" && (b.x < 0 || b.w > picture.width))
            fuzz::fail("a text box past the left edge or wider than the picture");
    const Picture painted = MediaRedactor::paint(picture, boxes);
    if (painted.channels != 4 || painted.width != picture.width || painted.height != picture.height)
        fuzz::fail("the painted picture changed shape");
    for (std::size_t i = 0; i < painted.pixels.size(); i += 4) {
        const std::uint8_t v = painted.pixels[i];
        if (v != 255 && v != MediaRedactor::fill[0]) fuzz::fail("a pixel neither kept nor filled");
    }
    return 0;
}
