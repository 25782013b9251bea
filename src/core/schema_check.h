#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/json.h"

namespace yelto {

// The rules of an input schema that the argument check applies to each declared argument.
enum class SchemaRule : std::uint8_t {
    Type = 1,      // "type", and the "items" type of an array
    Enum = 2,      // "enum"
    Bounds = 4,    // "minimum" and "maximum"
    Required = 8,  // being listed in "required"
    All = 15,
};

constexpr SchemaRule operator|(SchemaRule a, SchemaRule b) {
    return static_cast<SchemaRule>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(SchemaRule set, SchemaRule rule) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(rule)) != 0;
}

// An argument whose named rules the tool checks itself, because its own message or its own
// order of checks must be what the caller sees.
struct OwnCheck {
    std::string_view argument;
    SchemaRule rules = SchemaRule::All;

    friend bool operator==(const OwnCheck&, const OwnCheck&) = default;
};

namespace SchemaCheck {

// Checks one call's arguments against a tool's input schema and fails with a usage YeltoError
// naming the first argument that breaks it. Order: unknown arguments (when
// "additionalProperties" is false), then the required arguments in their listed order, then the
// other declared arguments by name. JSON null counts as not given, as the `Args` readers take it.
// Type mismatches use the `Args` readers' own words; an array of strings also takes a single
// string, as `Args::strings` does. Only the top level is checked.
void check(const JSONValue& inputSchema, const JSONValue::Object& arguments,
           std::span<const OwnCheck> ownChecks = {});

}  // namespace SchemaCheck

}  // namespace yelto
