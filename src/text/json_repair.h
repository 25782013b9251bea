#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace yelto {

// What was read from a model reply, and how it had to be mended.
struct RepairResult {
    std::optional<JSONValue> value;  // absent when nothing could be read
    std::vector<std::string> fixes;  // Korean notes, in the order the repairs were made
    // With fixes: the value as compact JSON. Without: the input exactly as given.
    // Absent when nothing was read.
    std::optional<std::string> repairedText;

    RepairResult() = default;
    explicit RepairResult(std::optional<JSONValue> v, std::vector<std::string> f = {},
                          std::optional<std::string> text = std::nullopt)
        : value(std::move(v)), fixes(std::move(f)), repairedText(std::move(text)) {}

    // {"value"?, "fixes", "repairedText"?}
    JSONValue toJSON() const;
    // Accepts a missing "value" and "repairedText"; nullopt when the shape is wrong.
    static std::optional<RepairResult> fromJSON(const JSONValue& json);

    friend bool operator==(const RepairResult&, const RepairResult&) = default;
};

namespace JSONRepair {

// Reads the first JSON value of a model reply, mending fences, leading prose, comments,
// single and typographic quotes, bare keys, trailing commas, Python literals and missing
// closing brackets. Never fails: when nothing can be read, the result holds no value.
//
// Work is bounded: starts that already failed are remembered by position, comment ends are
// looked up rather than rescanned, and once the failed starts together have scanned many
// times the text's length the search stops with nothing read.
RepairResult repair(std::string_view text);

// Compact JSON: no white space, keys sorted, "/" unescaped. nullopt for NaN or infinities.
std::optional<std::string> compact(const JSONValue& value);

}  // namespace JSONRepair

}  // namespace yelto
