#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace yelto {

struct ConformResult {
    JSONValue value;                  // after conversions, defaults and removals
    std::vector<std::string> fixes;   // what was changed, in walk order
    std::vector<std::string> errors;  // what is still wrong, in walk order

    // {"value", "fixes", "errors"}
    JSONValue toJSON() const;
    // All three keys are required; nullopt when one is missing or of the wrong kind.
    static std::optional<ConformResult> fromJSON(const JSONValue& json);

    friend bool operator==(const ConformResult&, const ConformResult&) = default;
};

// Brings a value into line with a small subset of JSON Schema ("type", "properties",
// "required", "additionalProperties": false, "default", "items", "minimum", "maximum",
// "enum"), making the safe conversions and noting each change and each remaining fault with
// its location ("$", ".key", "[i]"). Never fails and never drops the value.
namespace SchemaRepair {

ConformResult conform(const JSONValue& value, const JSONValue& schema);

}  // namespace SchemaRepair

}  // namespace yelto
