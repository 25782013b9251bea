#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

// Matches a receivables ledger against bank deposits: one to one, several entries paid by one
// deposit (combined), one entry paid by several deposits (split), each possibly less a fee,
// within a date window and with alike names; and flags deposits that look like duplicates.
namespace yelto::Reconcile {

// One ledger or bank row as the report shows it.
struct Entry {
    std::int64_t row = 0;  // among the data rows, from 1
    std::string id;
    std::string date;  // as written, trimmed
    std::int64_t amount = 0;
    std::string name;
    std::string memo;
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Match {
    std::vector<Entry> ledger;
    std::vector<Entry> bank;
    double confidence = 0;
    std::string reason;
    std::int64_t fee = 0;
};

struct Report {
    std::vector<Match> matched;
    std::vector<Entry> unmatchedLedger;
    std::vector<Entry> unmatchedBank;
    std::vector<std::vector<Entry>> suspicious;  // pairs (earlier, later)
};

// Rows read per side at most.
inline constexpr std::size_t kMaxRows = 100000;
// Subsets one anchor may try before it proposes nothing more.
inline constexpr std::int64_t kVisitBudget = 100000;

// Bounds on the working sets of one run, so that sides of many alike rows in one window, or a
// very large tolerance, end in a usage error rather than in exhausted memory.
struct Limits {
    std::size_t maxPairs = 16'000'000;      // scored ledger-bank pairs
    std::size_t maxCandidates = 8'000'000;  // proposed matches waiting for one assignment
};

// Reads both table texts (ledger first) and matches them. Throws a usage YeltoError for a
// negative window or tolerance, for a bad table or row, and past the limits.
Report run(std::string_view ledger, std::string_view bank, std::int64_t dateWindowDays, std::int64_t feeTolerance,
           const Limits& limits = {});

// Days from 1970-01-01 of a date written YYYY-MM-DD, YYYY.M.D., YYYY/MM/DD or YYYYMMDD (a time
// or weekday after T, "(" or white space is ignored); nullopt for anything else or a day that
// does not exist.
std::optional<std::int64_t> dayNumber(std::string_view text);

// The name as matching compares it: lower case, no white space, no company marks, letters and
// numbers only.
std::string nameKey(std::string_view name);

JSONValue toJSON(const Entry& entry);
JSONValue toJSON(const Report& report);

}  // namespace yelto::Reconcile
