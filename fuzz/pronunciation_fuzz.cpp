// Two texts (split at the first NUL, each cut to the tool's 2000 characters) as target and heard:
// the check never fails, its score stays in 0…100 and its accuracy in 0…1 (tips may be empty
// when every error is an unclassified one).

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "text/unicode.h"
#include "vision/hangul.h"
#include "vision/pronunciation_coach.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [first, second] = fuzz::splitAtNUL(fuzz::text(data, size));
    const std::string target(Unicode::graphemePrefix(first, 2000)), heard(Unicode::graphemePrefix(second, 2000));
    const PronunciationReport report = PronunciationCoach::check(target, heard);
    if (report.score < 0 || report.score > 100) fuzz::fail("score out of range");
    if (!(report.wordAccuracy >= 0 && report.wordAccuracy <= 1)) fuzz::fail("accuracy out of range");
    if (Hangul::pronounce(target).empty() != target.empty()) fuzz::fail("pronunciation lost the text");
    (void)encoded(report.toJSON());
    return 0;
}
