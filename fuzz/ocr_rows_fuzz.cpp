// The row layout of recognised lines: the input is records of four raw doubles (x, y, width,
// height, any bits, NaN included) and a length byte with that many bytes of text. The lines come
// back as a permutation, and the rows hold every text once with one separator between two.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "ocr/reading_order.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<OCRLine> lines;
    std::size_t at = 0;
    while (at + 4 * sizeof(double) + 1 <= size && lines.size() < 512) {
        OCRLine line;
        double box[4];
        std::memcpy(box, data + at, sizeof box);
        at += sizeof box;
        line.box = {box[0], box[1], box[2], box[3]};
        const std::size_t declared = data[at++];
        const std::size_t length = std::min(declared, size - at);
        line.text.assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
        lines.push_back(std::move(line));
    }

    std::vector<std::string> given;
    std::size_t characters = 0;
    for (const OCRLine& line : lines) {
        given.push_back(line.text);
        characters += line.text.size();
    }
    std::vector<std::string> ordered;
    for (const OCRLine& line : ReadingOrder::sort(lines)) ordered.push_back(line.text);
    std::sort(given.begin(), given.end());
    std::sort(ordered.begin(), ordered.end());
    if (given != ordered) fuzz::fail("sort lost or added a line");

    const std::string text = ReadingOrder::rows(lines);
    const std::size_t gaps = lines.empty() ? 0 : lines.size() - 1;
    if (text.size() < characters + gaps || text.size() > characters + 2 * gaps)
        fuzz::fail("rows hold other than every text with one separator between two");
    return 0;
}
