// The formatting half of xsl:number: a format string split into tokens, and
// a list of numbers written with them (decimal with leading zeros,
// alphabetic, roman) with grouping separators.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/str.h"

class Situation;

// The numbers of one xsl:number, outermost level first; signed, since a
// value attribute may give a negative number.
using NumberList = List<std::int32_t>;

// The next token of a format string: a run of alphanumeric characters (XML
// Letter or Digit) or a run of other characters. 0 at the end of the text
// (out unchanged), else 1 with the cursor moved behind the token.
int getFormatToken(const char*& cursor, Str& out);

// One token of a format string, by its place in the text; an alphanumeric
// token also holds how it writes a number (see formatNumber).
struct FormatToken {
    int start;
    int length;
    bool alphanumeric;
    char style;  // 'a', 'A' alphabetic, 'i', 'I' roman, 0 decimal
    int width;   // decimal digits at least (zero-padded)
};
using FormatTokens = List<FormatToken>;

// Splits a format string into its tokens (out emptied first), so that an
// instruction whose format is the same at every call reads it once.
void splitFormat(const Str& format, FormatTokens& out);

// Writes the numbers with the format string into out (emptied first): its
// first alphanumeric token formats the first number, later tokens the later
// numbers (the last one serves all further numbers), the punctuation between
// them separates them, and the punctuation before and after is kept as
// prefix and suffix. lang and letterValue play no part in the text. A
// grouping size of 0 groups nothing. Answers 0.
int formatNumberList(Situation& situation, const NumberList& numbers, const Str& format, const Str& lang,
                     int letterValue, const Str& groupingSeparator, int groupingSize, DStr& out);
// The same with the format already split by splitFormat (tokens made from
// this format text).
int formatNumberList(Situation& situation, const NumberList& numbers, const Str& format, const FormatTokens& tokens,
                     const Str& lang, int letterValue, const Str& groupingSeparator, int groupingSize, DStr& out);

// Appends n written with one alphanumeric format token: "1" or "0..01"
// (decimal, zero-padded to the token's length), "a"/"A" (alphabetic), "i"/"I"
// (roman); any other token writes decimal. Numbers below 1 for alphabetic or
// roman, and above 3999 for roman, are written in decimal.
void formatNumber(std::int32_t n, const Str& token, const Str& lang, int letterValue, const Str& groupingSeparator,
                  int groupingSize, DStr& out);

// snprintf of one int into a buffer of size bytes: the length written, or
// -1 when the text did not fit or the print failed. The format text is the
// caller's and holds one int conversion.
int boundedPrint(char* buffer, int size, const char* format, int value);
