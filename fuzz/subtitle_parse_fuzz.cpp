// Subtitle and transcript text: parsing, rebuilding, checking and rendering never fail, and a
// rendering reads back to as many cues as it holds.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "speech/subtitle_kit.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const std::vector<SubtitleCue> cues = SubtitleKit::parse(input);
    (void)SubtitleKit::check(cues, SubtitleOptions{});
    (void)SubtitleKit::render(SubtitleKit::shift(cues, -1.5), SubtitleKit::Format::vtt);
    const std::vector<TranscriptSegment> segments = SubtitleKit::transcript(input);
    const std::vector<SubtitleCue> built = SubtitleKit::build(segments, SubtitleOptions{});
    // Built cues have non-empty lines without line breaks, so their rendering reads back whole.
    if (SubtitleKit::parse(SubtitleKit::render(built, SubtitleKit::Format::srt)).size() != built.size())
        fuzz::fail("built cues do not read back from their SRT");
    return 0;
}
