// The C-locale conversions give the C locale's texts and numbers under a host
// locale with a decimal comma and Latin-1 case folding.
#include "engine/base/ctext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/str.h"
#include "tests/support/test_memory.h"

namespace {

// Sets LC_ALL to the first of the names the system has; restores "C" after.
class HostLocale {
public:
    // setlocale answers null for a name the system lacks and leaves the locale as it was, so the
    // loop goes on to the next spelling; with no match set_ stays null.
    explicit HostLocale(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            if (std::setlocale(LC_ALL, name)) {
                set_ = name;
                break;
            }
    }
    ~HostLocale() { std::setlocale(LC_ALL, "C"); }
    const char* name() const { return set_; }

private:
    const char* set_ = nullptr;
};

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body; the
// HostLocale destructor still runs on the way out.
#define REQUIRE_LOCALE(locale)                                                                 \
    if (!(locale).name())                                                                     \
    GTEST_SKIP() << "locale not available (./build.sh test generates it): skipping this check"

TEST(CText, NumbersPrintAndReadAsInTheCLocaleUnderADecimalComma)
{
    TestMemory memory;
    HostLocale german({"de_DE.UTF-8", "de_DE.utf8"});
    REQUIRE_LOCALE(german);
    char check[64];
    // Proves that the locale took effect: if snprintf still wrote a point, the checks below would
    // pass without testing anything.
    std::snprintf(check, sizeof check, "%.1f", 1.5);
    ASSERT_STREQ(check, "1,5") << "the host locale does not use a decimal comma";

    struct Print {
        double value;
        const char* text;
    } prints[] = {{0.5, "0.5"}, {1.0 / 3, "0.3333333333333"}, {-1234567.25, "-1234567.25"}, {1e21, "1e+21"}, {1.5e-7, "1.5e-07"}};
    for (const Print& p : prints) {
        char out[kNumberTextRoom];
        EXPECT_EQ(formatDouble(out, p.value), int(std::strlen(p.text)));
        EXPECT_STREQ(out, p.text);
        EXPECT_TRUE(DStr(p.value) == p.text);
    }
    char out[64];
    cFormat(out, sizeof out, "%08.3f|%d|%.13g", 3.14159, 1234567, 2.5);
    EXPECT_STREQ(out, "0003.142|1234567|2.5");
    // One minus sign and seven digits make 8; the length leaves out the closing zero.
    EXPECT_EQ(formatInt(out, -1234567), 8);
    EXPECT_STREQ(out, "-1234567");

    struct Read {
        const char* text;
        double value;
        const char* rest;
    } reads[] = {{"1.5", 1.5, ""}, {"1,5", 1, ",5"}, {"-2.5e3x", -2500, "x"}, {" .25", 0.25, ""}, {"0x1p4", 16, ""}, {"1.000,5", 1, ",5"}};
    for (const Read& r : reads) {
        const char* end = nullptr;
        EXPECT_EQ(cStrtod(r.text, &end), r.value) << r.text;
        EXPECT_STREQ(end, r.rest) << r.text;
        double v = 0;
        EXPECT_EQ(Str(r.text).toDouble(&v), *r.rest ? 1 : 0) << r.text;
    }
    EXPECT_TRUE(std::isinf(cStrtod("-infinity", nullptr)));
    EXPECT_TRUE(std::isnan(cStrtod("nan", nullptr)));
}

TEST(CText, CaseFoldingStaysAsciiUnderALatin1Locale)
{
    HostLocale latin1({"de_DE.ISO-8859-1", "de_DE.iso88591", "de_DE"});
    REQUIRE_LOCALE(latin1);
    ASSERT_EQ(std::tolower(0xC4), 0xE4) << "the host locale does not fold Latin-1 letters";
    // Counting in an int reaches all 256 bytes, and the range tests on c stay right where char is
    // signed and 0xC4 is negative.
    for (int c = 0; c < 256; ++c) {
        char ch = static_cast<char>(c);
        char lower = (c >= 'A' && c <= 'Z') ? char(c + 32) : ch;
        char upper = (c >= 'a' && c <= 'z') ? char(c - 32) : ch;
        EXPECT_EQ(asciiLower(ch), lower) << c;
        EXPECT_EQ(asciiUpper(ch), upper) << c;
    }
    EXPECT_FALSE(equalsNoCase("\xC4rger", "\xE4rger"));
    EXPECT_TRUE(equalsNoCase("ISO-8859-2", "iso-8859-2"));
}

}  // namespace
