// The receipt field readers over one text: the money reader, dates, times and item lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "ledger/receipt_fields.h"

using namespace yelto;
using namespace yelto::ReceiptLedger;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    if (auto amount = Fields::decimal(text)) {
        if (!amount->isValid()) fuzz::fail("the money reader gave an invalid number");
        // The plain form of an amount reads back as the same amount.
        const auto again = Decimal::parse(amount->toString());
        if (!again || !(*again == *amount)) fuzz::fail("an amount's plain form does not read back");
    }
    std::vector<std::string> warnings;
    if (auto date = Fields::readDate(text, 2024, warnings)) {
        if (date->size() != 10 || (*date)[4] != '-' || (*date)[7] != '-') fuzz::fail("a date of another form");
    }
    if (auto time = Fields::readTime(text)) {
        if (time->size() != 8 || (*time)[2] != ':' || *time > "23:59:59") fuzz::fail("a time of another form");
    }
    const std::vector<std::string> lines = Fields::lines(text);
    for (const std::string& line : lines)
        if (line.empty() || line.front() == ' ' || line.back() == ' ') fuzz::fail("a line kept spaces at its ends");
    for (const Item& item : Fields::readItems(lines))
        if (item.qty < 1 || item.qty > 99999) fuzz::fail("an item quantity out of range");
    (void)Fields::readAmounts(text);
    return 0;
}
