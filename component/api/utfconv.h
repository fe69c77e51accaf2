// UTF-8 and UTF-16 conversions of the string objects. Sizes are in bytes
// unless named units; failures throw CMOKError.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MOK_T_NMT {

// A size whose low 32 bits are all set means: up to the zero byte (or unit).
inline constexpr std::uint64_t kUpToZero = 0xFFFFFFFFu;
inline bool upToZero(std::uint64_t size) { return (size & 0xFFFFFFFFu) == 0xFFFFFFFFu; }

// The UTF-16 units of UTF-8 text, reading no byte at or past size; a
// sequence whose following bytes are missing or lack the high bit throws
// "KYR: tried to convert malformed UTF-8" ("KYR", 6).
std::uint64_t countUtf16Units(const char* text, std::uint64_t size);
// Writes the units of text and a zero unit into out, which holds
// countUtf16Units + 1 units; answers the units written.
std::uint64_t writeUtf16Units(const char* text, std::uint64_t size, char16_t* out);

// Converts count units (kUpToZero: up to the zero unit) to UTF-8. With a null
// buffer only the length is counted; with one, a character that does not fit
// in room ends the conversion, and a zero byte follows when room allows.
// Answers the bytes written (or counted), without the zero byte.
std::uint64_t convertUtf16ToUtf8(const char16_t* units, std::uint64_t count, char* buffer, std::uint64_t room);

// Checks the multibyte sequences of UTF-8 text of size bytes: a lead byte's
// sequence must lie within size and its following bytes have the high bit
// set, else "KYR: malformed UTF-8, incomplete multibyte sequence" ("KYR", 2).
void checkUtf8(const char* text, std::uint64_t size);

}  // namespace MOK_T_NMT
