#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
// its location ("$", ".key", "[i]"). Never drops the value.
//
// One walk is bounded, since both the value and the schema may come from outside: defaults
// copied into the value (which a nested default multiplies), the result's size (value and
// notes) and the work (visits, type names, required names, enum comparisons, bytes read).
// Past a bound the walk stops with a usage error naming it.
namespace SchemaRepair {

// Bytes of defaults one walk may add: member names and values, as compact JSON.
inline constexpr std::size_t kMaxDefaultBytes = std::size_t{1} << 20;
// Bytes of the result: the value as compact JSON and every note.
inline constexpr std::size_t kMaxOutputBytes = std::size_t{8} << 20;
// Work units of one walk; a unit is about one byte read or compared.
inline constexpr std::uint64_t kMaxSteps = 64'000'000;

inline constexpr std::string_view kDefaultsTooLarge = "schema의 default로 더하는 값은 모두 1MiB 이하여야 합니다.";
inline constexpr std::string_view kOutputTooLarge = "결과(value, fixes, errors)는 8MiB 이하여야 합니다.";
inline constexpr std::string_view kTooMuchWork =
    "schema 검사는 6400만 단계 이하여야 합니다 (값의 항목 수나 type·required·enum 목록을 줄이세요).";

// Throws YeltoError::usage with one of the messages above when the walk passes a bound.
ConformResult conform(const JSONValue& value, const JSONValue& schema);

// Bytes of value as compact JSON, counted until they pass limit (the count then exceeds it).
std::size_t compactSize(const JSONValue& value, std::size_t limit);

}  // namespace SchemaRepair

}  // namespace yelto
