#pragma once

#include <optional>
#include <string_view>

#include "core/json.h"

namespace yelto {

// The traps of one CSV file that spoil an analysis: missing values, mixed types, units and date
// formats, written forms that differ only in case or blanks, numeric outliers, what a column
// measures, and how a join with a second file on a key column would multiply rows.
namespace DataTraps {

// {"rows", "columns", "columnUnits", "columnMeaning", "key", "join" (with joinWith),
// "duplicates", "duplicateKey"}. Streams both files; writes nothing.
JSONValue run(std::string_view path, std::optional<std::string_view> joinWith, std::optional<std::string_view> on);

}  // namespace DataTraps

}  // namespace yelto
