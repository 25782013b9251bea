// Pattern text through the pattern parser: it either fails with the parser's own error or gives a
// fragment whose bounds hold and whose emissions stay near the fragment's own maximum.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/error.h"
#include "testkit/synth_pattern.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const YeltoError refusal = YeltoError::usage("pattern");
    const std::string_view pattern(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        const Fragment fragment = PatternParser(pattern, refusal).parse();
        if (fragment.low < 0 || fragment.high > Fragment::kHighCap || fragment.low > Fragment::kLowCap) std::abort();
        SeededRandom random(data[0]);
        const std::int64_t most = std::min<std::int64_t>(fragment.high, 4096);
        if (fragment.low > most) return 0;
        const std::string text = fragment.emit(random, std::min(fragment.low, most), most);
        // A class member may be a cluster of several scalars while the fragment counts its first
        // member's, so an emission can pass the window (callers re-check), never by more than that.
        const auto widest = std::max<std::int64_t>(1, static_cast<std::int64_t>(pattern.size()));
        if (SynthRandom::scalarCount(text) > most * widest) std::abort();
    } catch (const YeltoError& error) {
        if (!(error == refusal)) std::abort();
    }
    return 0;
}
