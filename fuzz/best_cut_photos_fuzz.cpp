// JSON text as a best_cut photo list: it decodes or fails with a usage error, and a decoded list
// picks or fails with one; a report accounts for every photo exactly once.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "vision/best_cut.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = parseJSON(fuzz::text(data, size));
    if (!value) return 0;
    fuzz::allowingYeltoError([&] {
        const auto shots = BestCut::decodeShots(*value);
        if (shots.size() > 2000) return;
        const double similarity = size % 2 ? 0.85 : -1;
        const BestCutReport report = BestCut::pick(shots, static_cast<double>(size % 5), similarity, size % 3 == 0);
        std::set<std::string> seen;
        for (const auto& id : report.keep)
            if (!seen.insert(id).second) fuzz::fail("a photo kept twice");
        for (const auto& r : report.reject)
            if (!seen.insert(r.id).second) fuzz::fail("a photo both kept and rejected");
        if (seen.size() != shots.size() || report.stats.total != static_cast<std::int64_t>(shots.size()))
            fuzz::fail("the report does not account for every photo");
        for (const auto& g : report.groups)
            if (g.ids.size() < 2 || g.others.size() + 1 != g.ids.size()) fuzz::fail("a malformed group");
        (void)encoded(report.toJSON());
    });
    return 0;
}
