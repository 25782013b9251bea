#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <string>

#include "core/decimal.h"

using namespace yelto;

namespace {

Decimal d(std::string_view text) {
    auto value = Decimal::parse(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(Decimal::invalid());
}

}  // namespace

TEST(Decimal, ParsesAndPrintsPlainNotation) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"0", "0"},          {"-0", "0"},        {"007", "7"},        {"1.50", "1.5"},     {"-2.500", "-2.5"},
        {".5", "0.5"},       {"5.", "5"},        {"+3", "3"},         {"0.000001", "0.000001"},
        {"100", "100"},      {"1200.00", "1200"},
        {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
        // More than 38 significant digits: rounded half away from zero.
        {"123456789012345678901234567890123456785", "123456789012345678901234567890123456790"},
        {"-0.123456789012345678901234567890123456785", "-0.12345678901234567890123456789012345679"},
        {"99999999999999999999999999999999999999.5", "100000000000000000000000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(d(c.in).toString(), c.out) << c.in;
    for (const char* bad : {"", "-", ".", "1.2.3", "1e5", "1,5", " 1", "1 ", "--1", "+-1", "abc"})
        EXPECT_FALSE(Decimal::parse(bad)) << bad;
}

TEST(Decimal, SumsAreExactInBaseTen) {
    EXPECT_EQ((d("0.1") + d("0.2")).toString(), "0.3");
    EXPECT_EQ(d("0.1") + d("0.2"), d("0.3"));
    EXPECT_EQ((d("10") + d("2.5")).toString(), "12.5");
    EXPECT_EQ((d("1") - d("1.0000000001")).toString(), "-0.0000000001");
    EXPECT_EQ((d("-5") + d("5")).toString(), "0");
    // 38 digits exactly: every digit survives.
    EXPECT_EQ((d("99999999999999999999999999999999999998") + d("1")).toString(),
              "99999999999999999999999999999999999999");
    // A sum needing 39 digits is rounded to 38 significant digits.
    EXPECT_EQ((d("99999999999999999999999999999999999999") + d("1")).toString(),
              "100000000000000000000000000000000000000");
    EXPECT_EQ((d("10000000000000000000000000000000000000") + d("0.6")).toString(),
              "10000000000000000000000000000000000001");
    Decimal total;
    for (int i = 0; i < 1000; ++i) total += d("0.01");
    EXPECT_EQ(total.toString(), "10");
}

TEST(Decimal, PowersOfTenAreExactAndTheRangeIsBounded) {
    EXPECT_EQ(d("12.5").scaledByPowerOfTen(-2).toString(), "0.125");
    EXPECT_EQ(d("5").scaledByPowerOfTen(4).toString(), "50000");
    EXPECT_EQ(d("3").scaledByPowerOfTen(8).toString(), "300000000");
    EXPECT_EQ(d("0.1").scaledByPowerOfTen(-2).scaledByPowerOfTen(2), d("0.1"));
    EXPECT_FALSE(d("1").scaledByPowerOfTen(200).isValid());
    EXPECT_FALSE((d("1").scaledByPowerOfTen(200) + d("1")).isValid());
    EXPECT_TRUE(d("1").scaledByPowerOfTen(127).isValid());
    // Far below the smallest exponent a value rounds to zero.
    EXPECT_TRUE(d("1").scaledByPowerOfTen(-200).isZero());
}

TEST(Decimal, DivisionRoundsToSixPlacesHalvesAwayFromZero) {
    struct Case {
        const char* a;
        const char* b;
        const char* out;
    } cases[] = {
        {"5", "3", "1.666667"},   {"1", "3", "0.333333"},     {"-1", "3", "-0.333333"}, {"2.5", "2", "1.25"},
        {"1", "8000000", "0"},  // 0.000000125 rounds down to zero
        {"1", "2000000", "0.000001"},  // exactly half: away from zero
        {"-1", "2000000", "-0.000001"}, {"12.5", "1", "12.5"},       {"0", "7", "0"},
        {"99999999999999999999999999999999999999", "3", "33333333333333333333333333333333333333"},
        {"1", "99999999999999999999999999999999999999", "0"},
        {"0.0000001", "0.0000002", "0.5"},
        {"10000000000000000000", "0.0000000000000000003", "33333333333333333333333333333333333333"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(d(c.a).dividedBy(d(c.b)).toString(), c.out) << c.a << " / " << c.b;
    }
    EXPECT_FALSE(d("1").dividedBy(d("0")).isValid());
    EXPECT_EQ(d("2").dividedBy(d("3"), 2).toString(), "0.67");
}

TEST(Decimal, ComparesByValue) {
    EXPECT_EQ(d("007"), d("7"));
    EXPECT_EQ(d("1.50"), d("1.5"));
    EXPECT_LT(d("-2"), d("-1.5"));
    EXPECT_LT(d("9"), d("10"));
    EXPECT_LT(d("0.000001"), d("0.00001"));
    EXPECT_GT(d("100000000000000000000000000000000000000"), d("99999999999999999999999999999999999999"));
    EXPECT_LT(d("-0.5"), d("0"));
    EXPECT_EQ(d("-0"), d("0"));
    EXPECT_FALSE(Decimal::invalid() == Decimal::invalid());
    EXPECT_FALSE(Decimal::invalid() < d("1"));
    EXPECT_EQ(Decimal::fromInteger(INT64_MIN).toString(), "-9223372036854775808");
}

TEST(Decimal, RoundsToPlacesHalfAwayFromZero) {
    struct Case {
        const char* in;
        int places;
        const char* out;
    } cases[] = {
        {"3.14159", 2, "3.14"}, {"2.5", 0, "3"},   {"-2.5", 0, "-3"},  {"0.4", 0, "0"},     {"1.005", 2, "1.01"},
        {"3", 2, "3"},          {"9.995", 2, "10"}, {"0.00000001", 4, "0"}, {"12.5", 5, "12.5"},
        // A magnitude far below the last kept place rounds to zero without overflowing the shift.
        {"0.00000000000000000000000000000000000000000000012345", 3, "0"},
        {"99999999999999999999999999999999999999", 0, "99999999999999999999999999999999999999"},
    };
    for (const auto& c : cases) EXPECT_EQ(d(c.in).roundedTo(c.places).toString(), c.out) << c.in << " " << c.places;
    EXPECT_FALSE(Decimal::invalid().roundedTo(2).isValid());
}

TEST(Decimal, ProductsAreExactInBaseTen) {
    EXPECT_EQ((d("3") * d("0.1")).toString(), "0.3");
    EXPECT_EQ((d("-1.5") * d("0.25")).toString(), "-0.375");
    EXPECT_TRUE((d("0") * d("-7")).isZero());
    // 38 nines squared needs 76 digits: rounded half away from zero to 38.
    const Decimal nines = d("99999999999999999999999999999999999999");
    EXPECT_EQ((nines * nines).toString(), "99999999999999999999999999999999999998" + std::string(38, '0'));
    EXPECT_EQ((d("12345678901234567890") * d("98765432109876543210")).toString(),
              "1219326311370217952237463801111263526900");
    EXPECT_FALSE((d("1").scaledByPowerOfTen(100) * d("1").scaledByPowerOfTen(100)).isValid());
    EXPECT_FALSE((Decimal::invalid() * d("2")).isValid());
}

TEST(Decimal, ConvertsFromAndToDoubles) {
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"}, {0.3, "0.3"}, {-2.5, "-2.5"}, {1e20, "100000000000000000000"}, {0, "0"}, {123456.789, "123456.789"}};
    for (const auto& [value, text] : cases) {
        const auto decimal = Decimal::fromDouble(value);
        ASSERT_TRUE(decimal) << text;
        EXPECT_EQ(decimal->toString(), text);
        EXPECT_EQ(decimal->toDouble(), value) << text;
    }
    EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(Decimal::fromDouble(std::nan("")));
    EXPECT_FALSE(Decimal::fromDouble(1e300));
    // The point of decimal steps: three tenths is 0.3, not 0.30000000000000004.
    EXPECT_EQ((Decimal::fromDouble(3).value() * Decimal::fromDouble(0.1).value()).toDouble(), 0.3);
    EXPECT_TRUE(std::isnan(Decimal::invalid().toDouble()));
}
