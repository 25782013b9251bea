#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"
#include "table/table_ops.h"

namespace yelto {

// The operations a question asks for, the row limit the plan itself sets (top N, or 1 for a
// single best row or group), and its assumptions in the order they arose. `unplanned` holds the
// parts of the question no operation uses (a one-line answer would hide them); `cannot` says
// why the question has no answer from these rules at all.
struct RulePlan {
    std::vector<TableOp> ops;
    std::optional<std::size_t> limit;
    std::vector<std::string> notes;
    std::vector<std::string> unplanned;
    std::optional<std::string> cannot;

    friend bool operator==(const RulePlan&, const RulePlan&) = default;
};

namespace TableAsk {

// The plan of fixed rules over Korean and English wording for a cleaned table. Never fails.
RulePlan rulePlan(std::string_view question, const Table& table);

// Capture group 1 of the first case-insensitive match; nothing when there is no match, no such
// group, the group took no part, or the pattern does not compile.
std::optional<std::string> firstMatch(std::string_view patternText, std::string_view text);

// A whole value below 10^15 in magnitude without a fraction (5000000), else the shortest text
// that reads back as the same double.
std::string decimal(double value);

// The Korean name of an aggregate, after the column and a blank when there is one.
std::string aggName(std::string_view function, const std::optional<std::string>& column);

}  // namespace TableAsk

}  // namespace yelto
