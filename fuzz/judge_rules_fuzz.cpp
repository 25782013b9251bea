// The criterion rules and the keyword judge over a criterion and an output (split at a NUL):
// they never fail, and a verdict's confidence is one the rules give.

#include <cstddef>
#include <cstdint>

#include "eval/judge.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [criterion, output] = fuzz::splitAtNUL(fuzz::text(data, size));
    if (const auto verdict = JudgeRules::judge(criterion, output)) {
        if (verdict->confidence != 0.6) fuzz::fail("a rule verdict without confidence 0.6");
        if (verdict->reason.empty()) fuzz::fail("a rule verdict without a reason");
    }
    const JudgeVerdict keyword = KeywordJudge().judge("", output, criterion);
    if (keyword.confidence < 0 || keyword.confidence > 1) fuzz::fail("a confidence outside 0..1");
    for (const std::string& sentence : JudgeRules::sentences(output))
        if (sentence.empty()) fuzz::fail("an empty sentence");
    (void)JudgeRules::forbiddenTargets(criterion);
    (void)JudgeRules::order(criterion, output);
    return 0;
}
