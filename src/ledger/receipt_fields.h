#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "ledger/receipt_ledger.h"
#include "text/regex.h"

// The field readers of the receipt parser and the patterns they use. Each pattern is compiled
// once, case-insensitive and with anchors at every line, and bounded: a match that a limit
// stops counts as no match, so a hostile line costs bounded work and yields no field.
namespace yelto::ReceiptLedger::Fields {

enum class Pattern {
    business,
    merchant,
    heading,
    approval,
    brand,
    method,
    card,
    numericDate,
    shortDate,
    englishDate,
    clock,
    amounts,
    itemRow,
    priceHeader,
    itemPair,
};

const Regex& pattern(Pattern which);

// The first match: the whole match, then one text per group ("" for a group that took no
// part). nullopt without a match, or when a limit stopped the search (then *status says so).
std::optional<std::vector<std::string>> captures(Pattern which, std::string_view text,
                                                 RegexStatus* status = nullptr);
std::optional<std::vector<std::string>> capturesIn(Pattern which, const RegexSubject& subject,
                                                   RegexStatus* status = nullptr);
// Whether the pattern matches anywhere; false when a limit stopped it (then *status says so).
bool matches(Pattern which, const RegexSubject& subject, RegexStatus* status = nullptr);

// Upper-cased, O -> 0, I and L -> 1, then ASCII digits only.
std::string digits(std::string_view text);

// One money string; refuses more than 32 characters; the last "," or "." decides the
// separator.
std::optional<Decimal> decimal(std::string_view text);

// "YYYY-MM-DD" of the first date form found; a date without a year takes `year` and adds a
// warning.
std::optional<std::string> readDate(std::string_view text, std::int64_t year, std::vector<std::string>& warnings);

// "HH:MM:SS" of the first clock time.
std::optional<std::string> readTime(std::string_view text);

struct Amounts {
    std::optional<Decimal> total;
    std::optional<Decimal> supply;
    std::optional<Decimal> vat;
    RegexStatus status = RegexStatus::Complete;  // how the scan ended
};
// Labelled amounts: paid beats due beats a plain total; the last one of a level wins. None at all
// when a limit stopped the scan.
Amounts readAmounts(std::string_view text);
Amounts readAmountsIn(const RegexSubject& subject);

// User rules (longest keyword first), then the built-in table on the store, then on the text.
std::string category(std::string_view text, const std::optional<std::string>& store, const Rules& rules);

// Item lines of name, quantity, unit price and amount, or of name, quantity and amount.
std::vector<Item> readItems(const std::vector<std::string>& lines);

// The text's lines, each with its white space runs made one space, empty ones dropped.
std::vector<std::string> lines(std::string_view text);

}  // namespace yelto::ReceiptLedger::Fields
