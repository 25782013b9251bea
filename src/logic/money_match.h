#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "core/json.h"

namespace yelto {

// Money and dates written by people, and the match of receipts against a ledger CSV.
namespace MoneyMatch {

// An exact amount: blanks, "₩", "$", "," and "원" dropped, a leading "-", digits with an optional
// fraction and the Korean units 천, 백, 십, 만, 억 ("3천5백만", "1.5만"); nothing otherwise.
std::optional<Decimal> amount(std::string_view text);

// A date read from the runs of digits of a text (year month day, day.month.year, month/day/year
// or one eight-digit run), at midnight UTC; nothing for an impossible date.
std::optional<std::chrono::sys_days> date(std::string_view text);

// A JSON number as an exact amount, through its shortest round-trip text, so 19.99 is 19.99.
std::optional<Decimal> amount(double number);

// {"pairs", "suspects", "ledgerOnly", "evidenceOnly"}: ledger rows (vendor, date and amount
// columns found by name) paired one to one with evidence records of the same amount within
// `window` days, and same-day, same-vendor records of another amount as suspects.
JSONValue run(std::string_view path, const std::vector<JSONValue>& evidence, std::int64_t window);

}  // namespace MoneyMatch

}  // namespace yelto
