// The XML 1.0 character classes: the short classes over every code point
// against their published lists, the long ones at the edges of their ranges,
// and the relations between the classes.
#include "engine/base/charclass.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Compares the character class functions with range lists written out here, so that the tables
// behind the functions are checked against an independent source. inList() looks a code point up
// in such a list. The short classes are compared over the whole 16-bit plane, the long ones at
// chosen edges, and the last test ties the classes together by their relations.
struct Range {
    int first, last;
};

// Both ends belong to the range, so a single code point is written with first equal to last. The
// lists need no order because the scan tries each range.
bool inList(const std::vector<Range>& list, int c)
{
    for (const Range& r : list)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// Digit: fifteen runs of ten, except 0x0BE7-0x0BEF with nine.
const std::vector<Range> digits = {
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0x09E6, 0x09EF},
    {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE7, 0x0BEF}, {0x0C66, 0x0C6F},
    {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29},
};
const std::vector<Range> extenders = {
    {0x00B7, 0x00B7}, {0x02D0, 0x02D1}, {0x0387, 0x0387}, {0x0640, 0x0640},
    {0x0E46, 0x0E46}, {0x0EC6, 0x0EC6}, {0x3005, 0x3005}, {0x3031, 0x3035},
    {0x309D, 0x309E}, {0x30FC, 0x30FE},
};
// There is no function under test for this class alone; it shows through isXMLLetter, which is
// BaseChar or ideographic.
const std::vector<Range> ideographic = {{0x4E00, 0x9FA5}, {0x3007, 0x3007}, {0x3021, 0x3029}};

TEST(CharClass, ShortClassesOverTheWholePlane)
{
    for (int c = 0; c <= 0xFFFF; ++c) {
        // ASSERT ends the test at the first wrong code point, where EXPECT could print thousands
        // of failures.
        ASSERT_EQ(isXMLDigit(c), inList(digits, c) ? 1 : 0) << std::hex << c;
        ASSERT_EQ(isXMLExtender(c), inList(extenders, c) ? 1 : 0) << std::hex << c;
        if (inList(ideographic, c)) {
            // An ideographic character is a letter without being a BaseChar, so both answers are
            // checked.
            ASSERT_EQ(isXMLLetter(c), 1) << std::hex << c;
            ASSERT_EQ(isXMLBaseChar(c), 0) << std::hex << c;
        }
    }
}

// Edges of BaseChar and CombiningChar ranges, read off the recommendation.
TEST(CharClass, LongClassesAtRangeEdges)
{
    struct Case {
        int c;
        // Expected answers. Two zeros do not mean that the character is barred from names: 0x0387
        // and 0x0E46 are extenders. Most entries come as neighbours on the two sides of an edge,
        // such as 0x005A and 0x005B.
        int base, combining;
    } cases[] = {
        {0x0040, 0, 0}, {0x0041, 1, 0}, {0x005A, 1, 0}, {0x005B, 0, 0}, {0x0060, 0, 0}, {0x007A, 1, 0},
        {0x00AA, 0, 0}, {0x00B5, 0, 0}, {0x00BA, 0, 0},  // letters elsewhere, not in XML 1.0
        {0x00BF, 0, 0}, {0x00C0, 1, 0}, {0x00D6, 1, 0}, {0x00D7, 0, 0}, {0x00D8, 1, 0}, {0x00F6, 1, 0},
        {0x00F7, 0, 0}, {0x00F8, 1, 0}, {0x0131, 1, 0}, {0x0132, 0, 0}, {0x0133, 0, 0}, {0x0134, 1, 0},
        {0x013F, 0, 0}, {0x0140, 0, 0}, {0x0149, 0, 0}, {0x017F, 0, 0}, {0x01C4, 0, 0}, {0x01CC, 0, 0},
        {0x01CD, 1, 0}, {0x02A8, 1, 0}, {0x02A9, 0, 0}, {0x02BB, 1, 0}, {0x02C1, 1, 0}, {0x02C2, 0, 0},
        {0x02FF, 0, 0}, {0x0300, 0, 1}, {0x0345, 0, 1}, {0x0346, 0, 0}, {0x035F, 0, 0}, {0x0360, 0, 1},
        {0x0361, 0, 1}, {0x0362, 0, 0}, {0x0386, 1, 0}, {0x0387, 0, 0}, {0x0483, 0, 1}, {0x0486, 0, 1},
        {0x05BF, 0, 1}, {0x05C0, 0, 0}, {0x0670, 0, 1}, {0x06D5, 1, 0}, {0x06DD, 0, 1}, {0x0E30, 1, 0},
        {0x0E31, 0, 1}, {0x0E46, 0, 0}, {0x1100, 1, 0}, {0x1101, 0, 0}, {0x20D0, 0, 1}, {0x20DC, 0, 1},
        {0x20DD, 0, 0}, {0x20E1, 0, 1}, {0x2126, 1, 0}, {0x302A, 0, 1}, {0x302F, 0, 1}, {0x3030, 0, 0},
        {0x3041, 1, 0}, {0x3094, 1, 0}, {0x3095, 0, 0}, {0x3099, 0, 1}, {0x309A, 0, 1}, {0x312C, 1, 0},
        {0x312D, 0, 0}, {0xABFF, 0, 0}, {0xAC00, 1, 0}, {0xD7A3, 1, 0}, {0xD7A4, 0, 0}, {0xFFFF, 0, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(isXMLBaseChar(k.c), k.base) << std::hex << k.c;
        EXPECT_EQ(isXMLCombiningChar(k.c), k.combining) << std::hex << k.c;
    }
}

TEST(CharClass, NameCharIsTheUnionAndOutOfPlaneIsNothing)
{
    for (int c = 0; c <= 0xFFFF; ++c) {
        // The bitwise union works because the functions answer exactly 0 or 1. The four
        // punctuation marks belong to none of the classes and are added by hand.
        const int union_ = isXMLLetter(c) | isXMLDigit(c) | isXMLCombiningChar(c) | isXMLExtender(c) | (c == '.') |
                           (c == '-') | (c == '_') | (c == ':');
        ASSERT_EQ(isXMLNameChar(c), union_) << std::hex << c;
        ASSERT_EQ(isXMLLetter(c), isXMLBaseChar(c) | (inList(ideographic, c) ? 1 : 0)) << std::hex << c;
        // The four classes of a name character never overlap.
        ASSERT_LE(isXMLLetter(c) + isXMLDigit(c) + isXMLCombiningChar(c) + isXMLExtender(c), 1) << std::hex << c;
    }
    // The middle dot is an extender, which is enough to make it a name character.
    EXPECT_EQ(isXMLNameChar(0x00B7), 1);
    EXPECT_EQ(isXMLLetter(0x00AA), 0);
    // Values above the plane and negative ones must give 0 and not be cut down to 16 bits or used
    // as a table index. As each answer is 0 or 1, a sum of 0 means that all six are 0.
    for (int c : {0x10000, 0x1F600, 0x10FFFF, 0x7FFFFFFF, -1, -0x7FFFFFFF}) {
        EXPECT_EQ(isXMLBaseChar(c) + isXMLCombiningChar(c) + isXMLDigit(c) + isXMLExtender(c) + isXMLLetter(c) +
                      isXMLNameChar(c),
                  0)
            << c;
    }
}

}  // namespace
