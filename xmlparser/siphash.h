// SipHash-2-4, the keyed hash behind every table of the parser, and the
// salted string hash built on it.
#pragma once

#include <cstddef>
#include <cstdint>

// Incremental form: init, any number of update calls, then finish.
struct XML_SipHash {
    std::uint64_t v0, v1, v2, v3;
    std::uint64_t pending;  // bytes not yet compressed, little-endian, low first
    std::uint64_t length;   // bytes taken so far

    // k0 and k1 are the key's first and second 64-bit halves (little-endian).
    void init(std::uint64_t k0, std::uint64_t k1);
    void update(const void* data, std::size_t size);
    std::uint64_t finish();
};

std::uint64_t XML_SipHash24(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t size);

// The parser's string hash: SipHash-2-4 of the string's bytes without the
// terminator, keyed with (0, salt), truncated to its low 32 bits.
std::uint32_t XML_HashString(std::uint32_t salt, const char* string);
