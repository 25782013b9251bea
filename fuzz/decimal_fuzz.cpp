// Decimal against its invariants: printing reads back to the same value, sums commute, adding
// back a difference gives the value when nothing was rounded, the order agrees with subtraction,
// quotients have six places at most, and small values add up exactly as 128-bit integers do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/decimal.h"
#include "fuzz_input.h"

using namespace yelto;

namespace {

// A plain decimal with at most 18 digits and 6 after the point, as an integer of millionths.
std::optional<__int128> millionths(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) negative = text[0] == '-', text.remove_prefix(1);
    __int128 value = 0;
    int digits = 0, fraction = -1;
    for (char c : text) {
        if (c == '.') {
            if (fraction >= 0) return std::nullopt;
            fraction = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++digits > 18) return std::nullopt;
        if (fraction >= 0 && ++fraction > 6) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (digits == 0) return std::nullopt;
    for (int i = fraction < 0 ? 0 : fraction; i < 6; ++i) value *= 10;
    return negative ? -value : value;
}

std::string millionthsText(__int128 v) {
    const bool negative = v < 0;
    if (negative) v = -v;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    while (digits.size() < 7) digits.insert(digits.begin(), '0');
    std::string out = digits.substr(0, digits.size() - 6);
    std::string fraction = digits.substr(digits.size() - 6);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += "." + fraction;
    if (negative && out != "0") out.insert(out.begin(), '-');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [first, second] = fuzz::splitAtNUL(fuzz::text(data, size));
    const auto a = Decimal::parse(first);
    const auto b = Decimal::parse(second);
    if (a) {
        const auto again = Decimal::parse(a->toString());
        if (!again || !(*again == *a)) fuzz::fail("printing does not read back to the same value");
        if (!((*a - *a).isZero())) fuzz::fail("a value minus itself is not zero");
        if (!(a->negated().negated() == *a)) fuzz::fail("negating twice changed the value");
    }
    if (!a || !b) return 0;
    const Decimal sum = *a + *b;
    if (!(sum == *b + *a) && sum.isValid()) fuzz::fail("addition does not commute");
    const auto order = *a <=> *b;
    const Decimal difference = *a - *b;
    // Up to 29 integer and 6 fraction digits each, the exact difference fits in 38 digits.
    auto narrow = [](const Decimal& x) {
        const std::string text = x.toString();
        const std::size_t point = text.find('.');
        return text.size() < 30 && (point == std::string::npos || text.size() - point - 1 <= 6);
    };
    if (difference.isValid() && narrow(*a) && narrow(*b)) {
        if ((order < 0) != difference.isNegative() || (order == 0) != difference.isZero())
            fuzz::fail("the order disagrees with the difference");
        if (!(difference + *b == *a)) fuzz::fail("adding back the difference does not give the value");
    }
    if (!b->isZero()) {
        const Decimal quotient = a->dividedBy(*b);
        if (quotient.isValid()) {
            const std::string text = quotient.toString();
            const std::size_t point = text.find('.');
            if (point != std::string::npos && text.size() - point - 1 > 6) fuzz::fail("a quotient has more than six places");
        }
    }
    const auto x = millionths(first), y = millionths(second);
    if (x && y && sum.toString() != millionthsText(*x + *y)) fuzz::fail("a small sum differs from the integer sum");
    return 0;
}
