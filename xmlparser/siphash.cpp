// SipHash-2-4: two compression rounds per 8-byte word, four finalisation rounds.
#include "xmlparser/siphash.h"

#include <cstring>

namespace {

// Turns a keyed stream of bytes into a 64-bit value. The key is mixed into four state words, input
// is absorbed as 8-byte little-endian words, and up to seven left-over bytes wait in pending for
// the next call. finish folds that remainder and the length into the state, so init must come
// first and finish last. The one-shot functions run this sequence on a local state.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sipRound(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

// Assembling from the highest byte down gives the same little-endian value on every host and asks
// no alignment of p.
inline std::uint64_t readWord(const unsigned char* p) {
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i)
        w = (w << 8) | p[i];
    return w;
}

}  // namespace

void XML_SipHash::init(std::uint64_t k0, std::uint64_t k1) {
    v0 = k0 ^ 0x736f6d6570736575ULL;
    v1 = k1 ^ 0x646f72616e646f6dULL;
    v2 = k0 ^ 0x6c7967656e657261ULL;
    v3 = k1 ^ 0x7465646279746573ULL;
    pending = 0;
    length = 0;
}

void XML_SipHash::update(const void* data, std::size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const unsigned char* end = p + size;
    // The low three bits of the byte count tell how many bytes pending holds, so they must be read
    // before length grows. After 13 bytes fill is 5, and the next byte is shifted left by 40.
    unsigned fill = static_cast<unsigned>(length & 7);
    length += size;
    // Top up a partly filled word first.
    if (fill != 0) {
        while (fill < 8 && p < end)
            pending |= static_cast<std::uint64_t>(*p++) << (8 * fill++);
        if (fill < 8)
            return;
        v3 ^= pending;
        sipRound(v0, v1, v2, v3);
        sipRound(v0, v1, v2, v3);
        v0 ^= pending;
        pending = 0;
    }
    for (; end - p >= 8; p += 8) {
        std::uint64_t m = readWord(p);
        v3 ^= m;
        sipRound(v0, v1, v2, v3);
        sipRound(v0, v1, v2, v3);
        v0 ^= m;
    }
    for (unsigned i = 0; p < end; ++i)
        pending |= static_cast<std::uint64_t>(*p++) << (8 * i);
}

std::uint64_t XML_SipHash::finish() {
    // At most seven bytes are pending, so the top byte is free for the length modulo 256; the
    // shift drops the higher bits.
    std::uint64_t b = pending | (length << 56);
    v3 ^= b;
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t XML_SipHash24(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t size) {
    XML_SipHash h;
    h.init(k0, k1);
    h.update(data, size);
    return h.finish();
}

std::uint32_t XML_HashString(std::uint32_t salt, const char* string) {
    return static_cast<std::uint32_t>(XML_SipHash24(0, salt, string, std::strlen(string)));
}
