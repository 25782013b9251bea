// Small random images, ignore boxes and texts: compare never fails, its counts stay within the
// images, and its regions lie inside the compared area.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "vision/visual_diff.h"

using namespace yelto;

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    double fraction() { return (static_cast<double>(byte()) - 32) / 128; }  // about -0.25 to 1.75
};

RGBAImage image(Reader& in) {
    const std::int64_t w = in.byte() % 17, h = in.byte() % 17;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4));
    for (auto& p : pixels) p = in.byte();
    return RGBAImage(w, h, std::move(pixels));
}

std::vector<ScreenText> texts(Reader& in) {
    std::vector<ScreenText> out(in.byte() % 5);
    for (auto& t : out) {
        t.text = std::string(1, static_cast<char>('a' + in.byte() % 3));
        t.x = in.fraction();
        t.y = in.fraction();
        t.width = in.fraction();
        t.height = in.fraction();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    VisualDiffOptions options;
    options.threshold = in.byte() / 255.0;
    options.ignoreAntialiasing = in.byte() % 2;
    options.mergeDistance = static_cast<std::int64_t>(in.byte() % 12) - 2;
    options.ignore = texts(in);
    const RGBAImage before = image(in), after = image(in);
    const auto textBefore = texts(in), textAfter = texts(in);
    const VisualDiffReport report = VisualDiff::compare(before, after, textBefore, textAfter, options);
    const std::int64_t w = std::min(before.width, after.width), h = std::min(before.height, after.height);
    std::int64_t inRegions = 0;
    for (const DiffRegion& r : report.regions) {
        if (r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1 || r.x + r.width > w || r.y + r.height > h)
            fuzz::fail("a region outside the compared area");
        inRegions += r.changedPixels;
    }
    if (report.changedPixels > before.width * before.height + after.width * after.height)
        fuzz::fail("more changed pixels than there are");
    if (inRegions > w * h) fuzz::fail("regions count more pixels than the area holds");
    (void)VisualDiff::render(report, static_cast<std::int64_t>(size % 12) - 1);
    (void)encoded(report.toJSON());
    return 0;
}
