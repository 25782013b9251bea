// The draft decoder. The first byte picks the draft length; context, generated text and target
// follow, separated by NUL bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "guard/draft_decoder.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::int64_t maxTokens = data[0] % 40;
    const auto [context, rest] = fuzz::splitAtNUL(fuzz::text(data + 1, size - 1));
    const auto [generated, target] = fuzz::splitAtNUL(rest);

    std::string joined;
    for (const std::string_view t : DraftDecoder::tokenize(context)) joined += t;
    if (joined != context) fuzz::fail("tokens do not give the text back");

    const DraftDecoder decoder(context, generated);
    const DraftDecoder::DraftProposal p = decoder.draft(generated, maxTokens);
    if (static_cast<std::int64_t>(p.tokens.size()) > maxTokens) fuzz::fail("a draft longer than its limit");
    if (p.sourceSpan && p.sourceSpan->end - p.sourceSpan->start != static_cast<std::int64_t>(p.tokens.size()))
        fuzz::fail("a span that does not match the draft");

    const DraftDecoder::DraftMetrics m = decoder.simulate(target);
    if (m.acceptedTokens > m.proposedTokens || m.verificationSteps > m.targetTokens)
        fuzz::fail("metrics out of range");
    return 0;
}
