// Two versions through the comparison with the hashing embedder: every clause of either version
// is accounted for once, as unchanged, changed, moved, removed or added.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "documents/doc_compare.h"
#include "fuzz_input.h"
#include "text/text_features.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [before, after] = fuzz::splitAtNUL(fuzz::text(data, size));
    static const HashEmbedder embedder(64);
    DocCompareReport report;
    try {
        report = DocCompare::compare(before, after, embedder);
    } catch (const YeltoError& e) {
        if (e.kind() != YeltoError::Kind::Usage) fuzz::fail("a refusal of another kind than usage");
        return 0;
    }
    std::int64_t earlier = report.unchanged;
    std::int64_t later = report.unchanged;
    for (const ClauseChange& c : report.changes) {
        if (c.kind == "changed") ++earlier, ++later;
        if (c.kind == "removed") ++earlier;
        if (c.kind == "added") ++later;
        if (c.details.empty()) fuzz::fail("a change without details");
    }
    if (earlier != report.clausesBefore || later != report.clausesAfter) fuzz::fail("a clause lost or counted twice");
    DocCompare::render(report, 30);
    encoded(DocCompare::toJSON(report));
    return 0;
}
