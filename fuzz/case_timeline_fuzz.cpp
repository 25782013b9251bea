// The case timeline's reading of outside text: every line's statement as the hand-written reader
// sees it must be what the regex engine reads with the statement pattern, and pad must give a
// number of at least two digits or "00". The engine backtracks for long over some lines the hand
// reader reads at once; those are compared only when the engine finishes within its limit.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/strings.h"
#include "evidence/case_timeline.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::allowingYeltoError([&] {
        const std::string text(fuzz::text(data, size));
        // Split as the tool splits its sources, so no line holds a break.
        for (const std::string_view line :
             Strings::lines(text, {Strings::LineBreaks::unicode, Strings::LinePieces::all})) {
            const auto hand = CaseTimeline::head(line);
            bool complete = true;
            const auto engine = CaseTimeline::headByPattern(line, 5, complete);
            if (complete && hand != engine)
                fuzz::fail("the hand-written reader and the pattern read a line differently");
        }
        const std::string padded = CaseTimeline::pad(std::string_view(text).substr(0, 24));
        if (padded.size() < 2) fuzz::fail("pad gave fewer than two characters");
    });
    return 0;
}
