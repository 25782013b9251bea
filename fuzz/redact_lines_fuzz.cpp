// redact_plan's lines as a client sends them: a JSON array of {text, x, y, w, h, words?} decoded
// and planned. Decoding either yields lines or a usage error; for finite lines of no negative
// size every box is finite and no box is narrower than nothing, whatever the words say.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/error.h"
#include "core/json.h"
#include "fuzz_input.h"
#include "privacy/redactor.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<JSONValue> value = parseJSON(fuzz::text(data, size));
    if (!value) return 0;
    std::vector<RedactLine> lines;
    try {
        lines = Redactor::decodeLines(*value, "lines");
    } catch (const YeltoError& e) {
        if (e.kind() != YeltoError::Kind::Usage) fuzz::fail("a decoding failure that is no usage error");
        return 0;
    }
    if (lines.size() > 64) return 0;
    bool sane = true;
    for (const RedactLine& l : lines) {
        sane = sane && std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.w) && std::isfinite(l.h) && l.w >= 0 &&
               l.h >= 0 && std::abs(l.x) < 1e9 && l.w < 1e9 && l.h < 1e9;
        for (const RedactWord& w : l.words) sane = sane && std::isfinite(w.x) && std::isfinite(w.w) && std::abs(w.x) < 1e9 && std::abs(w.w) < 1e9;
    }
    const std::vector<RedactBox> boxes = Redactor::plan(lines, RedactOptions{}, {});
    if (!sane) return 0;
    for (const RedactBox& b : boxes) {
        if (!std::isfinite(b.x) || !std::isfinite(b.w) || !std::isfinite(b.y) || !std::isfinite(b.h))
            fuzz::fail("a box that is not finite");
        if (b.w < 0 || b.h < 0) fuzz::fail("a box narrower than nothing");
    }
    return 0;
}
