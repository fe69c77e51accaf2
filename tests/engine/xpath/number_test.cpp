// Tests of the XPath number: text to number, tolerant equality, rounding and printing.
#include "engine/xpath/number.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Takes the length from the return value of toText and not from a terminator, so a wrong count
// shows up as a wrong string.
std::string text(double value)
{
    char out[kNumberTextRoom];
    int n = Number(value).toText(out);
    return std::string(out, static_cast<std::size_t>(n));
}

TEST(NumberFromString, TrimsXPathWhitespaceAndTakesWhatStrtodTakes)
{
    // Reading is wider than the XPath number grammar: exponents, hexadecimal, a leading plus and
    // inf are taken. Blank text, or anything left over after the number and its trailing
    // whitespace, gives NaN.
    struct Case {
        const char* text;
        double expected;  // NaN for NaN
    } cases[] = {
        {"12", 12},        {" \t\n\r12 \r\n", 12}, {"-3.5", -3.5}, {".5", 0.5},  {"5.", 5},
        {"1e2", 100},      {"0x10", 16},           {"+1", 1},      {"12a", kNaN}, {"", kNaN},
        {" \t\n\r", kNaN}, {"1 2", kNaN},           {"abc", kNaN}, {"inf", kInf},
    };
    for (const Case& c : cases) {
        Number n;
        n.setFromString(c.text);
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(c.expected))
            EXPECT_TRUE(n.isNaN()) << '"' << c.text << '"';
        else
            EXPECT_EQ(static_cast<double>(n), c.expected) << '"' << c.text << '"';
    }
}

TEST(NumberEquality, WithinOneTenBillionthAndInfinitiesBySign)
{
    // The tolerance is absolute and its bound is excluded: 1e-11 apart is equal, while 5e-11 and
    // -5e-11 are exactly 1e-10 apart and are not. Infinities need a rule of their own, because
    // subtracting two of the same sign gives NaN.
    struct Case {
        double a, b;
        bool equal;
    } cases[] = {
        {0.1 + 0.2, 0.3, true},  {1, 1 + 1e-11, true},  {1, 1 + 2e-10, false}, {0, -0.0, true},
        {kInf, kInf, true},      {kInf, -kInf, false},  {kInf, 1e308, false},  {-kInf, -kInf, true},
        {kNaN, kNaN, false},     {kNaN, 0, false},      {1e300, 1e300, true},  {5e-11, -5e-11, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Number(c.a) == c.b, c.equal) << c.a << " == " << c.b;
        EXPECT_EQ(Number(c.a) == Number(c.b), c.equal) << c.a << " == " << c.b;
        EXPECT_EQ(Number(c.a) != c.b, !c.equal) << c.a << " != " << c.b;
    }
    // Ordering has no tolerance, so these two values are equal under == and still one is less than
    // the other.
    EXPECT_TRUE(Number(1).lessThan(1 + 1e-11));
    EXPECT_FALSE(Number(kNaN).lessThan(1));
}

TEST(NumberRounding, HalfUpFromTheFloorWithPositiveZero)
{
    // Adding 0.5 and taking the floor would fail here: 0.49999999999999994 + 0.5 rounds up to 1 in
    // a double, and adding 0.5 to 9007199254740991 also reaches the next integer.
    struct Case {
        double x, rounded;
    } cases[] = {
        {2.5, 3},       {-2.5, -2},         {0.49999999999999994, 0}, {9007199254740991.0, 9007199254740991.0},
        {1.5, 2},       {-1.5, -1},         {-1.50000000000001, -2},  {4503599627370497.0, 4503599627370497.0},
        {kInf, kInf},   {-kInf, -kInf},     {0.5, 1},                 {-7.25, -7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundHalfUp(c.x), c.rounded) << c.x;
    for (double zero : {-0.5, -0.0, -0.2, 0.2, -1e-300}) {
        // -0.0 equals 0.0, so the sign bit has to be tested separately.
        EXPECT_EQ(roundHalfUp(zero), 0.0) << zero;
        EXPECT_FALSE(std::signbit(roundHalfUp(zero))) << zero;
    }
    EXPECT_TRUE(std::isnan(roundHalfUp(kNaN)));
}

TEST(NumberToInt, RoundsLikeRoundAndSaturates)
{
    // Finite values outside the range stop at its ends, so 3e9 gives 2147483647, but NaN and both
    // infinities give 0. The minimum is written as a difference because 2147483648 does not fit an
    // int.
    struct Case {
        double x;
        int expected;
    } cases[] = {
        {2.5, 3},          {-2.5, -2},           {-0.5, 0},         {0.49999999999999994, 0},
        {3e9, 2147483647}, {-3e9, -2147483647 - 1}, {2147483647.4, 2147483647}, {-2147483648.6, -2147483647 - 1},
        {kNaN, 0},         {kInf, 0},            {-kInf, 0},        {7.0, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Number(c.x).toInt(), c.expected) << c.x;
}

TEST(NumberText, ThirteenSignificantDigitsAndTheSpecialTexts)
{
    // The 15 digits of 123456789012345 exceed the limit of 13, so it prints in exponent form with
    // the rest rounded away. Negative zero keeps its sign, and positive infinity carries a plus.
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {3, "3"},           {0.5, "0.5"},         {1e21, "1e+21"},        {1.0 / 3, "0.3333333333333"},
        {-0.0, "-0"},       {kNaN, "NaN"},        {kInf, "+Infinity"},    {-kInf, "-Infinity"},
        {123456789012345.0, "1.234567890123e+14"}, {-4.75, "-4.75"},      {1e-7, "1e-07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.x), c.text) << c.x;
}

}  // namespace
