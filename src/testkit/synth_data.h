#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "testkit/synth_factory.h"

namespace yelto {

// Reproducible synthetic records from a JSON Schema or from example records.
namespace SynthData {

// The largest text a run may render.
constexpr std::size_t kMaxOutputBytes = std::size_t{64} << 20;

// count records; equal arguments give equal records. Throws usage errors for a negative count,
// a locale other than "ko" and "en", a schema it cannot compile or constraints it cannot meet.
std::vector<JSONValue> generate(const JSONValue& schema, std::int64_t count, std::uint64_t seed, SynthMode mode,
                                std::string_view locale);
// Messages "<path> <problem>", empty when the value conforms; a schema that does not compile
// gives its error message alone.
std::vector<std::string> validate(const JSONValue& value, const JSONValue& schema);
// A schema describing the examples; {} for none.
JSONValue inferSchema(const std::vector<JSONValue>& examples);
// "json" (pretty array), "ndjson", "csv" or "sql" (INSERT INTO table). Throws a usage error for
// another format, a clash of flattened column names or a text beyond kMaxOutputBytes.
std::string render(const std::vector<JSONValue>& records, std::string_view format, std::string_view table = "data");

}  // namespace SynthData

}  // namespace yelto
