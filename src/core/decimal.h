#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yelto {

// An exact base-10 number for money, table cells and decimal steps: a sign, a 128-bit magnitude
// of at most 38 digits and a base-10 exponent from -128 to 127. Sums and products by powers of
// ten are exact while they fit in 38 digits; a result that needs more is rounded half away from
// zero to 38 significant digits; one beyond the exponent range is invalid ("no number"), and an
// invalid operand makes every result invalid. Never goes through binary floating point.
class Decimal {
public:
    static constexpr int kMaxDigits = 38;
    static constexpr int kMinExponent = -128;
    static constexpr int kMaxExponent = 127;

    // Zero.
    Decimal() = default;
    static Decimal fromInteger(std::int64_t value);
    static Decimal invalid();

    // A plain decimal text: an optional sign, digits with at most one ".", at least one digit
    // (".5" and "5." read; no exponent, no grouping, no spaces). More than 38 significant digits
    // are rounded.
    static std::optional<Decimal> parse(std::string_view text);
    // The shortest decimal that reads back as the double (its std::to_chars form); nullopt for
    // NaN, infinities and values above the exponent range (values below it round to zero).
    static std::optional<Decimal> fromDouble(double value);

    bool isValid() const { return valid_; }
    bool isZero() const { return valid_ && magnitude_ == 0; }
    bool isNegative() const { return valid_ && negative_ && magnitude_ != 0; }

    Decimal negated() const;
    // The value times 10^power: exact unless the exponent leaves its range.
    Decimal scaledByPowerOfTen(int power) const;

    Decimal operator+(const Decimal& other) const;
    Decimal operator-(const Decimal& other) const { return *this + other.negated(); }
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
    // The exact product, rounded half away from zero to 38 significant digits.
    Decimal operator*(const Decimal& other) const;

    // The nearest double; NaN when invalid.
    double toDouble() const;

    // The value rounded to `places` decimal places (0 to 38), halves away from zero; a value
    // with no more places is returned as it is.
    Decimal roundedTo(int places) const;

    // The quotient rounded to `places` decimal places (0 to 38), halves away from zero; invalid
    // when the divisor is zero.
    Decimal dividedBy(const Decimal& divisor, int places = 6) const;

    // Plain notation: an optional "-", the integer digits, and "." with the fraction digits only
    // when the fraction is not zero; no trailing zeros, grouping or exponent. Invalid gives "NaN".
    std::string toString() const;
    void appendTo(std::string& out) const;

    // Numeric order; an invalid value is unordered against everything, itself included.
    friend std::partial_ordering operator<=>(const Decimal& a, const Decimal& b);
    friend bool operator==(const Decimal& a, const Decimal& b) {
        return (a <=> b) == std::partial_ordering::equivalent;
    }

private:
    using Magnitude = unsigned __int128;

    Decimal(bool negative, Magnitude magnitude, int exponent);
    // Rounds the magnitude to 38 digits and the exponent into range.
    static Decimal normalized(bool negative, Magnitude magnitude, long exponent);

    bool negative_ = false;
    bool valid_ = true;
    int exponent_ = 0;
    Magnitude magnitude_ = 0;
};

}  // namespace yelto
