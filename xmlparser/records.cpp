// The built-in encoding records (UTF-8, internal UTF-8, ISO-8859-1,
// US-ASCII, UTF-16LE, UTF-16BE, each with and without namespace processing):
// their byte-class tables and the scanner instantiations they point at.
#include "xmlparser/encodings.h"

#include "xmlparser/converters.h"
#include "xmlparser/prologscan.h"

namespace xml_tok {
namespace {

// Builds the encoding records as compile-time constants in two steps. makeTable gives each of the
// 256 byte values a class, and makeRecord copies that table into a record beside the PrologScan
// functions of one encoding family. Records holds the results for one namespace setting, and the
// arrays and accessors at the end hand out pointers to them. The data is constant and static, so
// callers need no set-up and have nothing to release.
struct ClassTable {
    C c[256];
};

enum class High { utf8, latin1, ascii };

// Order matters here: broad ranges are filled first and single bytes then overwrite them. Tab, for
// instance, is first nonXml and then space.
constexpr ClassTable makeTable(bool ns, High high, bool crIsSpace) {
    ClassTable t{};
    for (int b = 0; b < 0x20; ++b)
        t.c[b] = C::nonXml;
    t.c[0x09] = C::space;
    t.c[0x0A] = C::lineFeed;
    // As space, a CR is ordinary text to contentTok and an attributeValueSpace to
    // attributeValueTok; as carriageReturn it is joined with a following LF into one dataNewline.
    t.c[0x0D] = crIsSpace ? C::space : C::carriageReturn;
    for (int b = 0x20; b < 0x80; ++b)
        t.c[b] = C::other;
    const struct {
        char ch;
        C cls;
    } singles[] = {
        {' ', C::space},        {'!', C::exclamation},  {'"', C::quote},       {'#', C::numberSign},
        {'%', C::percent},      {'&', C::ampersand},    {'\'', C::apostrophe}, {'(', C::leftParen},
        {')', C::rightParen},   {'*', C::asterisk},     {'+', C::plus},        {',', C::comma},
        {'-', C::minus},        {'.', C::nameChar},     {'/', C::solidus},     {';', C::semicolon},
        {'<', C::lessThan},     {'=', C::equals},       {'>', C::greaterThan}, {'?', C::question},
        {'[', C::leftBracket},  {']', C::rightBracket}, {'_', C::nameStart},   {'|', C::verticalBar},
    };
    for (const auto& s : singles)
        t.c[static_cast<unsigned char>(s.ch)] = s.cls;
    // As nameStart, a colon may stand anywhere in a name, so a:b:c is one name. As colon,
    // scanQName takes one at most and stops with invalid at the second.
    t.c[static_cast<unsigned char>(':')] = ns ? C::colon : C::nameStart;
    for (int b = '0'; b <= '9'; ++b)
        t.c[b] = C::digit;
    // A to F start names just as G does, but their own class lets scanCharRef accept them as
    // hexadecimal digits by class alone.
    for (int b = 'A'; b <= 'Z'; ++b)
        t.c[b] = b <= 'F' ? C::hexLetter : C::nameStart;
    for (int b = 'a'; b <= 'z'; ++b)
        t.c[b] = b <= 'f' ? C::hexLetter : C::nameStart;
    for (int b = 0x80; b < 0x100; ++b) {
        switch (high) {
        case High::utf8:
            // The lead class fixes the sequence length: 0xC3 is lead2, 0xE2 lead3, 0xF0 lead4.
            // Leads end at 0xF4 because U+10FFFF is F4 8F BF BF. 0xC0 and 0xC1 also get lead2, so
            // this table alone does not reject them.
            t.c[b] = b < 0xC0   ? C::trail
                     : b < 0xE0 ? C::lead2
                     : b < 0xF0 ? C::lead3
                     : b < 0xF5 ? C::lead4
                     : b < 0xFE ? C::nonXml
                                : C::malformed;
            break;
        case High::latin1:
            // 0xD7 and 0xF7 are the multiplication and division signs, not letters. 0xB7 may
            // continue a name but not start one.
            t.c[b] = (b == 0xAA || b == 0xB5 || b == 0xBA || (b >= 0xC0 && b != 0xD7 && b != 0xF7))
                         ? C::nameStart
                     : b == 0xB7 ? C::nameChar
                                 : C::other;
            break;
        case High::ascii:
            t.c[b] = C::nonXml;
            break;
        }
    }
    return t;
}

// The nine checks of the UTF-8 records.
int isNameChar2(const XML_Encoding*, const char* p) { return utf8InTable2(XML_Names.namePages, p); }
int isNameChar3(const XML_Encoding*, const char* p) { return utf8InTable3(XML_Names.namePages, p); }
int isNameStartChar2(const XML_Encoding*, const char* p) {
    return utf8InTable2(XML_Names.nameStartPages, p);
}
int isNameStartChar3(const XML_Encoding*, const char* p) {
    return utf8InTable3(XML_Names.nameStartPages, p);
}
// No four-byte character counts as a name character; makeRecord uses this same function for the
// name-start check.
int isNameChar4(const XML_Encoding*, const char*) { return 0; }
int isInvalidSequence2(const XML_Encoding*, const char* p) { return utf8InvalidSequence2(p); }
int isInvalidSequence3(const XML_Encoding*, const char* p) { return utf8InvalidSequence3(p); }
int isInvalidSequence4(const XML_Encoding*, const char* p) { return utf8InvalidSequence4(p); }

template <class F>
constexpr XML_Encoding makeRecord(const ClassTable& table, XML_ToUtf8 toUtf8, bool utf8Native,
                                  bool utf8Checks) {
    using P = PrologScan<F>;
    XML_Encoding e{};
    e.tokenizeProlog = P::prologTok;
    e.tokenizeContent = P::contentTok;
    e.tokenizeCdataSection = P::cdataTok;
    e.tokenizeIgnoreSection = P::ignoreSectionTok;
    e.tokenizeAttributeValue = P::attributeValueTok;
    e.tokenizeEntityValue = P::entityValueTok;
    e.equalsAsciiWord = P::equalsAsciiWord;
    e.measureName = P::measureName;
    e.skipWhitespace = P::skipWhitespace;
    e.collectAttributes = P::collectAttributes;
    e.decodeCharReference = P::decodeCharReference;
    e.builtinEntityChar = P::builtinEntityChar;
    e.advancePosition = P::advancePosition;
    e.checkPublicId = P::checkPublicId;
    e.toUtf8 = toUtf8;
    e.minUnitBytes = F::unit;
    // True for US-ASCII too, since each ASCII byte is its own UTF-8 form, while ISO-8859-1 0xE9
    // becomes two bytes.
    e.utf8Native = utf8Native ? 1 : 0;
    for (int b = 0; b < 256; ++b)
        e.byteClass[b] = table.c[b];
    // Without the checks these pointers stay null from the value-initialization above. The
    // one-byte records can do so because their tables hold no lead class.
    if (utf8Checks) {
        e.isNameChar2 = isNameChar2;
        e.isNameChar3 = isNameChar3;
        e.isNameChar4 = isNameChar4;
        e.isNameStartChar2 = isNameStartChar2;
        e.isNameStartChar3 = isNameStartChar3;
        e.isNameStartChar4 = isNameChar4;
        e.isInvalidSequence2 = isInvalidSequence2;
        e.isInvalidSequence3 = isInvalidSequence3;
        e.isInvalidSequence4 = isInvalidSequence4;
    }
    return e;
}

template <bool NS>
struct Records {
    // The tables must stay above the records, whose constant initializers read them.
    static constexpr ClassTable utf8Table = makeTable(NS, High::utf8, false);
    static constexpr ClassTable internalTable = makeTable(NS, High::utf8, true);
    static constexpr ClassTable latin1Table = makeTable(NS, High::latin1, false);
    static constexpr ClassTable asciiTable = makeTable(NS, High::ascii, false);
    static constexpr XML_Encoding utf8 = makeRecord<Family8>(utf8Table, utf8ToUtf8, true, true);
    static constexpr XML_Encoding internalUtf8 =
        makeRecord<Family8>(internalTable, utf8ToUtf8, true, true);
    static constexpr XML_Encoding latin1 = makeRecord<Family8>(latin1Table, latin1ToUtf8, false, false);
    static constexpr XML_Encoding ascii = makeRecord<Family8>(asciiTable, asciiToUtf8, true, false);
    // Both UTF-16 records take the ISO-8859-1 table, as code points below 0x100 are the same in
    // both.
    static constexpr XML_Encoding utf16le =
        makeRecord<Family16LE>(latin1Table, utf16LEToUtf8, false, false);
    static constexpr XML_Encoding utf16be =
        makeRecord<Family16BE>(latin1Table, utf16BEToUtf8, false, false);
};

}  // namespace
}  // namespace xml_tok

using xml_tok::Records;

// Entries are told apart by position alone, so both arrays must keep the same order. Slots 3 and 4
// share utf16be, and slots 2 and 6 share utf8.
const XML_Encoding* const XML_EncodingTable[7] = {
    &Records<false>::latin1,  &Records<false>::ascii,   &Records<false>::utf8,
    &Records<false>::utf16be, &Records<false>::utf16be, &Records<false>::utf16le,
    &Records<false>::utf8};
const XML_Encoding* const XML_EncodingTableNS[7] = {
    &Records<true>::latin1,  &Records<true>::ascii,   &Records<true>::utf8,
    &Records<true>::utf16be, &Records<true>::utf16be, &Records<true>::utf16le,
    &Records<true>::utf8};

// Differs from the utf8 record only in the class of CR.
const XML_Encoding* XML_InternalUtf8Encoding() { return &Records<false>::internalUtf8; }
const XML_Encoding* XML_InternalUtf8EncodingNS() { return &Records<true>::internalUtf8; }
