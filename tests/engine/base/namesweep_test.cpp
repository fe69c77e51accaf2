// Every code point up to U+FFFF through the parser's name tests (its byte
// classes and name tables, on the UTF-8 and the UTF-16 and 8-bit roads) and
// through the engine's character classes: the two agree everywhere except
// U+00AA, U+00B5 and U+00BA, which the 8-bit byte classes take as letters.
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/charclass.h"
#include "engine/base/utf8.h"
#include "xmlparser/encodings.h"
#include "xmlparser/nametables.h"
#include "xmlparser/xmltok.h"

namespace {

struct NameAnswer {
    bool start;
    bool name;
    bool operator==(const NameAnswer&) const = default;
};

NameAnswer fromByteClass(XML_ByteClass cls)
{
    const bool start = cls == XML_ByteClass::nameStart || cls == XML_ByteClass::hexLetter;
    const bool name =
        start || cls == XML_ByteClass::digit || cls == XML_ByteClass::nameChar || cls == XML_ByteClass::minus;
    return {start, name};
}

const XML_Encoding* record(XML_EncodingIndex index) { return XML_EncodingTable[static_cast<int>(index)]; }

NameAnswer engine(int c) { return {isXMLLetter(c) || c == '_' || c == ':', isXMLNameChar(c) != 0}; }

// UTF-16 units: the byte classes for a high byte of 0, the name tables otherwise.
NameAnswer utf16Road(int c)
{
    const unsigned hi = static_cast<unsigned>(c) >> 8, lo = static_cast<unsigned>(c) & 0xFF;
    if (hi == 0)
        return fromByteClass(record(XML_EncodingIndex::utf16le)->byteClass[lo]);
    return {XML_InNameTable(XML_Names.nameStartPages, hi, lo), XML_InNameTable(XML_Names.namePages, hi, lo)};
}

NameAnswer utf8Road(int c)
{
    const XML_Encoding* utf8 = record(XML_EncodingIndex::utf8);
    if (c < 0x80)
        return fromByteClass(utf8->byteClass[c]);
    char bytes[5] = {};
    const int n = utf8FromCharCode(bytes, c);
    if (n == 2)
        return {utf8->isNameStartChar2(utf8, bytes) != 0, utf8->isNameChar2(utf8, bytes) != 0};
    return {utf8->isNameStartChar3(utf8, bytes) != 0, utf8->isNameChar3(utf8, bytes) != 0};
}

TEST(NameSweep, ParserAndEngineDifferOnlyInTheThreeLatin1Letters)
{
    std::vector<int> utf16Differences, utf8Differences;
    for (int c = 0; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;  // surrogates are no characters on either side
        if (!(utf16Road(c) == engine(c)))
            utf16Differences.push_back(c);
        if (!(utf8Road(c) == engine(c)))
            utf8Differences.push_back(c);
        if (c < 0x100) {
            EXPECT_EQ(record(XML_EncodingIndex::iso8859_1)->byteClass[c],
                      record(XML_EncodingIndex::utf16le)->byteClass[c])
                << std::hex << c;
        }
    }
    EXPECT_EQ(utf16Differences, (std::vector<int>{0xAA, 0xB5, 0xBA}));
    EXPECT_TRUE(utf8Differences.empty()) << utf8Differences.size() << " code points, first " << std::hex
                                         << (utf8Differences.empty() ? 0 : utf8Differences[0]);
    for (int c : {0xAA, 0xB5, 0xBA}) {
        EXPECT_EQ(utf16Road(c), (NameAnswer{true, true})) << std::hex << c;
        EXPECT_EQ(engine(c), (NameAnswer{false, false})) << std::hex << c;
    }
}

}  // namespace
