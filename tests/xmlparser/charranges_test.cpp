// Checks the XML 1.0 character-class range table: shape of every array and
// the code points that mark the edges of the classes.
#include "xmlparser/charranges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <span>

namespace {

// Each row names a range array and views it through a span, which copies nothing, so arrays of
// different lengths fit one list. The name serves only to tell the tables apart in a failure
// message.
struct Table {
    const char* name;
    std::span<const XML_CharRange> ranges;
};

const Table tables[] = {
    {"BaseChar", XML_BaseCharRanges},
    {"Ideographic", XML_IdeographicRanges},
    {"CombiningChar", XML_CombiningCharRanges},
    {"Digit", XML_DigitRanges},
    {"Extender", XML_ExtenderRanges},
};

// Ranges are inclusive at both ends, so a range of one code point has first equal to last, and two
// ranges may touch but not share a code point.
TEST(CharRanges, EveryTableIsSortedAndWithoutOverlap) {
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        // Without this an empty array would pass, because the loop below would check nothing.
        ASSERT_FALSE(t.ranges.empty());
        for (std::size_t i = 0; i < t.ranges.size(); ++i) {
            EXPECT_LE(t.ranges[i].first, t.ranges[i].last) << i;
            if (i > 0) {
                // The comparison is strict: equal values would put one code point in two ranges.
                // The guard on i keeps the index i - 1 from wrapping below zero at the first
                // range.
                EXPECT_LT(t.ranges[i - 1].last, t.ranges[i].first) << i;
            }
        }
    }
}

// Adds up the five membership results for each 16-bit code point. A sum of 0 is fine, as for
// 0x0040; a sum of 2 means that two classes claim the same character. ASSERT ends the sweep at the
// first clash instead of printing one message per code point.
TEST(CharRanges, ClassesAreDisjoint) {
    for (std::int32_t c = 0; c <= 0xFFFF; ++c) {
        int n = XML_CharInRanges(XML_BaseCharRanges, c) + XML_CharInRanges(XML_IdeographicRanges, c) +
                XML_CharInRanges(XML_CombiningCharRanges, c) + XML_CharInRanges(XML_DigitRanges, c) +
                XML_CharInRanges(XML_ExtenderRanges, c);
        ASSERT_LE(n, 1) << std::hex << c;
    }
}

// A count catches a range that was dropped, split or merged, which the order and overlap checks
// would let through.
TEST(CharRanges, ProductionSizes) {
    // The number of alternatives in each production of the recommendation.
    EXPECT_EQ(std::size(XML_BaseCharRanges), 202u);
    EXPECT_EQ(std::size(XML_IdeographicRanges), 3u);
    EXPECT_EQ(std::size(XML_CombiningCharRanges), 95u);
    EXPECT_EQ(std::size(XML_DigitRanges), 15u);
    EXPECT_EQ(std::size(XML_ExtenderRanges), 11u);
}

enum Class { None, Base, Ideo, Comb, Dig, Ext };

// The first matching class wins. The order of the lookups does not matter as long as
// ClassesAreDisjoint holds; if two classes overlapped, the earlier one here would hide the later.
Class classOf(std::int32_t c) {
    if (XML_CharInRanges(XML_BaseCharRanges, c)) return Base;
    if (XML_CharInRanges(XML_IdeographicRanges, c)) return Ideo;
    if (XML_CharInRanges(XML_CombiningCharRanges, c)) return Comb;
    if (XML_CharInRanges(XML_DigitRanges, c)) return Dig;
    if (XML_CharInRanges(XML_ExtenderRanges, c)) return Ext;
    return None;
}

TEST(CharRanges, SpotValues) {
    struct Case {
        std::int32_t c;
        Class expected;
    };
    // Neighbouring values pin the edges: 0x005A is Base and 0x005B None, so that range ends at
    // 0x5A; 0x0BE6 is None and 0x0BE7 Dig, so that digit range starts at 0x0BE7. The values -1 and
    // 0x10000 lie outside the 16-bit sweep above and must belong to no class.
    const Case cases[] = {
        {-1, None},      {0x0040, None},  {0x0041, Base},  {0x005A, Base},  {0x005B, None},
        {0x0061, Base},  {0x007A, Base},  {0x00AA, None},  {0x00B5, None},  {0x00BA, None},
        {0x00B7, Ext},   {0x00C0, Base},  {0x00D7, None},  {0x00F7, None},  {0x00FF, Base},
        {0x0131, Base},  {0x0132, None},  {0x0133, None},  {0x013F, None},  {0x0140, None},
        {0x0149, None},  {0x017F, None},  {0x01C4, None},  {0x01CC, None},  {0x01F0, Base},
        {0x01F1, None},  {0x0217, Base},  {0x0218, None},  {0x02A8, Base},  {0x02BB, Base},
        {0x02C1, Base},  {0x02D0, Ext},   {0x02D1, Ext},   {0x0300, Comb},  {0x0345, Comb},
        {0x0346, None},  {0x0386, Base},  {0x0387, Ext},   {0x0388, Base},  {0x038B, None},
        {0x05BE, None},  {0x05BF, Comb},  {0x0640, Ext},   {0x0660, Dig},   {0x0669, Dig},
        {0x066A, None},  {0x06DD, Comb},  {0x06E0, Comb},  {0x06E5, Base},  {0x06E9, None},
        {0x093D, Base},  {0x094D, Comb},  {0x09BF, Comb},  {0x0BE6, None},  {0x0BE7, Dig},
        {0x0BEF, Dig},   {0x0E2F, None},  {0x0E30, Base},  {0x0E31, Comb},  {0x0E46, Ext},
        {0x0E4F, None},  {0x0E50, Dig},   {0x0EC6, Ext},   {0x0F20, Dig},   {0x0F29, Dig},
        {0x0F2A, None},  {0x0F3F, Comb},  {0x0FB9, Comb},  {0x0FBA, None},  {0x1100, Base},
        {0x1101, None},  {0x11F9, Base},  {0x1E9B, Base},  {0x1E9C, None},  {0x20E1, Comb},
        {0x2126, Base},  {0x2180, Base},  {0x2183, None},  {0x3005, Ext},   {0x3006, None},
        {0x3007, Ideo},  {0x3021, Ideo},  {0x3029, Ideo},  {0x302A, Comb},  {0x3031, Ext},
        {0x3035, Ext},   {0x3041, Base},  {0x3094, Base},  {0x3095, None},  {0x3099, Comb},
        {0x309A, Comb},  {0x309D, Ext},   {0x309E, Ext},   {0x30FA, Base},  {0x30FB, None},
        {0x30FC, Ext},   {0x30FE, Ext},   {0x312C, Base},  {0x312D, None},  {0x4DFF, None},
        {0x4E00, Ideo},  {0x9FA5, Ideo},  {0x9FA6, None},  {0xABFF, None},  {0xAC00, Base},
        {0xD7A3, Base},  {0xD7A4, None},  {0xFFFF, None},  {0x10000, None},
    };
    for (const Case& k : cases)
        EXPECT_EQ(classOf(k.c), k.expected) << std::hex << k.c;
}

// The table serves constant expressions, so others can build lookup tables at compile time.
static_assert(XML_CharInRanges(XML_BaseCharRanges, 0xAC00));
// A wrong answer in these lines stops the build, before any test can run.
static_assert(!XML_CharInRanges(XML_BaseCharRanges, 0x00AA));
static_assert(XML_CharInRanges(XML_DigitRanges, 0x0BEF) && !XML_CharInRanges(XML_DigitRanges, 0x0BE6));

}  // namespace
