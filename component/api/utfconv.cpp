// UTF-8 decoding by the lead byte's form (2 to 6 bytes), surrogate pairs for
// values above 0xFFFF, and UTF-16 to UTF-8 with lone high surrogates kept.
#include "component/api/utfconv.h"

#include "component/broker/error.h"

namespace MOK_T_NMT {

namespace {
// Sequence length by the lead byte: 1 for ASCII and for bytes of no lead form
// (10xxxxxx, 0xFE, 0xFF), which stand for themselves.
int sequenceLength(unsigned char b)
{
    if (b < 0xC0 || b >= 0xFE)
        return 1;
    if (b < 0xE0)
        return 2;
    if (b < 0xF0)
        return 3;
    if (b < 0xF8)
        return 4;
    if (b < 0xFC)
        return 5;
    return 6;
}

// Indexed by the sequence length, it keeps the payload bits of the lead byte: for 0xE2, length 3,
// 0xE2 & 0x0F leaves 2. Lengths of 1 bypass the table, since the byte is its own value.
const unsigned char kLeadMask[7] = {0, 0xFF, 0x1F, 0x0F, 0x07, 0x03, 0x01};

[[noreturn]] void malformed() { throwNewError("KYR: tried to convert malformed UTF-8", "KYR", 6); }

// Walks text calling unit(u) for each UTF-16 unit of its characters.
template <typename Unit>
void decodeUtf8(const char* text, std::uint64_t size, Unit unit)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    bool bounded = !upToZero(size);
    std::uint64_t i = 0;
    // A zero byte ends the text even when a size is given, so text with an embedded zero is
    // decoded only up to it.
    while ((!bounded || i < size) && p[i]) {
        int n = sequenceLength(p[i]);
        std::uint32_t v = n == 1 ? p[i] : p[i] & kLeadMask[n];
        // Comes before any following byte is read. The loop condition holds i below size here, so
        // the subtraction cannot wrap.
        if (bounded && size - i < std::uint64_t(n))
            malformed();
        for (int k = 1; k < n; ++k) {
            unsigned char c = p[i + k];
            // In text without a size this test also stops at the terminator: a zero byte lacks the
            // high bit, so a cut-off sequence throws before anything past the zero is read.
            if (!(c & 0x80))
                malformed();
            v = (v << 6) | (c & 0x3F);
        }
        i += std::uint64_t(n);
        if (v < 0x10000) {
            unit(static_cast<char16_t>(v));
        } else if (v <= 0x10FFFF) {
            // 0x1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00. Values above 0x10FFFF produce no unit.
            unit(static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
        }
    }
}

int utf8Length(std::uint32_t v) { return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : 5; }

void encodeUtf8(std::uint32_t v, int n, char* out)
{
    static const unsigned char lead[6] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8};
    if (n == 1) {
        out[0] = static_cast<char>(v);
        return;
    }
    // Fills from the last byte back, six bits at a time, so that what remains of v fits the lead
    // byte: 0x20AC with n = 3 gives 0xAC, 0x82, then 0xE2.
    for (int k = n - 1; k > 0; --k) {
        out[k] = static_cast<char>(0x80 | (v & 0x3F));
        v >>= 6;
    }
    out[0] = static_cast<char>(lead[n] | v);
}
}  // namespace

std::uint64_t countUtf16Units(const char* text, std::uint64_t size)
{
    std::uint64_t units = 0;
    decodeUtf8(text, size, [&](char16_t) { ++units; });
    return units;
}

std::uint64_t writeUtf16Units(const char* text, std::uint64_t size, char16_t* out)
{
    std::uint64_t units = 0;
    decodeUtf8(text, size, [&](char16_t u) { out[units++] = u; });
    // This is the extra unit of room the caller must provide. If decoding throws, out holds the
    // units so far and no terminator.
    out[units] = 0;
    return units;
}

std::uint64_t convertUtf16ToUtf8(const char16_t* units, std::uint64_t count, char* buffer, std::uint64_t room)
{
    bool bounded = !upToZero(count);
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; (!bounded || i < count) && units[i]; ++i) {
        std::uint32_t v = units[i];
        if (v >= 0xD800 && v <= 0xDBFF) {
            if (bounded && i + 1 == count)
                break;  // a high surrogate that ends the text gives nothing
            // Safe to read when no count is given, as units[i] is not zero and the terminator is
            // at worst the next unit.
            std::uint32_t next = units[i + 1];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                v = 0x10000 + ((v - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        int n = utf8Length(v);
        if (buffer) {
            if (room - written < std::uint64_t(n) || written > room)
                break;
            encodeUtf8(v, n, buffer + written);
        }
        written += std::uint64_t(n);
    }
    // Output that fills room exactly has no terminator, so callers must go by the returned length.
    if (buffer && written < room)
        buffer[written] = 0;
    return written;
}

void checkUtf8(const char* text, std::uint64_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (std::uint64_t i = 0; i < size;) {
        int n = sequenceLength(p[i]);
        // Here size is a plain byte count, and a zero byte is checked as an ordinary character
        // instead of ending the walk.
        if (size - i < std::uint64_t(n))
            throwNewError("KYR: malformed UTF-8, incomplete multibyte sequence", "KYR", 2);
        for (int k = 1; k < n; ++k)
            if (!(p[i + k] & 0x80))
                throwNewError("KYR: malformed UTF-8, incomplete multibyte sequence", "KYR", 2);
        i += std::uint64_t(n);
    }
}

}  // namespace MOK_T_NMT
