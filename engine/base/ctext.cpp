// C-locale conversions: a C locale object made once, used per call through
// uselocale (printing) and strtod_l (reading), so the process locale is never
// consulted or changed.
#include "engine/base/ctext.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t cLocale()
{
    // glibc answers its static C locale object here; nothing is allocated.
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        if (!made) {
            std::fputs("kyrtransformer: the C locale is not available\n", stderr);
            std::abort();
        }
        return made;
    }();
    return locale;
}

// Switches the calling thread to the C locale for one conversion.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

}  // namespace

int cFormat(char* out, std::size_t room, const char* format, ...)
{
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(out, room, format, args);
    va_end(args);
    return written;
}

int formatInt(char* out, int value)
{
    char digits[16];
    int n = 0;
    // Work on the magnitude as unsigned so INT_MIN needs no special case.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int length = 0;
    if (value < 0)
        out[length++] = '-';
    while (n)
        out[length++] = digits[--n];
    out[length] = 0;
    return length;
}

int formatDouble(char* out, double value) { return cFormat(out, kNumberTextRoom, "%.13g", value); }

double cStrtod(const char* text, const char** end)
{
    char* stop = nullptr;
    double value = strtod_l(text, &stop, cLocale());
    if (end)
        *end = stop;
    return value;
}
