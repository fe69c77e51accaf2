// Stepping through zero-terminated UTF-8 text by characters, decoding and
// encoding single characters, and converting to UTF-16 for the name checks.
#pragma once

#include <cstdint>

// Bytes that a character starting with this byte occupies: 1 for ASCII, the
// count of leading 1 bits (2 to 6) for 11xxxxxx, 0 for a byte that cannot
// begin a character (10xxxxxx, 0xFE, 0xFF).
extern const std::uint8_t utf8LeadLength[256];

// Bytes of the character at p as the stepping functions see it: never past
// the terminating zero (a sequence cut short by it ends at the zero), and 1
// for a byte that cannot begin a character. p must not point at the zero.
inline int utf8StepLength(const char* p)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    int n = utf8LeadLength[u[0]];
    if (n <= 1)
        return 1;
    for (int i = 1; i < n; ++i)
        if (u[i] == 0)
            return i;
    return n;
}

// Code point of the character at p (0 at the terminating zero); -1 when its
// first byte cannot begin a character or the terminating zero cuts it short.
// Continuation bytes are not checked for the 10xxxxxx form and longer than
// shortest forms decode as they stand, so up to 0x7FFFFFFF can result.
int utf8CharCode(const char* p);

// Writes the UTF-8 form of c (1 to 4 bytes, no terminator) and answers its
// length; writes nothing and answers 0 for c < 0 or c >= 0x200000.
int utf8FromCharCode(char* buffer, int c);

// Number of characters before the terminating zero (null counts as empty).
int utf8StrLength(const char* s);

// Position after n characters; null for an empty string and when that
// position is the terminating zero. n <= 0 answers s itself (when not empty).
const char* utf8SkipChars(const char* s, int n);

// Character index in haystack of the first occurrence of needle's first
// character; -1 when absent, for an empty needle and for an empty haystack.
int utf8IndexOfChar(const char* haystack, const char* needle);

// Converts s to UTF-16 units: a character below 0x10000 is one unit, written
// while room is left; a character up to 0x10FFFF is a surrogate pair, written
// only while two units of room are left; a byte that cannot begin a
// character, a truncated sequence and a value above 0x10FFFF become U+FFFD.
// room decreases by every character's size, written or not; a zero unit
// follows the last unit written, so units must hold room + 1 entries.
// Answers the number of units the whole text needs (the byte length of s is
// always enough room).
int utf8ToUtf16(std::uint16_t* units, const char* s, int room);
