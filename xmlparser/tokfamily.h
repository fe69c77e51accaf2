// The three encoding families the scanners are instantiated for (8-bit,
// UTF-16LE, UTF-16BE): unit size, class lookup, ASCII comparison and the
// checks of multi-unit characters. Also the nine UTF-8 character checks.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "xmlparser/nametables.h"
#include "xmlparser/xmltok.h"

namespace xml_tok {

using C = XML_ByteClass;
using T = XML_TokenCode;

inline unsigned byteAt(const char* p, int i) { return static_cast<unsigned char>(p[i]); }
inline bool isTrailByte(unsigned b) { return (b & 0xC0) == 0x80; }

// UTF-8 checks; each takes a complete sequence whose lead byte has the
// matching class.
inline bool utf8InvalidSequence2(const char* p) {
    return byteAt(p, 0) < 0xC2 || !isTrailByte(byteAt(p, 1));
}
inline bool utf8InvalidSequence3(const char* p) {
    unsigned b0 = byteAt(p, 0), b1 = byteAt(p, 1), b2 = byteAt(p, 2);
    if (!isTrailByte(b2))
        return true;
    if (b0 == 0xE0)
        return b1 < 0xA0 || b1 > 0xBF;
    if (b0 == 0xED)
        return b1 < 0x80 || b1 > 0x9F;
    if (!isTrailByte(b1))
        return true;
    return b0 == 0xEF && b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF);
}
inline bool utf8InvalidSequence4(const char* p) {
    unsigned b0 = byteAt(p, 0), b1 = byteAt(p, 1);
    if (!isTrailByte(byteAt(p, 2)) || !isTrailByte(byteAt(p, 3)))
        return true;
    if (b0 == 0xF0)
        return b1 < 0x90 || b1 > 0xBF;
    if (b0 == 0xF4)
        return b1 < 0x80 || b1 > 0x8F;
    return !isTrailByte(b1);
}
// The name checks decode the code point's high and low byte.
inline bool utf8InTable2(const unsigned char* pages, const char* p) {
    unsigned b0 = byteAt(p, 0), b1 = byteAt(p, 1);
    return XML_InNameTable(pages, (b0 >> 2) & 7, ((b0 & 3) << 6) | (b1 & 0x3F));
}
inline bool utf8InTable3(const unsigned char* pages, const char* p) {
    unsigned b0 = byteAt(p, 0), b1 = byteAt(p, 1), b2 = byteAt(p, 2);
    return XML_InNameTable(pages, ((b0 & 0xF) << 4) | ((b1 >> 2) & 0xF),
                           ((b1 & 3) << 6) | (b2 & 0x3F));
}

// Eight bytes at p as a little-endian word (on any host).
inline std::uint64_t loadWord(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// The bits of a name word that hold a name of length bytes (0 to 8).
inline std::uint64_t nameWordMask(std::ptrdiff_t length) {
    static constexpr std::uint64_t masks[9] = {
        0,           0xFF,           0xFFFF,           0xFFFFFF,           0xFFFFFFFF,
        0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~std::uint64_t{0}};
    return masks[length];
}

// The name [p, p + length) as one word (the first byte lowest, the bytes
// after the name 0), when it has one to eight bytes and eight bytes can be
// read at p before limit; else 0.
inline std::uint64_t nameWordAt(const char* p, std::ptrdiff_t length, const char* limit) {
    if (static_cast<std::size_t>(length) > 8 || limit - p < 8)
        return 0;
    return loadWord(p) & nameWordMask(length);
}

// One step of a scanner over a unit or a multi-unit character. Every family
// provides: unit (bytes), cls (class of the unit at p), ascii (the unit's
// ASCII value or -1), leadLength, invalidSequence and the name tests of
// multi-unit characters (lead classes) and of nonAscii units; and lanes, the
// eight bytes at p as unit values, lowest unit in the lowest bits.
struct Family8 {
    static constexpr int unit = 1;
    static std::uint64_t lanes(const char* p) { return loadWord(p); }
    static C cls(const XML_Encoding* enc, const char* p) {
        return enc->byteClass[static_cast<unsigned char>(*p)];
    }
    static int ascii(const char* p) {
        unsigned b = byteAt(p, 0);
        return b < 0x80 ? static_cast<int>(b) : -1;
    }
    static bool is(const char* p, char c) { return *p == c; }
    static int leadLength(C c) { return static_cast<int>(c) - static_cast<int>(C::lead2) + 2; }
    static bool invalidSequence(const char* p, int n) {
        return n == 2 ? utf8InvalidSequence2(p)
                      : n == 3 ? utf8InvalidSequence3(p) : utf8InvalidSequence4(p);
    }
    template <bool Start>
    static bool multiName(const char* p, int n) {
        const unsigned char* pages = Start ? XML_Names.nameStartPages : XML_Names.namePages;
        return n == 2 ? utf8InTable2(pages, p) : n == 3 ? utf8InTable3(pages, p) : false;
    }
    template <bool Start>
    static bool nonAsciiName(const char*) { return false; }
};

template <bool BigEndian>
struct Family16 {
    static constexpr int unit = 2;
    static std::uint64_t lanes(const char* p) {
        std::uint64_t w = loadWord(p);
        if constexpr (BigEndian)
            w = ((w & 0x00FF00FF00FF00FFu) << 8) | ((w >> 8) & 0x00FF00FF00FF00FFu);
        return w;
    }
    static unsigned hi(const char* p) { return byteAt(p, BigEndian ? 0 : 1); }
    static unsigned lo(const char* p) { return byteAt(p, BigEndian ? 1 : 0); }
    static C cls(const XML_Encoding* enc, const char* p) {
        unsigned h = hi(p);
        return h == 0 ? enc->byteClass[lo(p)]
                      : classifyUtf16Unit(static_cast<unsigned char>(h), static_cast<unsigned char>(lo(p)));
    }
    static int ascii(const char* p) {
        return hi(p) == 0 && lo(p) < 0x80 ? static_cast<int>(lo(p)) : -1;
    }
    static bool is(const char* p, char c) {
        return hi(p) == 0 && lo(p) == static_cast<unsigned char>(c);
    }
    // Only a high surrogate (lead4) starts a multi-unit step.
    static int leadLength(C) { return 4; }
    // A high surrogate must be followed by a low surrogate.
    static bool invalidSequence(const char* p, int) {
        unsigned h2 = hi(p + 2);
        return h2 < 0xDC || h2 > 0xDF;
    }
    template <bool Start>
    static bool multiName(const char*, int) { return false; }
    template <bool Start>
    static bool nonAsciiName(const char* p) {
        return XML_InNameTable(Start ? XML_Names.nameStartPages : XML_Names.namePages, hi(p), lo(p));
    }
};

using Family16LE = Family16<false>;
using Family16BE = Family16<true>;

}  // namespace xml_tok
