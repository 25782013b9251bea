// Claim extraction and verification against a source text: the answer before the first NUL,
// the source text after it. No root and no files, so nothing is read from disk.

#include <cstddef>
#include <cstdint>
#include <string>

#include "code/claim_extraction.h"
#include "code/claim_verifier.h"
#include "fuzz_input.h"
#include "text/unicode.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [answer, source] = fuzz::splitAtNUL(fuzz::text(data, size));
    const std::size_t units = Unicode::toUTF16(answer).size();
    const std::vector<Extraction::Candidate> candidates = Extraction::parse(answer);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].offset >= units) fuzz::fail("a candidate past the end of the answer");
        if (i > 0 && candidates[i].offset < candidates[i - 1].offset) fuzz::fail("candidates out of order");
        if (candidates[i].text.empty()) fuzz::fail("a candidate without text");
    }
    const VerifyReport report = ClaimVerifier::verify(answer, std::nullopt, {}, {std::string(source)});
    if (report.checked != report.wrong.size() + report.unverifiable.size() + report.okCount)
        fuzz::fail("verdict counts do not add up");
    if (report.checked > candidates.size()) fuzz::fail("more verdicts than candidates");
    (void)VerifyClaimsTool::text(report);
    return 0;
}
