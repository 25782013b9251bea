#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace yelto {

// Contract text cut into clauses with heading levels and parents, deadline and date expressions
// turned into calendar dates from a base date, and the phrases that carry contractual risk.
namespace ClauseKit {

// {"clauses": [{title, text, level, parent, dates: [{expression, date}], risks: [{rule,
// evidence}]}]}. An unreadable base date acts as none. Never fails.
JSONValue split(std::string_view text, std::optional<std::string_view> baseDate);

// The day one date expression names: a full date, or business days, "매월"/"매년" dates and
// month, year and day offsets from the base date (month ends clamped). Nothing when it cannot.
std::optional<std::chrono::sys_days> resolve(std::string_view expression,
                                             std::optional<std::chrono::sys_days> base);

// The nine risk rules: name and pattern, tried in this order.
const std::vector<std::pair<std::string_view, std::string_view>>& riskRules();

}  // namespace ClauseKit

}  // namespace yelto
