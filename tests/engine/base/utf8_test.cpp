// UTF-8 stepping, decoding, encoding and UTF-16 conversion, including text
// cut short inside a character (each case sits in a buffer of exactly its
// size, so the sanitizer build catches any read past the terminating zero).
#include "engine/base/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A heap copy of text with its terminator and nothing behind it.
struct Exact {
    explicit Exact(const std::string& text) : bytes(new char[text.size() + 1])
    {
        std::memcpy(bytes.get(), text.c_str(), text.size() + 1);
    }
    const char* get() const { return bytes.get(); }
    std::unique_ptr<char[]> bytes;
};

const std::string aEAcuteEuro = "a\xC3\xA9\xE2\x82\xAC";  // a, U+00E9, U+20AC

TEST(Utf8, LengthSkipAndIndexOverMixedWidths)
{
    Exact s(aEAcuteEuro);
    EXPECT_EQ(utf8StrLength(s.get()), 3);
    EXPECT_EQ(utf8StrLength(""), 0);
    EXPECT_EQ(utf8StrLength(nullptr), 0);

    EXPECT_EQ(utf8SkipChars(s.get(), 0), s.get());
    EXPECT_EQ(utf8SkipChars(s.get(), 1), s.get() + 1);
    EXPECT_EQ(utf8SkipChars(s.get(), 2), s.get() + 3);
    EXPECT_EQ(utf8SkipChars(s.get(), 3), nullptr);
    EXPECT_EQ(utf8SkipChars(s.get(), 99), nullptr);
    EXPECT_EQ(utf8SkipChars("", 0), nullptr);

    EXPECT_EQ(utf8IndexOfChar(s.get(), "\xE2\x82\xAC tail"), 2);
    EXPECT_EQ(utf8IndexOfChar(s.get(), "a"), 0);
    EXPECT_EQ(utf8IndexOfChar(s.get(), "\xC3\xA8"), -1);  // shares the lead byte only
    EXPECT_EQ(utf8IndexOfChar(s.get(), ""), -1);
    EXPECT_EQ(utf8IndexOfChar("", "a"), -1);
}

TEST(Utf8, DecodeAndEncode)
{
    struct Case {
        const char* bytes;
        int code;
    } cases[] = {
        {"A", 0x41},
        {"\xC3\xA9", 0xE9},
        {"\xE2\x82\xAC", 0x20AC},
        {"\xF0\x9F\x98\x80", 0x1F600},
        {"\xC0\x80", 0},                          // overlong form decodes as it stands
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 0x7FFFFFFF},  // six-byte form
        {"\x80", -1},
        {"\xFE", -1},
        {"\xFF", -1},
        {"", 0},
    };
    for (const Case& c : cases) {
        Exact s(c.bytes);
        EXPECT_EQ(utf8CharCode(s.get()), c.code) << c.bytes;
    }

    struct Enc {
        int code;
        std::string bytes;
    } encodings[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},  // beyond U+10FFFF still written
        {0x200000, ""},
        {-1, ""},
        {-0x7FFFFFFF, ""},
    };
    for (const Enc& e : encodings) {
        char buffer[8];
        std::memset(buffer, 0x55, sizeof buffer);
        int n = utf8FromCharCode(buffer, e.code);
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), e.bytes) << e.code;
        EXPECT_EQ(buffer[n], 0x55) << "wrote past its answer for " << e.code;
        if (n > 0) {
            buffer[n] = 0;
            EXPECT_EQ(utf8CharCode(buffer), e.code);
        }
    }
}

TEST(Utf8, ToUtf16CountsWhatItCannotWrite)
{
    Exact s("a\xF0\x9F\x98\x80");
    std::uint16_t units[8];

    std::fill(std::begin(units), std::end(units), 0x5555);
    EXPECT_EQ(utf8ToUtf16(units, s.get(), 3), 3);
    EXPECT_EQ(units[0], 0x61);
    EXPECT_EQ(units[1], 0xD83D);
    EXPECT_EQ(units[2], 0xDE00);
    EXPECT_EQ(units[3], 0);

    std::fill(std::begin(units), std::end(units), 0x5555);
    EXPECT_EQ(utf8ToUtf16(units, s.get(), 2), 3);  // the pair needs two units, one is left
    EXPECT_EQ(units[0], 0x61);
    EXPECT_EQ(units[1], 0);
    EXPECT_EQ(units[2], 0x5555);

    std::fill(std::begin(units), std::end(units), 0x5555);
    EXPECT_EQ(utf8ToUtf16(units, "", 0), 0);
    EXPECT_EQ(units[0], 0);
    EXPECT_EQ(units[1], 0x5555);

    // Room used up by an unwritten pair stays used: "b" after it is not written either.
    Exact t("\xF0\x9F\x98\x80" "b");
    std::fill(std::begin(units), std::end(units), 0x5555);
    EXPECT_EQ(utf8ToUtf16(units, t.get(), 1), 3);
    EXPECT_EQ(units[0], 0);
}

// Bytes that are not a well-formed character must not become a name
// character by wrapping: anything outside U+0000-U+10FFFF is U+FFFD.
TEST(Utf8, ToUtf16ReplacesWhatIsNotACharacter)
{
    struct Case {
        const char* bytes;
        std::vector<std::uint16_t> units;
    } cases[] = {
        {"\x80z", {0xFFFD, 'z'}},
        {"\xFFz", {0xFFFD, 'z'}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},         // U+10FFFF
        {"\xF4\x90\x80\x80", {0xFFFD}},                 // U+110000
        {"\xF9\x80\x84\xB8\x80", {0xFFFD}},             // five-byte form of a high value
        {"\xFD\xBF\xBF\xBF\xBF\xBF", {0xFFFD}},         // 0x7FFFFFFF
    };
    for (const Case& c : cases) {
        Exact s(c.bytes);
        std::uint16_t units[16];
        int n = utf8ToUtf16(units, s.get(), 15);
        ASSERT_EQ(n, static_cast<int>(c.units.size())) << c.bytes;
        EXPECT_EQ(std::vector<std::uint16_t>(units, units + n), c.units) << c.bytes;
        EXPECT_EQ(units[n], 0);
    }
}

// Text cut short inside a multi-byte sequence: the cut character counts as
// one character of no class and nothing reads past the terminating zero.
TEST(Utf8Hostile, TruncatedSequencesStopAtTheZero)
{
    struct Case {
        std::string bytes;
        int length;          // utf8StrLength
        int firstCode;       // utf8CharCode at the start
    } cases[] = {
        {"\xC3", 1, -1},
        {"\xE2\x82", 1, -1},
        {"\xF0\x9F\x98", 1, -1},
        {"\xFD\xBF\xBF\xBF\xBF", 1, -1},
        {"a\xE2", 2, 'a'},
        {"\x80\x80\x80", 3, -1},  // stray continuation bytes count one each
        {"\xC3\xA9\xE2", 2, 0xE9},
    };
    for (const Case& c : cases) {
        Exact s(c.bytes);
        const int room = static_cast<int>(c.bytes.size());
        EXPECT_EQ(utf8StrLength(s.get()), c.length) << c.bytes;
        EXPECT_EQ(utf8CharCode(s.get()), c.firstCode) << c.bytes;
        EXPECT_EQ(utf8SkipChars(s.get(), c.length), nullptr);
        EXPECT_EQ(utf8SkipChars(s.get(), 100), nullptr);
        if (c.length > 1) {
            EXPECT_NE(utf8SkipChars(s.get(), c.length - 1), nullptr);
        }
        EXPECT_EQ(utf8IndexOfChar(s.get(), "\xEF\xBF\xBD"), -1);
        std::vector<std::uint16_t> units(static_cast<std::size_t>(room) + 1);
        EXPECT_EQ(utf8ToUtf16(units.data(), s.get(), room), c.length);
        // A cut needle is compared only up to its own zero.
        EXPECT_EQ(utf8IndexOfChar("xyz", s.get()), -1);
    }
    Exact cutNeedle("\xE2\x82");
    EXPECT_EQ(utf8IndexOfChar("x\xE2\x82\xAC", cutNeedle.get()), 1);
}

}  // namespace
