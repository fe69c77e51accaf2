// The XPath number: parsing from text, tolerant equality, rounding and printing.
#include "engine/xpath/number.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/base/str.h"

namespace {

// Spelled out instead of calling isspace, which follows the locale and also accepts vertical tab
// and form feed.
bool isXPathSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void Number::setFromString(const char* text)
{
    // Null reads as empty text, so both end as NaN in the test after the loop.
    const char* p = text ? text : "";
    while (isXPathSpace(*p))
        ++p;
    if (!*p) {
        value_ = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const char* end = nullptr;
    double value = cStrtod(p, &end);
    // Nothing was converted, as for "abc".
    if (end == p) {
        value_ = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    while (isXPathSpace(*end))
        ++end;
    // Text left after the spaces spoils the whole value: "12 " gives 12, "12 px" gives NaN.
    value_ = *end ? std::numeric_limits<double>::quiet_NaN() : value;
}

void Number::setFromString(const Str& text) { setFromString(text.length() ? static_cast<const char*>(text) : ""); }

bool Number::isNaN() const { return std::isnan(value_); }

bool Number::isInf() const { return std::isinf(value_); }

bool Number::operator==(double other) const
{
    if (std::isnan(value_) || std::isnan(other))
        return false;
    // Infinities go first because Infinity - Infinity is NaN, which would fail the range test
    // below.
    if (std::isinf(value_) || std::isinf(other))
        return value_ == other;
    // 0.1 + 0.2 equals 0.3 here. This equality is not transitive, so it cannot serve as a hash or
    // sort key.
    double d = value_ - other;
    return d > -1e-10 && d < 1e-10;
}

int Number::toInt() const
{
    if (!std::isfinite(value_))
        return 0;
    // Rounding comes before the range tests: 2147483647.5 becomes 2147483648 and saturates, where
    // the cast would be undefined.
    double r = roundHalfUp(value_);
    if (r > 2147483647.0)
        return 2147483647;
    if (r < -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(r);
}

int Number::integerDigits() const
{
    double v = std::fabs(value_);
    // Infinity divided by 10 stays infinite, so the loop would not end; NaN fails v >= 1 by
    // itself.
    if (std::isinf(v))
        return 0;
    int digits = 0;
    while (v >= 1) {
        v /= 10;
        ++digits;
    }
    return digits;
}

int Number::toText(char* out) const
{
    const char* special = nullptr;
    if (std::isnan(value_))
        special = "NaN";
    else if (std::isinf(value_))
        special = value_ > 0 ? "+Infinity" : "-Infinity";
    if (special) {
        std::size_t n = std::strlen(special);
        std::memcpy(out, special, n + 1);
        return static_cast<int>(n);
    }
    return formatDouble(out, value_);
}

double roundHalfUp(double x)
{
    if (!std::isfinite(x))
        return x;
    double f = std::floor(x);
    // For -2.5, f is -3 and the difference 0.5, giving -2: halves go towards positive infinity.
    double r = (x - f >= 0.5) ? f + 1.0 : f;
    return r == 0.0 ? 0.0 : r;
}
