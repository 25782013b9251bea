// One receipt text through the parser and the ledger: the parser never fails, its fields keep
// their forms, and the ledger of the entry twice keeps one and counts one duplicate at most.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "ledger/receipt_ledger.h"

using namespace yelto;

namespace {

bool digitsOnly(const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    const ReceiptLedger::Rules rules = {{"커피", "회의비"}, {"", "빈칸"}};
    const ReceiptLedger::Entry entry = ReceiptLedger::parse(text, std::string("r.txt"), rules, 2024);
    if (entry.businessNumber && !digitsOnly(*entry.businessNumber)) fuzz::fail("a business number holds a non-digit");
    if (entry.businessNumber.has_value() != entry.businessNumberValid.has_value())
        fuzz::fail("the check result and the number disagree");
    if (entry.date && entry.date->size() != 10) fuzz::fail("a date of another form");
    if (entry.time && entry.time->size() != 8) fuzz::fail("a time of another form");
    if (entry.confidence < 0 || entry.confidence > 1) fuzz::fail("confidence out of range");
    if (entry.currency.size() != 3) fuzz::fail("a currency that is no code");
    for (const auto& item : entry.items)
        if (item.qty < 1 || item.qty > 99999) fuzz::fail("an item quantity out of range");
    const ReceiptLedger::Report report = ReceiptLedger::ledger({entry, entry});
    if (report.entries.empty() || report.summary.duplicates > 1) fuzz::fail("the ledger lost or doubled the entry");
    if (report.csv.rfind(ReceiptLedger::kCSVHeader, 0) != 0) fuzz::fail("the CSV does not start with its header");
    (void)ReceiptLedger::toJSON(report);
    return 0;
}
