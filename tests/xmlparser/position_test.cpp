// advancePosition against a plain one-character-at-a-time count, over random
// and adversarial bytes in every built-in record, at every length up to 80
// and every start alignment, and over long texts.
#include <gtest/gtest.h>

#include <random>

#include "tests/xmlparser/tokfamilies.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KYR_POSITION_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KYR_POSITION_ASAN 1
#endif
#ifdef KYR_POSITION_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using namespace toktest;

bool isUtf16(Family f) { return f == utf16le || f == utf16be; }

// Lines and columns by the rules, one character at a time: CR, LF and CR LF
// end a line (CR is white space in the internal records); a UTF-8 lead byte
// or a UTF-16 high surrogate takes the units of its character that are there,
// whatever they hold; every other unit is a character; a UTF-16 range drops
// a trailing odd byte.
XML_Position reference(Family f, const std::string& s, XML_Position pos) {
    const std::size_t u = isUtf16(f) ? 2 : 1;
    const std::size_t n = s.size() / u * u;
    auto unit = [&](std::size_t i) {
        unsigned b0 = static_cast<unsigned char>(s[i]);
        if (u == 1)
            return b0;
        unsigned b1 = static_cast<unsigned char>(s[i + 1]);
        return f == utf16le ? b0 | b1 << 8 : b0 << 8 | b1;
    };
    for (std::size_t i = 0; i < n;) {
        unsigned c = unit(i);
        std::size_t len = 1;
        if ((f == utf8 || f == internal) && c >= 0xC0 && c <= 0xF4)
            len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        else if (u == 2 && c >= 0xD800 && c <= 0xDBFF)
            len = 2;
        if (c == '\n' || (c == '\r' && f != internal)) {
            ++pos.line;
            pos.column = 0;
            i += u;
            if (c == '\r' && i < n && unit(i) == '\n')
                i += u;
            continue;
        }
        ++pos.column;
        i += len * u;
    }
    return pos;
}

// Runs advancePosition over text placed at byte offset `align` of a buffer
// that ends where the text ends; under ASan the bytes before it are poisoned.
XML_Position advance(const XML_Encoding* enc, const std::string& text, std::size_t align,
                     XML_Position pos) {
    std::vector<char> buffer(align + text.size());
    std::copy(text.begin(), text.end(), buffer.begin() + static_cast<std::ptrdiff_t>(align));
    const char* p = buffer.data() + align;
#ifdef KYR_POSITION_ASAN
    ASAN_POISON_MEMORY_REGION(buffer.data(), align);
#endif
    enc->advancePosition(enc, p, p + text.size(), &pos);
#ifdef KYR_POSITION_ASAN
    ASAN_UNPOISON_MEMORY_REGION(buffer.data(), align);
#endif
    return pos;
}

void expectSame(const Record& r, const std::string& text, std::size_t align) {
    const XML_Position start{5, 7};
    XML_Position want = reference(r.family, text, start);
    XML_Position got = advance(r.enc, text, align, start);
    if (got.line != want.line || got.column != want.column) {
        std::string hex;
        for (char c : text) {
            static const char digits[] = "0123456789abcdef";
            unsigned b = static_cast<unsigned char>(c);
            hex += digits[b >> 4];
            hex += digits[b & 15];
            hex += ' ';
        }
        ADD_FAILURE() << r.name << " align " << align << " bytes " << hex << ": got " << got.line
                      << ":" << got.column << ", want " << want.line << ":" << want.column;
    }
}

// Units worth mixing into text: ASCII, the line ends, and what starts, ends or
// breaks a multi-unit character in either family.
const unsigned bytes8[] = {'a', ' ', '<', 0x00, 0x7F, '\n', '\r', 0x80, 0xA9, 0xBF, 0xC0,
                           0xC3, 0xDF, 0xE2, 0xEF, 0xF0, 0xF4, 0xF5, 0xFE, 0xFF, 0x09, 0x8A};
const unsigned units16[] = {'a', ' ', '\n', '\r', 0x0A0D, 0x0D0A, 0x0A00, 0x0D00, 0x00E9,
                            0x00FF, 0x4E2D, 0xD83D, 0xDBFF, 0xDC00, 0xDE00, 0xFFFE, 0xD80A, 0x0AD8};

// Text with unit c in place of unit `at` (in units of the family).
std::string put(Family f, std::string s, std::size_t at, unsigned c) {
    if (isUtf16(f)) {
        std::string unit;
        appendUnit(f, unit, c);
        s.replace(at * 2, 2, unit);
    } else {
        s[at] = static_cast<char>(c);
    }
    return s;
}

// Plain letters with a LF every nine units.
std::string plainText(Family f, std::size_t units) {
    std::string s;
    for (std::size_t i = 0; i < units; ++i) {
        unsigned c = i % 9 == 4 ? '\n' : 'a' + i % 26;
        if (isUtf16(f))
            appendUnit(f, s, c);
        else
            s += static_cast<char>(c);
    }
    return s;
}

// The text with CR LF for every LF.
std::string withCrLf(Family f, const std::string& s) {
    std::string out;
    const std::size_t u = isUtf16(f) ? 2 : 1;
    const std::string feed = put(f, std::string(u, ' '), 0, '\n');
    for (std::size_t i = 0; i < s.size(); i += u) {
        std::string unit = s.substr(i, u);
        if (unit == feed)
            out += put(f, std::string(u, ' '), 0, '\r');
        out += unit;
    }
    return out;
}

// Random text of `bytes` bytes; `special` in 0..100 is the share of units
// taken from the list above instead of plain letters and LFs.
std::string randomText(Family f, std::size_t bytes, int special, std::mt19937& rng) {
    std::string s;
    auto pick = [&]() -> unsigned {
        if (static_cast<int>(rng() % 100) < special) {
            if (isUtf16(f))
                return units16[rng() % std::size(units16)];
            return bytes8[rng() % std::size(bytes8)];
        }
        return rng() % 20 == 0 ? '\n' : 'a' + rng() % 26;
    };
    while (s.size() + (isUtf16(f) ? 2 : 1) <= bytes) {
        unsigned c = pick();
        if (isUtf16(f))
            appendUnit(f, s, c);
        else
            s += static_cast<char>(c);
    }
    if (s.size() < bytes)
        s += static_cast<char>(rng() % 256);  // a lone byte at the end
    return s;
}

// Every length to 80 at every alignment: random texts at several densities,
// then each special unit at every position of plain text, and text cut off
// inside a multi-unit character.
TEST(AdvancePosition, MatchesCharacterCountAtEveryLengthAndAlignment) {
    std::mt19937 rng(12345);
    for (const Record& r : records()) {
        const bool wide = isUtf16(r.family);
        for (std::size_t len = 0; len <= 80; ++len)
            for (std::size_t align = 0; align < 16; ++align) {
                for (int special : {0, 3, 10, 40, 100})
                    expectSame(r, randomText(r.family, len, special, rng), align);
            }
        for (std::size_t units : {1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 66, 79, 80}) {
            const Family f = r.family;
            const std::string plain = plainText(f, units);
            const std::size_t u = wide ? 2 : 1;
            for (std::size_t at = 0; at < units; ++at) {
                const std::size_t next = at + 1 < units ? at + 1 : at;
                for (unsigned c : wide ? std::vector<unsigned>(std::begin(units16), std::end(units16))
                                       : std::vector<unsigned>(std::begin(bytes8), std::end(bytes8)))
                    for (std::size_t align : {0, 1, 5})
                        expectSame(r, put(f, plain, at, c), align);
                // A character start whose next unit is a LF or a CR.
                for (unsigned lead : wide ? std::vector<unsigned>{0xD800}
                                          : std::vector<unsigned>{0xC3, 0xE2, 0xF0})
                    for (unsigned end : {'\n', '\r'})
                        expectSame(r, put(f, put(f, plain, next, end), at, lead), 2);
                // CR LF across every position, and a CR at the end of the
                // range whose LF is not in it.
                expectSame(r, put(f, put(f, plain, next, '\n'), at, '\r'), 7);
                expectSame(r, put(f, plain, at, '\r').substr(0, (at + 1) * u), 4);
            }
            // Cut off inside a character: a lead with fewer bytes than it
            // needs, a high surrogate without its pair, an odd byte after a
            // unit.
            if (wide) {
                expectSame(r, put(f, plain, units - 1, 0xD83D), 0);
                expectSame(r, put(f, plain, units - 1, 0xD83D) + "\x0A", 0);
                expectSame(r, plain + "\x0D", 9);
            } else {
                for (unsigned lead : {0xC3, 0xE2, 0xF0})
                    for (std::size_t back = 1; back <= 3 && back <= units; ++back) {
                        std::string s = put(f, plain, units - back, lead);
                        for (std::size_t k = units - back + 1; k < units; ++k)
                            s = put(f, s, k, 0x80);
                        expectSame(r, s, 11);
                    }
            }
        }
    }
}

// Long texts: runs of plain text longer than any step, a text of LFs only
// (the most LFs a step can count), and special units sprinkled thinly or
// densely, with a partial character at the end.
TEST(AdvancePosition, MatchesCharacterCountOverLongTexts) {
    std::mt19937 rng(777);
    for (const Record& r : records()) {
        const Family f = r.family;
        const std::size_t u = isUtf16(f) ? 2 : 1;
        std::string feeds;
        for (std::size_t i = 0; i < 20000; ++i)
            feeds += u == 2 ? put(f, "  ", 0, '\n') : "\n";
        expectSame(r, feeds, 0);
        expectSame(r, feeds.substr(0, 64 * 63 * u + 16), 3);
        for (std::size_t bytes : {4031, 4032, 4033, 4095, 8064, 8200, 30001})
            for (int special : {0, 1, 5, 30}) {
                std::string s = randomText(f, bytes, special, rng);
                expectSame(r, s, bytes % 16);
                expectSame(r, withCrLf(f, s), 1);
            }
        // Plain text with one special unit far in, on each side of a step.
        const std::string plain = plainText(f, 5000);
        for (std::size_t at : {63, 64, 127, 128, 4031, 4032, 4033, 4999})
            for (unsigned c : {unsigned{'\r'}, isUtf16(f) ? 0xD83Du : 0xC3u})
                expectSame(r, put(f, plain, at, c), 0);
        // CR LF line ends, with every alignment of the pairs to the steps.
        for (std::size_t shift = 0; shift < 64; ++shift)
            expectSame(r, withCrLf(f, plainText(f, 300 + shift)).substr(shift * u), 0);
    }
}

}  // namespace
