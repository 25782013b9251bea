#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace yelto {

// CSV summaries that show no person: a category value seen fewer than k times is folded into
// "기타", a group of fewer than k rows is never reported, identifier columns are hidden, and no
// number shown is one that fewer than k records reach from either side.
namespace KAnon {

// {"rows", "columns": name → {type, quantiles | frequencies | suppressed}, "sample"}. The outer
// quantiles are the k-th smallest and k-th largest values (a number column of fewer than 2k − 1
// values, or a category column whose values are all rarer than k, is "suppressed": true). The
// sample is the first five rows, generalised (numbers as the quartile band that holds them), that
// at least k rows share as generalised.
JSONValue profile(std::string_view path, std::int64_t k);

// {"groups": group value → aggregate} for groups of at least k rows; "min" and "max" are the
// k-th smallest and k-th largest values, for groups of at least 2k − 1 values.
JSONValue run(std::string_view path, std::string_view groupBy, std::string_view aggregate,
              std::optional<std::string_view> column, std::int64_t k);

// x with two significant digits ("%.2g" in the C locale, read back).
double coarse(double x);

}  // namespace KAnon

}  // namespace yelto
