// The case timeline's reading of outside text: every line's statement as the hand-written reader
// sees it must be what the regex engine reads with the statement pattern, and pad must give a
// number of at least two digits or "00".

#include <cstddef>
#include <cstdint>
#include <string>

#include "evidence/case_timeline.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::allowingYeltoError([&] {
        const std::string text(fuzz::text(data, size));
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string_view line = std::string_view(text).substr(start, end - start);
            if (CaseTimeline::head(line) != CaseTimeline::headByPattern(line))
                fuzz::fail("the hand-written reader and the pattern read a line differently");
            start = end + 1;
        }
        const std::string padded = CaseTimeline::pad(std::string_view(text).substr(0, 24));
        if (padded.size() < 2) fuzz::fail("pad gave fewer than two characters");
    });
    return 0;
}
