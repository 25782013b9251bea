// Two table texts through the reconciliation: it either refuses with a usage error or gives a
// report in which every row is in at most one match and leftovers are the rows in none.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "core/error.h"
#include "fuzz_input.h"
#include "ledger/reconcile.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the window and the tolerance; the rest is ledger NUL bank.
    const std::int64_t window = data[0] % 8;
    const std::int64_t tolerance = (data[1] % 4) * 250;
    const auto [ledger, bank] = fuzz::splitAtNUL(fuzz::text(data + 2, size - 2));
    Reconcile::Report report;
    try {
        report = Reconcile::run(ledger, bank, window, tolerance);
    } catch (const YeltoError& e) {
        if (e.kind() != YeltoError::Kind::Usage) fuzz::fail("a refusal of another kind than usage");
        return 0;
    }
    std::set<std::int64_t> ledgerRows, bankRows;
    for (const auto& match : report.matched) {
        if (match.ledger.empty() || match.bank.empty() || match.ledger.size() > 4 || match.bank.size() > 4)
            fuzz::fail("a match of another shape");
        if (match.ledger.size() > 1 && match.bank.size() > 1) fuzz::fail("a match that is both combined and split");
        if (match.fee < 0 || match.fee > tolerance) fuzz::fail("a fee outside the tolerance");
        if (!(match.confidence > 0.5) || match.confidence > 1.0) fuzz::fail("a confidence out of range");
        for (const auto& e : match.ledger)
            if (!ledgerRows.insert(e.row).second) fuzz::fail("a ledger row in two matches");
        for (const auto& e : match.bank)
            if (!bankRows.insert(e.row).second) fuzz::fail("a deposit in two matches");
    }
    for (const auto& e : report.unmatchedLedger)
        if (ledgerRows.contains(e.row)) fuzz::fail("a matched ledger row is also left over");
    for (const auto& e : report.unmatchedBank)
        if (bankRows.contains(e.row)) fuzz::fail("a matched deposit is also left over");
    for (const auto& pair : report.suspicious)
        if (pair.size() != 2 || !(pair[0].row < pair[1].row)) fuzz::fail("a suspicious pair out of order");
    (void)Reconcile::toJSON(report);
    return 0;
}
