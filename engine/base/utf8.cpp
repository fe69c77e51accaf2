// UTF-8 stepping, decoding, encoding and conversion to UTF-16; one pass per
// call, no allocation, never reading past the terminating zero.
#include "engine/base/utf8.h"

#include <cstring>

#define R16(v) v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v
// 0 marks bytes that cannot begin a character: continuation bytes, 0xFE and 0xFF. Lengths 5 and 6
// belong to the longer historic forms.
const std::uint8_t utf8LeadLength[256] = {
    R16(1), R16(1), R16(1), R16(1), R16(1), R16(1), R16(1), R16(1),  // 0x00-0x7F
    R16(0), R16(0), R16(0), R16(0),                                  // 0x80-0xBF
    R16(2), R16(2),                                                  // 0xC0-0xDF
    R16(3),                                                          // 0xE0-0xEF
    4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 0, 0,                  // 0xF0-0xFF
};
#undef R16

int utf8CharCode(const char* p)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] < 0x80)
        return u[0];
    int n = utf8LeadLength[u[0]];
    if (n == 0)
        return -1;
    // Keeps the payload bits of the lead byte, four of them for n = 3. The bytes E2 82 AC give
    // 0x2, then 0x82, then 0x20AC. Even six bytes yield only 31 bits, so the result is never
    // negative by overflow.
    std::uint32_t value = u[0] & ((1u << (7 - n)) - 1);
    for (int i = 1; i < n; ++i) {
        // A character cut short by the end of the text answers -1 before anything behind the zero
        // is read.
        if (u[i] == 0)
            return -1;
        value = (value << 6) | (u[i] & 0x3F);
    }
    return static_cast<int>(value);
}

// Writes up to 4 bytes and no terminating zero. Negative codes and those from 0x200000 up write
// nothing and answer 0.
int utf8FromCharCode(char* buffer, int c)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
    if (c < 0)
        return 0;
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 + (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 + (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 + (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 + ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 + (c & 0x3F));
        return 3;
    }
    if (c < 0x200000) {
        out[0] = static_cast<unsigned char>(0xF0 + (c >> 18));
        out[1] = static_cast<unsigned char>(0x80 + ((c >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 + ((c >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 + (c & 0x3F));
        return 4;
    }
    return 0;
}

int utf8StrLength(const char* s)
{
    if (!s)
        return 0;
    int count = 0;
    while (*s) {
        if (static_cast<unsigned char>(*s) < 0x80)
            ++s;
        else
            s += utf8StepLength(s);
        ++count;
    }
    return count;
}

const char* utf8SkipChars(const char* s, int n)
{
    if (!s || !*s)
        return nullptr;
    for (int i = 0; i < n && *s; ++i)
        s += utf8StepLength(s);
    // Reaching the end answers null rather than an empty text, so skipping exactly as many
    // characters as there are gives null too.
    return *s ? s : nullptr;
}

// Looks only for the first character of needle and answers a position in characters, not bytes:
// "b" in "aéb" is at 2.
int utf8IndexOfChar(const char* haystack, const char* needle)
{
    if (!haystack || !*haystack || !needle || !*needle)
        return -1;
    const int len = utf8StepLength(needle);
    for (int index = 0; *haystack; ++index) {
        if (std::strncmp(haystack, needle, static_cast<std::size_t>(len)) == 0)
            return index;
        haystack += utf8StepLength(haystack);
    }
    return -1;
}

int utf8ToUtf16(std::uint16_t* units, const char* s, int room)
{
    int needed = 0;
    int written = 0;
    if (s) {
        while (*s) {
            int c = utf8CharCode(s);
            s += utf8StepLength(s);
            if (c < 0 || c > 0x10FFFF)
                c = 0xFFFD;
            if (c < 0x10000) {
                if (room >= 1)
                    units[written++] = static_cast<std::uint16_t>(c);
                // Keeps falling below zero while needed goes on counting, so a caller can detect
                // truncation by comparing the answer with the room it gave.
                room -= 1;
                needed += 1;
            } else {
                if (room >= 2) {
                    // U+1F600 becomes D83D DE00. The low half can use c directly because
                    // subtracting 0x10000 leaves the last ten bits unchanged.
                    units[written++] = static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10));
                    units[written++] = static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF));
                }
                // Subtracted even when the pair did not fit: one free unit becomes -1, so no later
                // character slips in behind the gap and no half pair is written.
                room -= 2;
                needed += 2;
            }
        }
    }
    // The zero is not counted in room, so units must hold room + 1 entries, and at least one when
    // room is 0.
    units[written] = 0;
    return needed;
}
