// Any bytes as OBJ text, fed whole and cut into pieces at positions the input picks: every cut
// gives the same summary and the same UTF-8 verdict, and counts stay consistent.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "vision/capture_planner.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte seeds the piece lengths, the rest is the file.
    const unsigned seed = data[0];
    const std::string_view text = fuzz::text(data + 1, size - 1);
    OBJReader::Summarizer whole;
    whole.feed(text);
    const MeshSummary expected = whole.finish();
    OBJReader::Summarizer cut;
    std::size_t at = 0, step = 1 + seed % 13;
    while (at < text.size()) {
        const std::size_t n = std::min(step, text.size() - at);
        cut.feed(text.substr(at, n));
        at += n;
        step = 1 + (step * 7 + seed) % 17;
    }
    const MeshSummary pieces = cut.finish();
    if (whole.validUTF8() != cut.validUTF8()) fuzz::fail("the UTF-8 verdict depends on the cuts");
    if (whole.validUTF8() && !(pieces == expected)) fuzz::fail("the summary depends on the cuts");
    if (expected.triangles < 0 || expected.faces < 0 || expected.surfaceArea < 0) fuzz::fail("negative counts");
    return 0;
}
