#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace yelto {

// Record key naming for JSON output: tokensBefore -> tokens_before, dataURIs -> data_ur_is.
std::string snakeCaseKey(std::string_view name);

// Builds the JSON object of a result record: field names pass through snakeCaseKey,
// absent optionals are left out. Keys of maps and JSONValue objects are never renamed.
class RecordBuilder {
public:
    RecordBuilder& field(std::string_view name, JSONValue value);
    template <typename T>
    RecordBuilder& optional(std::string_view name, const std::optional<T>& value) {
        if (value) field(name, JSONValue(*value));
        return *this;
    }
    JSONValue build() && { return std::move(object_); }
    JSONValue build() const& { return object_; }
    const JSONValue& value() const { return object_; }

private:
    JSONValue object_ = JSONValue::object();
};

namespace Output {
// Pretty JSON, keys sorted at every depth, "/" unescaped, UTF-8 as is.
// Throws YeltoError::failed when a number is NaN or infinite.
std::string json(const JSONValue& value);
// The same, written into a buffer made sizeHint bytes large up front (a large answer then grows
// no copy of itself).
std::string json(const JSONValue& value, std::size_t sizeHint);

// How decimal writes magnitudes far from 1.
enum class Notation {
    Fixed,            // always positional: 1e21 is 1000000000000000000000.0
    ExponentOutside,  // from 1e16 up and below 1e-4 the shortest exponent form: 1e+16, 1e-05
    ExponentFrom2Pow53,  // the same from 2^53 up: 9.007199254740992e+15
};

// A number as tool texts show it: the shortest decimal that reads back as the same double,
// always with a digit after the point (1.0, 0.912, 120.5) unless written with an exponent;
// C locale. Non-finite values print as "nan", "inf" or "-inf".
std::string decimal(double value, Notation notation = Notation::Fixed);

// A number with a fixed count of digits after the point, as printf's "%.Nf" prints it in the C
// locale (exact binary value, ties to even): fixed(2.45, 1) is "2.5", fixed(0.5, 0) is "0".
std::string fixed(double value, int digits);
}  // namespace Output

}  // namespace yelto
