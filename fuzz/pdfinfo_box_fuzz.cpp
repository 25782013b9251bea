// The pdfinfo reader over any output: page numbers from 1, sizes never negative, and a line
// before the last "Pages:" line never counts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "media/media_pages.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const Media::PDFInfo info = Media::parsePDFInfo(input);
    for (const auto& box : info.boxes) {
        if (box.page < 1) fuzz::fail("a page before the first");
        if (box.width < 0 || box.height < 0) fuzz::fail("a negative size");
    }
    // Whatever stood before, a closing "Pages:" line with nothing after it leaves no boxes.
    const Media::PDFInfo closed = Media::parsePDFInfo(std::string(input) + "\nPages: 1\n");
    if (!closed.boxes.empty()) fuzz::fail("a box read before the last Pages line");
    return 0;
}
