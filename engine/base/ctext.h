// Number/text conversions and case folding that behave as the C locale does,
// whatever locale the host process has set: every "%d", "%.13g", fixed-point
// print, string-to-number conversion and case-insensitive match of the engine
// goes through these.
#pragma once

#include <cstddef>

// Room that formatInt and formatDouble need, terminator included.
constexpr int kNumberTextRoom = 32;

// printf in the C locale: writes at most room bytes (terminator included) and
// answers the length the full text has, as snprintf does.
int cFormat(char* out, std::size_t room, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// "%d" of value; out holds kNumberTextRoom bytes. Answers the length.
int formatInt(char* out, int value);
// "%.13g" of value in the C locale; out holds kNumberTextRoom bytes.
int formatDouble(char* out, double value);

// strtod in the C locale, with its whole syntax (sign, exponent, hexadecimal
// forms, "inf", "nan"). end, when not null, receives where the conversion stopped.
double cStrtod(const char* text, const char** end);

// Case folding of A-Z and a-z only; every other byte is its own case.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }
inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c; }
