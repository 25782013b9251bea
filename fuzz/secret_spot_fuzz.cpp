// The secret spotter over screen lines (LF-separated, before the first NUL) with a model reply
// (after it). Marks name existing lines, ranges lie inside their line in UTF-16 units, and the
// marks are ordered by line, then start.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "readers/secret_spotter.h"
#include "readers_fuzz_backend.h"
#include "text/unicode.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    const auto split = fuzz::splitAtNUL(input);
    const std::vector<std::string> lines = fuzz::pieces(split.first, '\n');
    SecretSpotter spotter(fuzz::replyingInTurn({std::string(split.second)}), {});
    const auto marks = spotter.spot(lines);
    std::int64_t lastLine = -1;
    std::int64_t lastStart = -2;
    for (const auto& m : marks) {
        if (m.line < 0 || m.line >= static_cast<std::int64_t>(lines.size())) fuzz::fail("a mark outside the lines");
        if (m.range) {
            const auto units = static_cast<std::int64_t>(Unicode::toUTF16(lines[static_cast<std::size_t>(m.line)]).size());
            if (m.range->first < 0 || m.range->first > m.range->second || m.range->second > units)
                fuzz::fail("a range outside its line");
        }
        const std::int64_t start = m.range ? m.range->first : -1;
        if (m.line < lastLine || (m.line == lastLine && start < lastStart)) fuzz::fail("marks out of order");
        lastLine = m.line;
        lastStart = start;
    }
    if (spotter.spot(lines) != marks || spotter.gpuCalls() != 1) fuzz::fail("a repeated screen is answered from the cache");
    return 0;
}
