#include "core/decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace yelto {

namespace {

using Magnitude = unsigned __int128;

constexpr std::array<Magnitude, 39> makePowers() {
    std::array<Magnitude, 39> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}

constexpr std::array<Magnitude, 39> kPow10 = makePowers();
constexpr Magnitude kLimit = kPow10[Decimal::kMaxDigits];  // 10^38: the first magnitude too large

int digitCount(Magnitude m) {
    int n = 1;
    while (n < 39 && m >= kPow10[static_cast<std::size_t>(n)]) ++n;
    return n;
}

// m / 10^k rounded half away from zero (k from 1 to 38).
Magnitude roundShift(Magnitude m, int k) {
    const Magnitude p = kPow10[static_cast<std::size_t>(k)];
    const Magnitude q = m / p;
    const Magnitude r = m % p;
    return r >= p / 2 ? q + 1 : q;
}

}  // namespace

Decimal::Decimal(bool negative, Magnitude magnitude, int exponent)
    : negative_(negative && magnitude != 0), exponent_(magnitude == 0 ? 0 : exponent), magnitude_(magnitude) {}

Decimal Decimal::fromInteger(std::int64_t value) {
    const bool negative = value < 0;
    // Through unsigned arithmetic so that the most negative value negates without overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return Decimal(negative, magnitude, 0);
}

Decimal Decimal::invalid() {
    Decimal d;
    d.valid_ = false;
    return d;
}

Decimal Decimal::normalized(bool negative, Magnitude magnitude, long exponent) {
    if (magnitude == 0) return Decimal();
    if (magnitude >= kLimit) {
        const int excess = digitCount(magnitude) - kMaxDigits;
        magnitude = roundShift(magnitude, excess);
        exponent += excess;
        if (magnitude >= kLimit) {  // rounding carried into a 39th digit: 10^38 exactly
            magnitude /= 10;
            ++exponent;
        }
    }
    if (exponent < kMinExponent) {
        const long shift = kMinExponent - exponent;
        magnitude = shift > kMaxDigits ? 0 : roundShift(magnitude, static_cast<int>(shift));
        exponent = kMinExponent;
        if (magnitude == 0) return Decimal();
    }
    while (exponent > kMaxExponent && magnitude < kLimit / 10) {
        magnitude *= 10;
        --exponent;
    }
    if (exponent > kMaxExponent) return invalid();
    return Decimal(negative, magnitude, static_cast<int>(exponent));
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    Magnitude magnitude = 0;
    int significant = 0;
    long exponent = 0;
    bool anyDigit = false, point = false, roundUp = false, dropped = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        anyDigit = true;
        const int digit = c - '0';
        if (significant < kMaxDigits) {
            if (magnitude != 0 || digit != 0) {
                magnitude = magnitude * 10 + static_cast<unsigned>(digit);
                ++significant;
            }
            if (point) --exponent;
        } else {
            // A digit past the 38th: only its place and the rounding survive.
            if (!dropped) roundUp = digit >= 5;
            dropped = true;
            if (!point) ++exponent;
        }
    }
    if (!anyDigit) return std::nullopt;
    if (roundUp) ++magnitude;
    Decimal d = normalized(negative, magnitude, exponent);
    if (!d.isValid()) return std::nullopt;
    return d;
}

std::optional<Decimal> Decimal::fromDouble(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (result.ec != std::errc()) return std::nullopt;
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    int power = 0;
    const std::string_view exponent = text.substr(e + 1);
    const char* first = exponent.data() + (exponent.front() == '+' ? 1 : 0);
    std::from_chars(first, exponent.data() + exponent.size(), power);
    const std::optional<Decimal> mantissa = parse(text.substr(0, e));
    if (!mantissa) return std::nullopt;
    Decimal d = mantissa->scaledByPowerOfTen(power);
    if (!d.isValid()) return std::nullopt;
    return d;
}

Decimal Decimal::operator*(const Decimal& other) const {
    if (!valid_ || !other.valid_) return invalid();
    if (magnitude_ == 0 || other.magnitude_ == 0) return Decimal();
    // The 256-bit product in four 64-bit limbs, least significant first.
    const std::uint64_t a[2] = {static_cast<std::uint64_t>(magnitude_), static_cast<std::uint64_t>(magnitude_ >> 64)};
    const std::uint64_t b[2] = {static_cast<std::uint64_t>(other.magnitude_),
                                static_cast<std::uint64_t>(other.magnitude_ >> 64)};
    std::uint64_t limbs[4] = {0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        Magnitude carry = 0;
        for (int j = 0; j < 2; ++j) {
            const Magnitude t = static_cast<Magnitude>(a[i]) * b[j] + limbs[i + j] + carry;
            limbs[i + j] = static_cast<std::uint64_t>(t);
            carry = t >> 64;
        }
        limbs[i + 2] = static_cast<std::uint64_t>(carry);
    }
    // Divide by ten until the product fits 128 bits and then 38 digits; a first dropped digit of
    // five or more rounds up (halves away from zero).
    long exponent = static_cast<long>(exponent_) + other.exponent_;
    unsigned dropped = 0;
    const auto low128 = [&] { return (static_cast<Magnitude>(limbs[1]) << 64) | limbs[0]; };
    while (limbs[2] != 0 || limbs[3] != 0 || low128() >= kLimit) {
        Magnitude remainder = 0;
        for (int i = 3; i >= 0; --i) {
            const Magnitude t = (remainder << 64) | limbs[i];
            limbs[i] = static_cast<std::uint64_t>(t / 10);
            remainder = t % 10;
        }
        dropped = static_cast<unsigned>(remainder);
        ++exponent;
    }
    Magnitude magnitude = low128();
    if (dropped >= 5) ++magnitude;  // 10^38 at most, which normalized() takes exactly
    return normalized(negative_ != other.negative_, magnitude, exponent);
}

double Decimal::toDouble() const {
    if (!valid_) return std::numeric_limits<double>::quiet_NaN();
    char buffer[48];
    int n = 0;
    for (Magnitude m = magnitude_; m != 0; m /= 10) buffer[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
    if (n == 0) buffer[n++] = '0';
    std::reverse(buffer, buffer + n);
    std::string text(buffer, static_cast<std::size_t>(n));
    text += 'e';
    text += std::to_string(exponent_);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return negative_ ? -value : value;
}

Decimal Decimal::negated() const {
    if (!valid_) return *this;
    return Decimal(!negative_, magnitude_, exponent_);
}

Decimal Decimal::scaledByPowerOfTen(int power) const {
    if (!valid_) return *this;
    return normalized(negative_, magnitude_, static_cast<long>(exponent_) + power);
}

Decimal Decimal::operator+(const Decimal& other) const {
    if (!valid_ || !other.valid_) return invalid();
    if (magnitude_ == 0) return other;
    if (other.magnitude_ == 0) return *this;
    const Decimal* hi = this;
    const Decimal* lo = &other;
    if (hi->exponent_ < lo->exponent_) std::swap(hi, lo);
    Magnitude hiMag = hi->magnitude_;
    Magnitude loMag = lo->magnitude_;
    const long diff = static_cast<long>(hi->exponent_) - lo->exponent_;
    const int room = kMaxDigits - digitCount(hiMag);
    long exponent = lo->exponent_;
    if (diff <= room) {
        hiMag *= kPow10[static_cast<std::size_t>(diff)];
    } else {
        // The exact sum needs more than 38 digits: the smaller-exponent side is rounded to the
        // finest place the larger one can reach.
        hiMag *= kPow10[static_cast<std::size_t>(room)];
        const long shift = diff - room;
        loMag = shift > kMaxDigits ? 0 : roundShift(loMag, static_cast<int>(shift));
        exponent = static_cast<long>(hi->exponent_) - room;
    }
    const bool hiNegative = hi->negative_;
    const bool loNegative = lo->negative_;
    if (hiNegative == loNegative) return normalized(hiNegative, hiMag + loMag, exponent);
    if (hiMag >= loMag) return normalized(hiNegative, hiMag - loMag, exponent);
    return normalized(loNegative, loMag - hiMag, exponent);
}

Decimal Decimal::roundedTo(int places) const {
    if (!valid_) return *this;
    places = std::clamp(places, 0, kMaxDigits);
    if (exponent_ >= -places) return *this;
    const long shift = -static_cast<long>(places) - exponent_;
    // Below half a unit of the last place kept: 38 digits never reach 10^39 / 2.
    if (shift > kMaxDigits) return Decimal();
    return normalized(negative_, roundShift(magnitude_, static_cast<int>(shift)), -places);
}

Decimal Decimal::dividedBy(const Decimal& divisor, int places) const {
    if (!valid_ || !divisor.valid_ || divisor.magnitude_ == 0) return invalid();
    places = std::clamp(places, 0, kMaxDigits);
    const bool negative = negative_ != divisor.negative_;
    const Magnitude d = divisor.magnitude_;
    const long scale = static_cast<long>(exponent_) - divisor.exponent_;
    Magnitude quotient = magnitude_ / d;
    Magnitude remainder = magnitude_ % d;
    // The quotient of the magnitudes is needed to `wanted` fraction digits.
    const long wanted = places + scale;
    if (wanted < 0) {
        if (-wanted > kMaxDigits) return Decimal();
        return normalized(negative, roundShift(quotient, static_cast<int>(-wanted)), -places);
    }
    long produced = 0;
    while (produced < wanted && quotient < kLimit / 10) {
        // remainder * 10 could pass 128 bits when the divisor has 38 digits: add it up ten times.
        Magnitude accumulated = 0;
        unsigned digit = 0;
        for (int k = 0; k < 10; ++k) {
            accumulated += remainder;
            if (accumulated >= d) {
                accumulated -= d;
                ++digit;
            }
        }
        remainder = accumulated;
        quotient = quotient * 10 + digit;
        ++produced;
    }
    if (remainder >= d - remainder) ++quotient;
    return normalized(negative, quotient, scale - produced);
}

void Decimal::appendTo(std::string& out) const {
    if (!valid_) {
        out += "NaN";
        return;
    }
    if (magnitude_ == 0) {
        out += '0';
        return;
    }
    char buffer[40];
    int n = 0;
    for (Magnitude m = magnitude_; m != 0; m /= 10) buffer[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
    std::reverse(buffer, buffer + n);
    const std::string_view digits(buffer, static_cast<std::size_t>(n));
    if (negative_) out += '-';
    if (exponent_ >= 0) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent_), '0');
        return;
    }
    const long integerDigits = static_cast<long>(n) + exponent_;
    std::string_view fraction;
    if (integerDigits > 0) {
        out += digits.substr(0, static_cast<std::size_t>(integerDigits));
        fraction = digits.substr(static_cast<std::size_t>(integerDigits));
    } else {
        out += '0';
        fraction = digits;
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    if (fraction.empty()) return;
    out += '.';
    if (integerDigits < 0) out.append(static_cast<std::size_t>(-integerDigits), '0');
    out += fraction;
}

std::string Decimal::toString() const {
    std::string out;
    appendTo(out);
    return out;
}

std::partial_ordering operator<=>(const Decimal& a, const Decimal& b) {
    if (!a.valid_ || !b.valid_) return std::partial_ordering::unordered;
    const bool aZero = a.magnitude_ == 0, bZero = b.magnitude_ == 0;
    const int aSign = aZero ? 0 : (a.negative_ ? -1 : 1);
    const int bSign = bZero ? 0 : (b.negative_ ? -1 : 1);
    if (aSign != bSign) return aSign <=> bSign;
    if (aSign == 0) return std::partial_ordering::equivalent;
    if (a.exponent_ == b.exponent_) {
        const std::strong_ordering magnitude = a.magnitude_ <=> b.magnitude_;
        return aSign > 0 ? std::partial_ordering(magnitude) : std::partial_ordering(0 <=> magnitude);
    }
    // Magnitudes: first by the place of the leading digit, then digit for digit.
    const int aDigits = digitCount(a.magnitude_), bDigits = digitCount(b.magnitude_);
    const long aLead = aDigits + static_cast<long>(a.exponent_), bLead = bDigits + static_cast<long>(b.exponent_);
    std::strong_ordering magnitude = aLead <=> bLead;
    if (magnitude == 0) {
        Magnitude am = a.magnitude_, bm = b.magnitude_;
        if (a.exponent_ > b.exponent_) am *= kPow10[static_cast<std::size_t>(a.exponent_ - b.exponent_)];
        else if (b.exponent_ > a.exponent_) bm *= kPow10[static_cast<std::size_t>(b.exponent_ - a.exponent_)];
        magnitude = am <=> bm;
    }
    return aSign > 0 ? std::partial_ordering(magnitude) : std::partial_ordering(0 <=> magnitude);
}

}  // namespace yelto
