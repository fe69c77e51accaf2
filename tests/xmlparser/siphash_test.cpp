// SipHash-2-4 against the reference vectors of its authors (key 00..0F,
// message 00, 01, 02, ... of each length), one-shot and incremental.
#include "xmlparser/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Pins the one-shot hash to fixed vectors, then uses that function as the yardstick for the other
// two entry points. The incremental state must match it however the input is cut, and the string
// hash must match it under a salted key. Both key words hold bytes 00 to 0F in little-endian
// order, so 00 is the lowest byte of k0.
constexpr std::uint64_t k0 = 0x0706050403020100ULL;
constexpr std::uint64_t k1 = 0x0F0E0D0C0B0A0908ULL;

struct Vector {
    std::size_t length;
    std::uint64_t hash;
};

const Vector vectors[] = {
    {0, 0x726fdb47dd0e0e31ULL},
    {1, 0x74f839c593dc67fdULL},
    {2, 0x0d6c8009d9a94f5aULL},
    {3, 0x85676696d7fb7e2dULL},
    {4, 0xcf2794e0277187b7ULL},
    {8, 0x93f5f5799a932462ULL},   // one whole word, then the length block alone
    {15, 0xa129ca6149be45e5ULL},  // the worked example of the SipHash paper
    {16, 0x3f2acc7f57c29bdbULL},
};

TEST(SipHash, ReferenceVectors) {
    unsigned char message[64];
    for (int i = 0; i < 64; ++i)
        message[i] = static_cast<unsigned char>(i);
    for (const Vector& v : vectors)
        EXPECT_EQ(XML_SipHash24(k0, k1, message, v.length), v.hash) << v.length;
}

TEST(SipHash, IncrementalEqualsOneShotAtEverySplit) {
    unsigned char message[40];
    // The cast wraps from i = 37 on (260 becomes 4), yet all 40 bytes stay distinct, so swapped
    // bytes cannot go unnoticed as equal ones.
    for (int i = 0; i < 40; ++i)
        message[i] = static_cast<unsigned char>(i * 7 + 1);
    for (std::size_t length = 0; length <= sizeof message; ++length) {
        const std::uint64_t whole = XML_SipHash24(k0, k1, message, length);
        for (std::size_t a = 0; a <= length; ++a) {
            // Starting b at a makes the middle piece empty once per a.
            for (std::size_t b = a; b <= length; b += 3) {
                XML_SipHash h;
                h.init(k0, k1);
                h.update(message, a);
                h.update(message + a, b - a);
                h.update(message + b, length - b);
                ASSERT_EQ(h.finish(), whole) << length << " " << a << " " << b;
            }
        }
    }
}

TEST(SipHash, StringHashIsKeyedBySaltAsSecondHalf) {
    const char* s = "element-name";
    // 12 is the length of s without its terminator; only the low 32 bits are compared.
    EXPECT_EQ(XML_HashString(0x12345678u, s),
              static_cast<std::uint32_t>(XML_SipHash24(0, 0x12345678u, s, 12)));
    EXPECT_NE(XML_HashString(1, s), XML_HashString(2, s));
}

}  // namespace
