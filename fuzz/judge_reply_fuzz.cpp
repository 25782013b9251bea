// The on-device judge's reader of a model reply: never fails, and gives one of its confidences
// and a reason of at most 200 characters.

#include <cstddef>
#include <cstdint>

#include "eval/local_model_judge.h"
#include "fuzz_input.h"
#include "text/unicode.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const JudgeVerdict verdict = LocalModelJudge::parse(fuzz::text(data, size));
    if (verdict.confidence != 0.75 && verdict.confidence != 0.3) fuzz::fail("an unknown confidence");
    if (verdict.pass && verdict.confidence != 0.75) fuzz::fail("a pass without a verdict line");
    if (Unicode::graphemeCount(verdict.reason) > 200) fuzz::fail("a reason over 200 characters");
    return 0;
}
