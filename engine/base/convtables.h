// The two single-byte encodings the engine decodes by itself: code points of
// the bytes 0x80-0xFF (bytes below 0x80 are ASCII in both).
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kNoMapping = 0xFFFF;

extern const std::uint16_t iso8859_2Table[128];
extern const std::uint16_t windows1250Table[128];
