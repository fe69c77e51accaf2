// Name tables of the tokenizer: two page maps (name-start and name
// characters) from the high byte of a code point below U+10000 to a page of a
// shared bitmap, one bit per low byte. Built at compile time from the range
// table in charranges.h.
#pragma once

#include <cstdint>

#include "xmlparser/charranges.h"

inline constexpr int XML_NamingPageCount = 40;

struct XML_NameTables {
    unsigned char nameStartPages[256];
    unsigned char namePages[256];
    std::uint32_t bitmap[XML_NamingPageCount * 8];  // page * 8 + low / 32, bit low % 32
};

namespace xml_nametables_detail {

struct BitSet {
    std::uint32_t words[0x10000 / 32];
};

template <std::size_t N>
constexpr void addRanges(BitSet& set, const XML_CharRange (&ranges)[N]) {
    for (const XML_CharRange& r : ranges) {
        for (std::uint32_t c = r.first; c <= r.last;) {
            std::uint32_t word = c >> 5;
            std::uint32_t lastInWord = (word << 5) + 31;
            std::uint32_t upto = r.last < lastInWord ? r.last : lastInWord;
            std::uint32_t lowBit = c & 31, highBit = upto & 31;
            std::uint32_t mask = (highBit == 31 ? 0xFFFFFFFFu : ((1u << (highBit + 1)) - 1)) &
                                 ~((1u << lowBit) - 1);
            set.words[word] |= mask;
            c = upto + 1;
        }
    }
}

constexpr void addChar(BitSet& set, std::uint32_t c) { set.words[c >> 5] |= 1u << (c & 31); }

// Finds or appends the page of set for high byte hi; answers its number.
constexpr unsigned char pageOf(XML_NameTables& t, int& used, const BitSet& set, int hi) {
    const std::uint32_t* page = set.words + hi * 8;
    for (int p = 0; p < used; ++p) {
        bool same = true;
        for (int w = 0; w < 8 && same; ++w)
            same = t.bitmap[p * 8 + w] == page[w];
        if (same)
            return static_cast<unsigned char>(p);
    }
    for (int w = 0; w < 8; ++w)
        t.bitmap[used * 8 + w] = page[w];
    return static_cast<unsigned char>(used++);
}

struct Built {
    XML_NameTables tables;
    int pagesUsed;
};

constexpr Built build() {
    BitSet start{}, name{};
    addRanges(start, XML_BaseCharRanges);
    addRanges(start, XML_IdeographicRanges);
    addChar(start, '_');
    addChar(start, ':');
    name = start;
    addRanges(name, XML_DigitRanges);
    addRanges(name, XML_CombiningCharRanges);
    addRanges(name, XML_ExtenderRanges);
    addChar(name, '.');
    addChar(name, '-');
    Built b{};
    b.pagesUsed = 0;
    // Page 0 is empty and page 1 full, so that unused high bytes share them.
    for (int w = 0; w < 8; ++w)
        b.tables.bitmap[8 + w] = 0xFFFFFFFFu;
    b.pagesUsed = 2;
    for (int hi = 0; hi < 256; ++hi) {
        b.tables.nameStartPages[hi] = pageOf(b.tables, b.pagesUsed, start, hi);
        b.tables.namePages[hi] = pageOf(b.tables, b.pagesUsed, name, hi);
    }
    return b;
}

inline constexpr Built built = build();
static_assert(built.pagesUsed <= XML_NamingPageCount, "name bitmap has too few pages");

}  // namespace xml_nametables_detail

inline constexpr XML_NameTables XML_Names = xml_nametables_detail::built.tables;

// Whether the code point hi * 256 + lo is a name-start (pages =
// nameStartPages) or name character (pages = namePages).
constexpr bool XML_InNameTable(const unsigned char* pages, unsigned hi, unsigned lo) {
    return (XML_Names.bitmap[(pages[hi] << 3) + (lo >> 5)] >> (lo & 31)) & 1u;
}
constexpr bool XML_IsNameStartCode(unsigned code) {
    return XML_InNameTable(XML_Names.nameStartPages, (code >> 8) & 0xFF, code & 0xFF);
}
constexpr bool XML_IsNameCode(unsigned code) {
    return XML_InNameTable(XML_Names.namePages, (code >> 8) & 0xFF, code & 0xFF);
}
