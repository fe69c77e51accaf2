// Character class tests over the parser's range table (the one copy of the
// classes), by binary search, with an ASCII shortcut for the common case.
#include "engine/base/charclass.h"

#include "xmlparser/charranges.h"

int isXMLBaseChar(int c) { return XML_CharInRanges(XML_BaseCharRanges, c) ? 1 : 0; }

int isXMLCombiningChar(int c) { return XML_CharInRanges(XML_CombiningCharRanges, c) ? 1 : 0; }

int isXMLDigit(int c)
{
    if (c < 0x80)
        return c >= '0' && c <= '9';
    return XML_CharInRanges(XML_DigitRanges, c) ? 1 : 0;
}

int isXMLExtender(int c) { return XML_CharInRanges(XML_ExtenderRanges, c) ? 1 : 0; }

int isXMLLetter(int c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return (XML_CharInRanges(XML_BaseCharRanges, c) || XML_CharInRanges(XML_IdeographicRanges, c)) ? 1 : 0;
}

int isXMLNameChar(int c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_' || c == ':';
    return (isXMLLetter(c) || XML_CharInRanges(XML_DigitRanges, c) || XML_CharInRanges(XML_CombiningCharRanges, c) ||
            XML_CharInRanges(XML_ExtenderRanges, c))
               ? 1
               : 0;
}
