// The readers of the two ledgers' lines and of ISO date-times: whatever decodes writes back as
// a line that decodes to the same entry.

#include <cstddef>
#include <cstdint>

#include "core/iso_time.h"
#include "egress/guard_ledger.h"
#include "fuzz_input.h"
#include "workday/egress_ledger.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    if (const auto at = ISOTime::parse(input)) {
        if (at->nanos >= 1'000'000'000u) fuzz::fail("a fraction of a second past one second");
        if (input.size() > 10 && input.ends_with('Z') && input.size() == 20 && ISOTime::utcSeconds(at->seconds) != input)
            fuzz::fail("a UTC stamp that does not write back the same");
    }
    if (const auto entry = GuardLedger::decode(input)) {
        const std::string line = GuardLedger::line(*entry);
        const auto again = GuardLedger::decode(std::string_view(line).substr(0, line.size() - 1));
        if (!again || again->bytes != entry->bytes || again->ai != entry->ai || again->flags != entry->flags ||
            again->destination != entry->destination || again->summary != entry->summary ||
            again->timestamp != entry->timestamp)
            fuzz::fail("an AI ledger entry that does not read back");
    }
    if (const auto entry = EgressLedger::decode(input)) {
        const std::string line = EgressLedger::line(*entry);
        const auto again = EgressLedger::decode(std::string_view(line).substr(0, line.size() - 1));
        if (!again || again->at != entry->at || again->dest != entry->dest || again->hash != entry->hash ||
            again->chars != entry->chars || again->kinds != entry->kinds || again->path != entry->path ||
            again->purpose != entry->purpose)
            fuzz::fail("an egress entry that does not read back");
    }
    return 0;
}
