// Prompt evolution's text pieces: units are never empty, variants differ from nothing they
// claim to change, and the token estimate never decreases when valid text is appended.

#include <cstddef>
#include <cstdint>

#include "eval/prompt_evolver.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    for (const std::string& unit : PromptEvolver::units(input))
        if (unit.empty()) fuzz::fail("an empty unit");
    for (const auto& [text, origin] : PromptEvolver::mechanicalVariants(input)) {
        if (origin.empty()) fuzz::fail("a variant without an origin");
        if (origin == "군더더기 줄이기" && text == input) fuzz::fail("a filler variant that changed nothing");
    }
    const std::int64_t whole = PromptEvolver::estimateTokens(input);
    if (whole < 0) fuzz::fail("a negative estimate");
    // A prefix cut at a code point start (a cut inside one would read as U+FFFD).
    std::size_t cut = size / 2;
    while (cut > 0 && (static_cast<unsigned char>(input[cut]) & 0xC0) == 0x80) --cut;
    if (PromptEvolver::estimateTokens(input.substr(0, cut)) > whole)
        fuzz::fail("a prefix estimated above the whole");
    return 0;
}
