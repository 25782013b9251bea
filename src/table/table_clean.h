#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"

namespace yelto {

// Which cleaning steps run. No defaults of its own: callers choose every switch.
struct CleanOptions {
    bool trim;
    bool collapseSpaces;
    bool normalizeHeaders;
    bool dropEmptyRows;
    bool dropEmptyColumns;
    bool dedupeRows;
    bool normalizeDates;
    bool normalizeNumbers;
    bool percentAsFraction;
    bool normalizePhones;
    bool normalizeBooleans;
    std::vector<std::string> fillDown;
};

struct CleanResult {
    Table table;
    std::vector<std::string> notes;
};

namespace TableKit {

// The cleaned table (its warnings only the constructor's) and short notes of what changed.
CleanResult clean(const Table& table, const CleanOptions& options);
// The same, taking the rows over instead of copying them.
CleanResult clean(Table&& table, const CleanOptions& options);

}  // namespace TableKit

// A name in lower snake case: CustomerName → customer_name, "Order Date" → order_date.
std::string snakeCase(std::string_view name);
// Empty names become col<position>; repeats get _2, _3, … so that all differ.
std::vector<std::string> uniqueNames(const std::vector<std::string>& names);

}  // namespace yelto
