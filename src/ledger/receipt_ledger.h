#pragma once

// ReceiptLedger: receipt texts read into entries and summed into a monthly ledger.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "core/json.h"

namespace yelto::ReceiptLedger {

// One item line of a receipt.
struct Item {
    std::string name;
    std::int64_t qty = 0;  // 1 to 99999
    Decimal unitPrice;
    Decimal amount;  // as written, not computed
};

// One parsed receipt.
struct Entry {
    std::optional<std::string> file;
    std::optional<std::string> store;
    std::optional<std::string> businessNumber;  // ASCII digits only
    std::optional<bool> businessNumberValid;
    std::optional<std::string> date;  // YYYY-MM-DD
    std::optional<std::string> time;  // HH:MM:SS
    std::optional<Decimal> total;
    std::optional<Decimal> vat;
    std::optional<Decimal> supply;
    std::string currency = "KRW";
    std::string category;
    std::optional<std::string> paymentMethod;
    std::optional<std::string> approvalNumber;  // upper case
    std::vector<Item> items;
    double confidence = 0;
    std::vector<std::string> warnings;
};

// Month ("2024-03" or "미상") -> currency -> category -> sum of totals.
using MonthlyTotals = std::map<std::string, std::map<std::string, std::map<std::string, Decimal>>>;

struct Summary {
    std::int64_t duplicates = 0;
    MonthlyTotals monthly;
    std::map<std::string, Decimal> deductibleVAT;  // currency -> VAT
};

struct Report {
    std::vector<Entry> entries;  // kept, in input order
    Summary summary;
    std::string csv;
};

// Keyword -> category name, given by the caller.
using Rules = std::map<std::string, std::string, std::less<>>;

// The CSV ledger's header line.
inline constexpr std::string_view kCSVHeader = "날짜,가맹점,사업자번호,분류,공급가액,부가세,합계,결제수단,승인번호,파일";

// Reads one receipt text into an entry; never fails. A date without a year takes defaultYear,
// else the current year in UTC.
Entry parse(std::string_view text, const std::optional<std::string>& file, const Rules& rules,
            std::optional<std::int64_t> defaultYear);

// Whether the text is a ten-digit business registration number with a right check digit
// (ASCII digits, "-" and " " only).
bool validBusinessNumber(std::string_view text);

// Drops duplicates (same approval number; same store, currency and total within 120 seconds),
// sums the kept entries and writes the CSV ledger; never fails.
Report ledger(const std::vector<Entry>& entries);

// The current Gregorian year in UTC.
std::int64_t currentYear();

// JSON forms with snake_case keys; amounts are numbers with their exact decimal digits and absent
// fields are left out.
JSONValue toJSON(const Item& item);
JSONValue toJSON(const Entry& entry);
JSONValue toJSON(const Summary& summary);
JSONValue toJSON(const Report& report);

// A decimal as a JSON number carrying its plain text.
JSONValue moneyJSON(const Decimal& amount);

}  // namespace yelto::ReceiptLedger
