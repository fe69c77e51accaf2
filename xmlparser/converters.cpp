// Conversion of the built-in input encodings to UTF-8, the UTF-8 encoder of
// character references, and the test of character numbers XML allows.
#include "xmlparser/converters.h"

#include <cstring>

namespace xml_tok {
namespace {

using R = XML_ConvertResult;

// Turns spans of input bytes into UTF-8 in a caller's buffer, and single code points into UTF-8
// sequences. The span converters share one contract: they get pointers to the read and write
// positions, work until input or room runs out, then move both positions past what was converted,
// so a caller can go on with more input or fresh room. The result tells which side stopped the
// work. Both UTF-16 entry points run one template that differs only in byte order. The code point
// functions keep no position or state.
unsigned byteAt(const char* p) { return static_cast<unsigned char>(*p); }
char out(unsigned b) { return static_cast<char>(static_cast<unsigned char>(b)); }

template <bool BigEndian>
R utf16ToUtf8(const char** fromP, const char* fromEnd, char** toP, const char* toEnd) {
    const char* from = *fromP;
    char* to = *toP;
    // Rounds the span down to whole 16-bit units, so 7 bytes become 6. The odd byte stays unread,
    // and the result can still be completed.
    fromEnd = from + ((fromEnd - from) & ~static_cast<decltype(fromEnd - from)>(1));
    R result = R::completed;
    while (from != fromEnd) {
        unsigned hi = byteAt(from + (BigEndian ? 0 : 1)), lo = byteAt(from + (BigEndian ? 1 : 0));
        std::ptrdiff_t room = toEnd - to;
        if (hi == 0 && lo < 0x80) {
            if (room < 1) {
                result = R::outputExhausted;
                break;
            }
            *to++ = out(lo);
        } else if (hi < 0x08) {
            // ASCII was taken above, so this covers U+0080 to U+07FF. U+00E9 has hi 00 and lo E9
            // and gives C3 A9.
            if (room < 2) {
                result = R::outputExhausted;
                break;
            }
            *to++ = out(0xC0 + (hi << 2) + (lo >> 6));
            *to++ = out(0x80 + (lo & 0x3F));
        } else if (hi >= 0xD8 && hi <= 0xDB) {
            // Room is tested before input, so a split pair with too little room reports
            // outputExhausted, not inputIncomplete.
            if (room < 4) {
                result = R::outputExhausted;
                break;
            }
            if (fromEnd - from < 4) {
                result = R::inputIncomplete;
                break;
            }
            unsigned hi2 = byteAt(from + (BigEndian ? 2 : 3)), lo2 = byteAt(from + (BigEndian ? 3 : 2));
            // The high surrogate stores the plane number less one. For D83D DE00 the sum is 0,
            // plane is 1, and the bytes are F0 9F 98 80, which is U+1F600.
            unsigned plane = (((hi & 3) << 2) + (lo >> 6)) + 1;
            *to++ = out(0xF0 + (plane >> 2));
            *to++ = out(0x80 + ((plane & 3) << 4) + ((lo >> 2) & 0xF));
            *to++ = out(0x80 + ((lo & 3) << 4) + ((hi2 & 3) << 2) + (lo2 >> 6));
            *to++ = out(0x80 + (lo2 & 0x3F));
            // Steps over the first unit of the pair; the shared step at the end of the loop passes
            // the second.
            from += 2;
        } else {
            if (room < 3) {
                result = R::outputExhausted;
                break;
            }
            *to++ = out(0xE0 + (hi >> 4));
            *to++ = out(0x80 + ((hi & 0xF) << 2) + (lo >> 6));
            *to++ = out(0x80 + (lo & 0x3F));
        }
        from += 2;
    }
    *fromP = from;
    *toP = to;
    return result;
}

}  // namespace

R utf8ToUtf8(const XML_Encoding*, const char** fromP, const char* fromEnd, char** toP,
             const char* toEnd) {
    const char* from = *fromP;
    std::ptrdiff_t amount = fromEnd - from;
    bool roomLimited = toEnd - *toP < amount;
    if (roomLimited)
        amount = toEnd - *toP;
    // Walk back over continuation bytes to the last lead byte; keep its
    // character only when it lies wholly inside the span.
    std::ptrdiff_t keep = amount;
    // With "ab" E2 82 AC and room for 4 bytes, the walk passes 82 and finds E2 at index 2. It
    // needs 3 bytes but only 2 are in the span, so keep becomes 2.
    for (std::ptrdiff_t i = amount - 1; i >= 0 && i >= amount - 4; --i) {
        unsigned b = byteAt(from + i);
        if ((b & 0xC0) == 0x80)
            continue;
        if (b >= 0xC0) {
            std::ptrdiff_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            if (amount - i < need)
                keep = i;
        }
        break;
    }
    std::memcpy(*toP, from, static_cast<std::size_t>(keep));
    *fromP = from + keep;
    *toP += keep;
    // A span cut to the room reports outputExhausted even if keep is 0 and nothing was copied.
    if (roomLimited)
        return R::outputExhausted;
    return keep < amount ? R::inputIncomplete : R::completed;
}

R latin1ToUtf8(const XML_Encoding*, const char** fromP, const char* fromEnd, char** toP,
               const char* toEnd) {
    const char* from = *fromP;
    char* to = *toP;
    R result = R::completed;
    for (; from != fromEnd; ++from) {
        unsigned b = byteAt(from);
        if (b < 0x80) {
            if (to == toEnd) {
                result = R::outputExhausted;
                break;
            }
            *to++ = out(b);
        } else {
            // Both bytes are written or neither, so a stop never leaves half a character. E9
            // becomes C3 A9.
            if (toEnd - to < 2) {
                result = R::outputExhausted;
                break;
            }
            *to++ = out(0xC0 + (b >> 6));
            *to++ = out(0x80 + (b & 0x3F));
        }
    }
    *fromP = from;
    *toP = to;
    return result;
}

R asciiToUtf8(const XML_Encoding*, const char** fromP, const char* fromEnd, char** toP,
              const char* toEnd) {
    std::ptrdiff_t amount = fromEnd - *fromP, room = toEnd - *toP;
    std::ptrdiff_t n = amount < room ? amount : room;
    std::memcpy(*toP, *fromP, static_cast<std::size_t>(n));
    *fromP += n;
    *toP += n;
    return n < amount ? R::outputExhausted : R::completed;
}

R utf16LEToUtf8(const XML_Encoding*, const char** from, const char* fromEnd, char** to,
                const char* toEnd) {
    return utf16ToUtf8<false>(from, fromEnd, to, toEnd);
}

R utf16BEToUtf8(const XML_Encoding*, const char** from, const char* fromEnd, char** to,
                const char* toEnd) {
    return utf16ToUtf8<true>(from, fromEnd, to, toEnd);
}

}  // namespace xml_tok

// Returns the number of bytes written, with no terminator, so the buffer needs room for 4.
// Negative values and those from 0x110000 up give 0 and leave the buffer untouched.
int XML_EncodeUtf8(int c, char* bytes) {
    using xml_tok::out;
    if (c < 0)
        return 0;
    unsigned u = static_cast<unsigned>(c);
    if (u < 0x80) {
        bytes[0] = out(u);
        return 1;
    }
    if (u < 0x800) {
        bytes[0] = out(0xC0 + (u >> 6));
        bytes[1] = out(0x80 + (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        bytes[0] = out(0xE0 + (u >> 12));
        bytes[1] = out(0x80 + ((u >> 6) & 0x3F));
        bytes[2] = out(0x80 + (u & 0x3F));
        return 3;
    }
    if (u < 0x110000) {
        bytes[0] = out(0xF0 + (u >> 18));
        bytes[1] = out(0x80 + ((u >> 12) & 0x3F));
        bytes[2] = out(0x80 + ((u >> 6) & 0x3F));
        bytes[3] = out(0x80 + (u & 0x3F));
        return 4;
    }
    return 0;
}

// Returns the number itself when it passes and -1 for surrogates, FFFE, FFFF and control
// characters other than tab, line feed and carriage return. Negative values and values above
// 0x10FFFF come back unchanged; XML_EncodeUtf8 answers 0 for those.
int checkCharacterNumber(int v) {
    if ((v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF)
        return -1;
    if (v >= 0 && v < 0x20 && v != 0x09 && v != 0x0A && v != 0x0D)
        return -1;
    return v;
}
