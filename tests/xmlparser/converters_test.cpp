// The toUtf8 converters of the built-in records, the UTF-8 encoder and the
// character-number check.
#include <gtest/gtest.h>

#include "tests/xmlparser/tokfamilies.h"

namespace {

using namespace toktest;
using R = XML_ConvertResult;

// Reads the table without namespace processing; the enum value is the index into it.
const XML_Encoding* record(XML_EncodingIndex i) { return XML_EncodingTable[static_cast<int>(i)]; }

struct Converted {
    R result;
    std::size_t consumed;
    std::string out;
};

// Runs one call of a record's converter. The converter moves from and to forward itself, so the
// distance from the start of the input is the number of bytes consumed, and the bytes between the
// start of the buffer and to are the output.
Converted convert(const XML_Encoding* enc, const std::string& in, std::size_t room) {
    // One byte more than room, so that the buffer has storage even for a room of 0. The converter
    // is told of room bytes only.
    std::vector<char> outBuf(room + 1);
    const char* from = in.data();
    char* to = outBuf.data();
    R r = enc->toUtf8(enc, &from, in.data() + in.size(), &to, outBuf.data() + room);
    return {r, static_cast<std::size_t>(from - in.data()), std::string(outBuf.data(), to)};
}

// Pins which result is given when input or room runs out, and that both pointers stop at a
// character boundary. With "A" and a three-byte character in a room of 3, the "A" leaves 2 bytes,
// so the call stops with 1 byte consumed and outputExhausted.
TEST(ToUtf8, ResultsAtTheEdges) {
    using I = XML_EncodingIndex;
    // Inputs with zero bytes carry an explicit length, or they would end at the first zero. An odd
    // last byte in UTF-16 still gives completed and is merely left unconsumed, whereas a high
    // surrogate at the end gives inputIncomplete. The pair D83D DE00 is U+1F600 and needs 4 bytes
    // of room; a lone low surrogate is written as three bytes.
    const struct {
        const char* what;
        I index;
        std::string in;
        std::size_t room;
        R result;
        std::size_t consumed;
        std::string out;
    } cases[] = {
        {"UTF-8 room ends after a character", I::utf8, "\xE2\x82\xAC" "A", 3, R::outputExhausted, 3, "\xE2\x82\xAC"},
        {"UTF-8 room ends inside a character", I::utf8, "A\xE2\x82\xAC", 3, R::outputExhausted, 1, "A"},
        {"UTF-8 input ends inside a character", I::utf8, "A\xE2\x82", 10, R::inputIncomplete, 1, "A"},
        {"UTF-8 whole input", I::utf8, "a\xF0\x9F\x98\x80", 10, R::completed, 5, "a\xF0\x9F\x98\x80"},
        {"Latin-1 no room for two bytes", I::iso8859_1, "\xE9", 1, R::outputExhausted, 0, ""},
        {"Latin-1 two bytes", I::iso8859_1, "\xE9", 2, R::completed, 1, "\xC3\xA9"},
        {"Latin-1 mixed", I::iso8859_1, "a\xFF" "b", 10, R::completed, 3, "a\xC3\xBF" "b"},
        {"US-ASCII room full", I::usAscii, "abc", 2, R::outputExhausted, 2, "ab"},
        {"US-ASCII all", I::usAscii, "abc", 3, R::completed, 3, "abc"},
        {"UTF-16LE odd byte left", I::utf16le, std::string("<\0A", 3), 10, R::completed, 2, "<"},
        {"UTF-16BE pair", I::utf16be, std::string("\xD8\x3D\xDE\x00", 4), 10, R::completed, 4, "\xF0\x9F\x98\x80"},
        {"UTF-16BE high surrogate last", I::utf16be, std::string("\0a\xD8\x3D", 4), 10, R::inputIncomplete, 2, "a"},
        {"UTF-16BE pair without room", I::utf16be, std::string("\xD8\x3D\xDE\x00", 4), 3, R::outputExhausted, 0, ""},
        {"UTF-16LE lone low surrogate", I::utf16le, std::string("\0\xDC", 2), 10, R::completed, 2, "\xED\xB0\x80"},
        {"UTF-16LE two-byte forms", I::utf16le, std::string("\xE9\0\xFF\x07", 4), 10, R::completed, 4, "\xC3\xA9\xDF\xBF"},
        {"UTF-16LE three bytes, room for two", I::utf16le, "\xAC\x20", 2, R::outputExhausted, 0, ""},
        {"UTF-16BE U+FFFD", I::utf16be, "\xFF\xFD", 3, R::completed, 2, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Converted got = convert(record(c.index), c.in, c.room);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.consumed, c.consumed);
        EXPECT_EQ(got.out, c.out);
    }
}

// Converting in steps of every output size gives the whole text, and no
// step ever writes part of a character.
TEST(ToUtf8, NeverSplitsACharacter) {
    // Characters of 1, 2, 3, 4, 1 and 3 bytes, 14 in all, so that small rooms end at many
    // different places inside them.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xE4\xB8\xAD";
    for (Family f : {utf8, latin1, utf16le, utf16be}) {
        using I = XML_EncodingIndex;
        const XML_Encoding* enc = record(f == utf8 ? I::utf8 : f == latin1 ? I::iso8859_1 : f == utf16le ? I::utf16le : I::utf16be);
        // Latin-1 cannot hold the longer characters and gets a text of its own; the other families
        // can write all of the text, so the optional may be dereferenced.
        std::string in = f == latin1 ? std::string("a\xE9\xFFz") : *encodeFor(f, text);
        std::string expected = f == latin1 ? std::string("a\xC3\xA9\xC3\xBFz") : text;
        for (std::size_t room = 1; room <= 6; ++room) {
            SCOPED_TRACE(std::to_string(f) + " room " + std::to_string(room));
            std::string out;
            std::size_t at = 0;
            for (int steps = 0; at < in.size() && steps < 100; ++steps) {
                Converted got = convert(enc, in.substr(at), room);
                // A piece cut inside a character would not decode as UTF-8 by itself, so each
                // step's output is checked before it is joined to the rest.
                ASSERT_TRUE(decodeUtf8(got.out).has_value()) << "split character";
                // The longest UTF-8 form has 4 bytes, so from that room on each call has to make
                // progress.
                if (room >= 4) {
                    ASSERT_GT(got.consumed, 0u);
                }
                if (got.consumed == 0)
                    break;  // a character needs more room than given
                out += got.out;
                at += got.consumed;
            }
            // With less room the loop stops at the first character that does not fit, and the
            // output is only a beginning of the text. In UTF-8 with a room of 2, "a" and the
            // two-byte character come through and the three-byte one ends the loop.
            if (room >= 4)
                EXPECT_EQ(out, expected);
            else
                EXPECT_EQ(expected.compare(0, out.size(), out), 0);
        }
    }
}

// The values sit on both sides of each change of length, such as 0x7FF with two bytes and 0x800
// with three. Zero is a valid input that gives one zero byte, while -1 and 0x110000 give a length
// of 0.
TEST(EncodeUtf8, LengthsAndLimits) {
    const struct {
        int c;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},           {0x7F, "\x7F"},        {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0x110000, ""}, {-1, ""}, {0, std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        // The filler shows whether a refused value left the first byte of the buffer alone. Four
        // bytes hold the longest form.
        char buf[4] = {'#', '#', '#', '#'};
        int n = XML_EncodeUtf8(c.c, buf);
        EXPECT_EQ(std::string(buf, n), c.bytes) << c.c;
        if (n == 0) {
            EXPECT_EQ(buf[0], '#');
        }
    }
}

// The function returns the number itself when XML allows the character and -1 when it does not.
// The two lists meet at the edges: 0xD7FF and 0xE000 pass, while the surrogates from 0xD800 to
// 0xDFFF are refused; 0xFFFD passes and 0xFFFE does not.
TEST(CheckCharacterNumber, ForbiddenValues) {
    for (int v : {0x00, 0x08, 0x0B, 0x0C, 0x0E, 0x1F, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFE, 0xFFFF})
        EXPECT_EQ(checkCharacterNumber(v), -1) << v;
    for (int v : {0x09, 0x0A, 0x0D, 0x20, 0x7F, 0x80, 0xD7FF, 0xE000, 0xFFFD, 0x10000, 0x10FFFF})
        EXPECT_EQ(checkCharacterNumber(v), v) << v;
}

}  // namespace
