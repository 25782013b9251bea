#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace yelto {

// CSV summaries that show no person: a category value seen fewer than k times is folded into
// "기타", a group of fewer than k rows is never reported, and identifier columns are hidden.
namespace KAnon {

// {"rows", "columns": name → {type, quantiles | frequencies}, "sample": first five rows shown}.
JSONValue profile(std::string_view path, std::int64_t k);

// {"groups": group value → aggregate} for groups of at least k rows.
JSONValue run(std::string_view path, std::string_view groupBy, std::string_view aggregate,
              std::optional<std::string_view> column, std::int64_t k);

// x with two significant digits ("%.2g" in the C locale, read back).
double coarse(double x);

}  // namespace KAnon

}  // namespace yelto
