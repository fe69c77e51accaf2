// Number: the engine's XPath number, one double with the tolerant equality,
// the text conversions and the rounding that every XPath operation shares.
#pragma once

#include "engine/base/ctext.h"

class Str;

class Number {
public:
    Number() = default;
    Number(double value) : value_(value) {}

    Number& operator=(double value)
    {
        value_ = value;
        return *this;
    }
    operator double() const { return value_; }

    // Leading and trailing " \t\n\r" are skipped; an empty text, or anything
    // the C-locale strtod leaves over, gives NaN. Signs, exponents and the
    // other strtod forms are accepted.
    void setFromString(const char* text);
    void setFromString(const Str& text);

    bool isNaN() const;
    // Infinite and not NaN.
    bool isInf() const;

    // False when either side is NaN; two finite values are equal when their
    // difference lies strictly within 1e-10 of 0; an infinity equals only an
    // infinity of the same sign.
    bool operator==(const Number& other) const { return operator==(other.value_); }
    bool operator==(double other) const;
    bool operator!=(const Number& other) const { return !operator==(other.value_); }
    bool operator!=(double other) const { return !operator==(other); }
    // Strict less-than of the raw doubles.
    bool lessThan(const Number& other) const { return value_ < other.value_; }
    bool lessThan(double other) const { return value_ < other; }

    // NaN and infinities give 0; otherwise roundHalfUp, saturated to the
    // signed 32-bit range.
    int toInt() const;

    // Decimal digits before the point of |x|: the divisions by 10 while the
    // value is at least 1 (0 for |x| < 1, NaN and the infinities).
    int integerDigits() const;

    // The text of the value: "NaN", "+Infinity", "-Infinity", or "%.13g" in
    // the C locale (negative zero prints "-0"). out holds kNumberTextRoom
    // bytes; answers the length.
    int toText(char* out) const;

private:
    double value_ = 0.0;
};

// NaN and infinities unchanged; f = floor(x); f + 1 when x - f >= 0.5, else
// f; a zero result is positive zero. Unlike floor(x + 0.5) this is exact for
// 0.49999999999999994 and for odd values near 2^53.
double roundHalfUp(double x);
