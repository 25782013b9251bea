// The meeting dissection with model replies taken in turn from the NUL-separated input
// (extraction, stricter extraction, verification). At most three calls; a report renders.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "fuzz_input.h"
#include "readers/meeting_dissect.h"
#include "readers_fuzz_backend.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    const std::vector<std::string> replies = fuzz::pieces(input, '\0');
    auto backend = fuzz::replyingInTurn(replies);
    const std::vector<TranscriptSegment> segments = {{0, 5, "민수: 견적서는 금요일까지", std::nullopt}};
    try {
        const auto report = MeetingDissect::dissect(segments, {{60, "가격\n안"}}, {"김민수", " "}, *backend);
        if (MeetingDissect::markdown(report).rfind("## 요약\n", 0) != 0) fuzz::fail("the summary heading first");
        if (MeetingDissect::Report::fromJSON(report.json()) != report) fuzz::fail("the report reads back");
    } catch (const YeltoError&) {
        // two unusable extractions
    }
    if (backend->generateLog().size() > 3) fuzz::fail("at most three model calls");
    return 0;
}
