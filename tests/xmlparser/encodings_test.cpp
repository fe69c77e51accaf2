// Encoding names, detection from the first bytes, XML and text declarations,
// and the name tables against the character-class range table.
#include <gtest/gtest.h>

#include "tests/xmlparser/tokfamilies.h"
#include "xmlparser/nametables.h"

namespace {

using namespace toktest;
using I = XML_EncodingIndex;
using T = XML_TokenCode;

// Picks a built-in record from the plain table or, with ns set, from the namespace table. Tests
// compare the addresses it returns, since a record is identified by its place in a table.
const XML_Encoding* rec(I i, bool ns = false) {
    return (ns ? XML_EncodingTableNS : XML_EncodingTable)[static_cast<int>(i)];
}

// Letter case is ignored, but punctuation and spaces count: "latin_1" is known and "Latin 1" is
// not, and a trailing space makes "UTF-8 " unknown. A null name gives noName, which differs from
// the unknown given for an empty string.
TEST(EncodingNames, Lookup) {
    const struct {
        const char* name;
        I index;
    } cases[] = {
        {"utf-8", I::utf8},          {"Utf8", I::utf8},           {"LATIN1", I::iso8859_1},
        {"latin_1", I::iso8859_1},   {"us_ascii", I::usAscii},    {"ucs2", I::utf16},
        {"utf-16 (le)", I::utf16le}, {"UTF-16 (BE)", I::utf16be}, {"ISO-8859-1:1987", I::iso8859_1},
        {"ibm-819", I::iso8859_1},   {"IBM819", I::iso8859_1},    {"ibm1200", I::utf16},
        {"IBM-1200", I::utf16},      {"L1", I::iso8859_1},        {"CSisolatin1", I::iso8859_1},
        {"utf-16le", I::utf16le},    {"Latin 1", I::unknown},     {"UTF_8", I::unknown},
        {"ISO-8859-2", I::unknown},  {"IBB-819", I::unknown},     {"", I::unknown},
        {"UTF-8 ", I::unknown},      {nullptr, I::noName},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookupEncodingName(c.name), c.index) << (c.name ? c.name : "null");
}

// Two indexes are aliases: utf16, which states no byte order, shares the big-endian record, and
// noName shares the UTF-8 one.
TEST(EncodingTables, IndexToRecord) {
    for (bool ns : {false, true}) {
        EXPECT_EQ(rec(I::utf16, ns), rec(I::utf16be, ns));
        EXPECT_EQ(rec(I::noName, ns), rec(I::utf8, ns));
        // The two tables hold separate records, because the colon (0x3A) has a class of its own
        // with namespaces and is an ordinary name start without them.
        EXPECT_NE(rec(I::utf8, ns), rec(I::utf8, !ns));
        EXPECT_EQ(rec(I::utf8, ns)->byteClass[0x3A], ns ? XML_ByteClass::colon : XML_ByteClass::nameStart);
        EXPECT_EQ(rec(I::utf16le, ns)->minUnitBytes, 2);
        EXPECT_EQ(rec(I::iso8859_1, ns)->minUnitBytes, 1);
        // ASCII bytes are already UTF-8, so both of these records are marked native; Latin-1 and
        // UTF-16 text has to be converted.
        EXPECT_EQ(rec(I::utf8, ns)->utf8Native, 1);
        EXPECT_EQ(rec(I::usAscii, ns)->utf8Native, 1);
        EXPECT_EQ(rec(I::iso8859_1, ns)->utf8Native, 0);
        EXPECT_EQ(rec(I::utf16be, ns)->utf8Native, 0);
        // Latin-1 has no characters of two bytes, so this check is null there and must not be
        // called through that record.
        EXPECT_NE(rec(I::utf8, ns)->isNameStartChar2, nullptr);
        EXPECT_EQ(rec(I::iso8859_1, ns)->isNameStartChar2, nullptr);
    }
}

// One scan with a fresh detecting record. Token, end position and chosen record are all compared,
// because the scanner reports a token and, once it has decided, also replaces the record the
// caller scans with.
struct DetectCase {
    const char* what;
    const char* name;  // given at parser creation
    bool content;      // detecting content scanner (external entity) instead of prolog
    std::string input;
    T code;
    int next;          // -1: not written
    I chosen;          // record in the slot afterwards; noName: still detecting
};

TEST(EncodingDetection, FirstBytes) {
    // In the prolog, byte-order marks and zero-byte patterns win over the given name: FF FE
    // selects UTF-16LE although ISO-8859-1 was named. In content a named encoding can win: the
    // same two bytes are then two Latin-1 characters, and 3C 00 under UTF-16BE is the one unit
    // 0x3C00. The bytes 20 00 mean UTF-16LE in the prolog, but in content with no name they are a
    // UTF-8 space followed by a zero byte. A lone "a" is a name that reaches the end of the input,
    // so its code is negated and no end position is written.
    const DetectCase cases[] = {
        {"empty", nullptr, false, "", T::noToken, -1, I::noName},
        {"UTF-16LE mark", nullptr, false, "\xFF\xFE<\0", T::byteOrderMark, 2, I::utf16le},
        {"UTF-16BE mark", nullptr, false, "\xFE\xFF\0<", T::byteOrderMark, 2, I::utf16be},
        {"UTF-8 mark", nullptr, false, "\xEF\xBB\xBF<a/>", T::byteOrderMark, 3, I::utf8},
        {"UTF-8 mark cut", nullptr, false, "\xEF\xBB", T::partialToken, -1, I::noName},
        {"EF BB 41", nullptr, false, "\xEF\xBB\x41", T::invalid, 0, I::utf8},
        {"3C 00 3F 00", nullptr, false, std::string("<\0?\0", 4), T::partialToken, -1, I::utf16le},
        {"00 3C", nullptr, false, std::string("\0<", 2), T::partialToken, -1, I::utf16be},
        {"20 00 prolog", nullptr, false, std::string(" \0", 2), T::prologSpace, 2, I::utf16le},
        {"20 00 content", nullptr, true, std::string(" \0", 2), T::dataChars, 1, I::utf8},
        {"single 3C", nullptr, false, "<", T::partialToken, -1, I::noName},
        {"single 00", nullptr, false, std::string("\0", 1), T::partialToken, -1, I::noName},
        {"single FF", nullptr, false, "\xFF", T::partialToken, -1, I::noName},
        {"single byte UTF-16 named", "UTF-16", false, "a", T::partialToken, -1, I::noName},
        {"single byte other", nullptr, false, "a", -T::name, -1, I::utf8},
        {"plain UTF-8", nullptr, false, "<?xml version='1.0'?>", T::xmlDeclaration, 21, I::utf8},
        {"named Latin-1", "ISO-8859-1", false, "<a/>", T::instanceStart, 0, I::iso8859_1},
        {"Latin-1 entity FF FE", "ISO-8859-1", true, "\xFF\xFE", T::dataChars, 2, I::iso8859_1},
        {"Latin-1 entity FF alone", "ISO-8859-1", true, "\xFF", T::dataChars, 1, I::iso8859_1},
        {"Latin-1 entity EF BB BF", "ISO-8859-1", true, "\xEF\xBB\xBF", T::dataChars, 3, I::iso8859_1},
        {"Latin-1 prolog FF FE", "ISO-8859-1", false, "\xFF\xFE", T::byteOrderMark, 2, I::utf16le},
        {"UTF-16 entity EF BB", "UTF-16", true, std::string("\xEF\xBB\0a", 4), T::dataChars, 4, I::utf16be},
        {"UTF-16BE entity 3C 00", "UTF-16BE", true, std::string("<\0", 2), T::dataChars, 2, I::utf16be},
        {"UTF-16LE entity 00 41", "UTF-16LE", true, std::string("\0A", 2), T::dataChars, 2, I::utf16le},
        {"UTF-8 named, 3C 00", "UTF-8", false, std::string("<\0a\0", 4), T::instanceStart, 0, I::utf16le},
    };
    for (bool ns : {false, true}) {
        for (const DetectCase& c : cases) {
            SCOPED_TRACE(c.what);
            // Made anew for each case, since both the record and the pointer carry state from one
            // scan to the next. It has to live as long as current may point into it.
            XML_DetectingEncoding detecting;
            const XML_Encoding* current = nullptr;
            int ok = ns ? XML_StartEncodingDetectionNS(&detecting, &current, c.name)
                        : XML_StartEncodingDetection(&detecting, &current, c.name);
            ASSERT_EQ(ok, 1);
            ASSERT_EQ(current, &detecting.base);
            // A vector has no terminating zero, so a scanner that reads past the input reads
            // outside the vector's elements and not a harmless zero.
            std::vector<char> buf(c.input.begin(), c.input.end());
            const char* start = buf.data();
            // Stays null when the scanner writes no end position, which the comparison below turns
            // into -1.
            const char* next = nullptr;
            XML_Scanner s = c.content ? current->tokenizeContent : current->tokenizeProlog;
            T code = s(current, start, start + buf.size(), &next);
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(next ? next - start : -1, c.next);
            // The expected record comes from the table of the same mode, so a namespace scan that
            // chose a plain record would fail here.
            EXPECT_EQ(current, c.chosen == I::noName ? &detecting.base : rec(c.chosen, ns));
        }
    }
}

// A refused name gives 0 and leaves the caller's pointer where it was; an accepted one gives 1 and
// is remembered in detecting.index until the first bytes are seen.
TEST(EncodingDetection, UnknownNameChangesNothing) {
    XML_DetectingEncoding detecting;
    const XML_Encoding* current = rec(I::utf8);
    EXPECT_EQ(XML_StartEncodingDetection(&detecting, &current, "EBCDIC"), 0);
    EXPECT_EQ(current, rec(I::utf8));
    EXPECT_EQ(XML_StartEncodingDetectionNS(&detecting, &current, "utf-16 (le)"), 1);
    EXPECT_EQ(detecting.index, I::utf16le);
    // Position counting before detection follows UTF-8.
    XML_Position pos{0, 0};
    const char text[] = "\xC3\xA9\n ab";
    current->advancePosition(current, text, text + 6, &pos);
    EXPECT_EQ(pos.line, 1u);
    EXPECT_EQ(pos.column, 3u);
}

// A null version means that the version is not compared, whereas a null encoding demands that no
// encoding name was delivered. Results can be set even when ok is 0, because the values read
// before the bad position stay delivered.
struct DeclCase {
    const char* what;
    int isText;
    std::string decl;
    int ok;
    std::string bad;  // the declaration from the bad position on, when ok is 0
    const char* version;
    const char* encoding;
    I record;         // noName: no encoding record delivered
    int standalone;   // -1: not delivered
};

// Runs each declaration in four encodings and both modes, so that the reader is tried with units
// of one and of two bytes.
TEST(XmlDeclaration, ReadAndFailurePositions) {
    // An XML declaration must begin with version, and a text declaration must have an encoding and
    // no standalone; where something required is missing, the bad position is the place where it
    // was expected. Names and the standalone value are case-sensitive, so Version and YES fail. An
    // encoding name that is well formed but unknown still succeeds, with the name delivered and a
    // null record, which leaves the decision to the caller.
    const DeclCase cases[] = {
        {"full", 0, "<?xml version=\"1.0\" encoding='utf-8' standalone=\"no\" ?>", 1, "", "1.0", "utf-8", I::utf8, 0},
        {"version only", 0, "<?xml version='1.0'?>", 1, "", "1.0", nullptr, I::noName, -1},
        {"standalone yes", 0, "<?xml version='1.0' standalone='yes'?>", 1, "", "1.0", nullptr, I::noName, 1},
        {"latin-1", 0, "<?xml version='1.0' encoding='Latin1'?>", 1, "", "1.0", "Latin1", I::iso8859_1, -1},
        {"spaces around =", 0, "<?xml version = '1.0'\n\tencoding\r\n=\"US-ASCII\"?>", 1, "", "1.0", "US-ASCII", I::usAscii, -1},
        {"no version", 0, "<?xml encoding=\"UTF-8\"?>", 0, "encoding=\"UTF-8\"?>", nullptr, nullptr, I::noName, -1},
        {"nothing", 0, "<?xml?>", 0, "?>", nullptr, nullptr, I::noName, -1},
        {"text decl without encoding", 1, "<?xml version=\"1.0\"?>", 0, "?>", "1.0", nullptr, I::noName, -1},
        {"text decl encoding only", 1, "<?xml encoding=\"UTF-8\"?>", 1, "", nullptr, "UTF-8", I::utf8, -1},
        {"text decl with standalone", 1, "<?xml version='1.0' encoding='UTF-8' standalone='no'?>", 0, "standalone='no'?>", "1.0", "UTF-8", I::utf8, -1},
        {"encoding not a letter", 0, "<?xml version='1.0' encoding=\"8859-1\"?>", 0, "8859-1\"?>", "1.0", nullptr, I::noName, -1},
        {"space in encoding", 0, "<?xml version='1.0' encoding='UTF 8'?>", 0, " 8'?>", "1.0", nullptr, I::noName, -1},
        {"no space between", 0, "<?xml version=\"1.0\"encoding=\"UTF-8\"?>", 0, "encoding=\"UTF-8\"?>", "1.0", nullptr, I::noName, -1},
        {"Version", 0, "<?xml Version='1.0'?>", 0, "Version='1.0'?>", nullptr, nullptr, I::noName, -1},
        {"YES", 0, "<?xml version='1.0' standalone='YES'?>", 0, "YES'?>", "1.0", nullptr, I::noName, -1},
        {"unknown pseudo-attribute", 0, "<?xml version='1.0' other='1'?>", 0, "other='1'?>", "1.0", nullptr, I::noName, -1},
        {"after standalone", 0, "<?xml version='1.0' standalone='no' x='1'?>", 0, "x='1'?>", "1.0", nullptr, I::noName, 0},
        {"trailing space", 0, "<?xml version='1.0' standalone='no'  ?>", 1, "", "1.0", nullptr, I::noName, 0},
        {"mixed quotes", 0, "<?xml version='1.0\"?>", 0, "\"?>", nullptr, nullptr, I::noName, -1},
        {"no quote", 0, "<?xml version=1.0?>", 0, "1.0?>", nullptr, nullptr, I::noName, -1},
        {"empty name", 0, "<?xml ='1.0'?>", 0, "='1.0'?>", nullptr, nullptr, I::noName, -1},
        {"no =", 0, "<?xml version '1.0'?>", 0, "'1.0'?>", nullptr, nullptr, I::noName, -1},
        {"bad version char", 0, "<?xml version='1 0'?>", 0, " 0'?>", nullptr, nullptr, I::noName, -1},
        {"unknown encoding", 0, "<?xml version='1.0' encoding='EBCDIC'?>", 1, "", "1.0", "EBCDIC", I::noName, -1},
    };
    for (bool ns : {false, true}) {
        for (Family f : {utf8, latin1, utf16le, utf16be}) {
            using Idx = XML_EncodingIndex;
            const XML_Encoding* enc = rec(f == utf8 ? Idx::utf8 : f == latin1 ? Idx::iso8859_1 : f == utf16le ? Idx::utf16le : Idx::utf16be, ns);
            for (const DeclCase& c : cases) {
                SCOPED_TRACE(std::string(c.what) + " in " + std::to_string(f));
                // The declarations are plain ASCII, which each of the four families can write, so
                // the optional holds a value.
                std::string bytes = *encodeFor(f, c.decl);
                const char* start = bytes.data();
                const char* end = start + bytes.size();
                const char *bad = nullptr, *vs = nullptr, *ve = nullptr, *en = nullptr;
                const XML_Encoding* er = nullptr;
                // A value outside the real results 0 and 1, so that an untouched variable can be
                // told from a delivered "no".
                int standalone = -1;
                int ok = (ns ? XML_ReadXmlDeclarationNS : XML_ReadXmlDeclaration)(c.isText, enc, start, end, &bad, &vs, &ve, &en, &er, &standalone);
                EXPECT_EQ(ok, c.ok);
                if (!c.ok) {
                    ASSERT_NE(bad, nullptr);
                    // The position is compared as a distance from the end, in bytes of the family:
                    // a remaining "?>" is 2 bytes in UTF-8 and 4 in UTF-16.
                    EXPECT_EQ(end - bad, static_cast<std::ptrdiff_t>(encodeFor(f, c.bad)->size()));
                }
                if (c.version) {
                    ASSERT_NE(vs, nullptr);
                    std::string v = *encodeFor(f, c.version);
                    // The end pointer for the version lies one unit past the value, after the
                    // closing quote, so one unit is taken off: 1 byte in UTF-8, 2 in UTF-16.
                    EXPECT_EQ(std::string(vs, ve - enc->minUnitBytes), v);
                }
                if (c.encoding) {
                    ASSERT_NE(en, nullptr);
                    std::string e = *encodeFor(f, c.encoding);
                    // There is no end pointer for the encoding name, so the length comes from the
                    // expected text.
                    EXPECT_EQ(std::string(en, e.size()), e);
                    EXPECT_EQ(er, c.record == I::noName ? nullptr : rec(c.record, ns));
                } else {
                    EXPECT_EQ(en, nullptr);
                }
                EXPECT_EQ(standalone, c.standalone);
            }
        }
    }
    // Every result but the bad position may be left out.
    const char decl[] = "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>";
    const char* bad = nullptr;
    // The size is reduced by one to leave out the terminating zero of the array.
    EXPECT_EQ(XML_ReadXmlDeclaration(0, rec(I::utf8), decl, decl + sizeof decl - 1, &bad, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

// Looks up a name that is written in the document's own encoding, which is why the current record
// is passed along with the bytes. The result is a built-in record of the same mode, or null for an
// unknown or overlong name.
TEST(DeclaredEncoding, RecordsByteOrderAndLengthLimit) {
    for (bool ns : {false, true}) {
        auto find = [&](const XML_Encoding* enc, const std::string& name) {
            return (ns ? findDeclaredEncodingNS : findDeclaredEncoding)(enc, name.data(), name.data() + name.size());
        };
        // A declared UTF-16 keeps the byte order found by detection.
        EXPECT_EQ(find(rec(I::utf16le, ns), *encodeFor(utf16le, "UTF-16")), rec(I::utf16le, ns));
        EXPECT_EQ(find(rec(I::utf16le, ns), *encodeFor(utf16le, "utf-16")), rec(I::utf16le, ns));
        EXPECT_EQ(find(rec(I::utf16be, ns), *encodeFor(utf16be, "UTF-16")), rec(I::utf16be, ns));
        // The declared name alone decides here: a name read as UTF-16 units can still select the
        // one-byte UTF-8 record.
        EXPECT_EQ(find(rec(I::utf16le, ns), *encodeFor(utf16le, "UTF-8")), rec(I::utf8, ns));
        // A one-byte record has no byte order to keep, so a plain UTF-16 falls back to the shared
        // big-endian record.
        EXPECT_EQ(find(rec(I::utf8, ns), "UTF-16"), rec(I::utf16be, ns));
        EXPECT_EQ(find(rec(I::iso8859_1, ns), "UTF-16LE"), rec(I::utf16le, ns));
        EXPECT_EQ(find(rec(I::utf8, ns), "KOI8-R"), nullptr);
        // 127 bytes fit the buffer, 128 do not.
        std::string name127 = "UTF-8" + std::string(122, 'x');
        // "UTF-8" and 122 letters make 127 bytes, and one more makes 128. Both lookups give null,
        // the first because the name is unknown.
        std::string name128 = name127 + "x";
        EXPECT_EQ(find(rec(I::utf8, ns), name127), nullptr);  // fits, but unknown
        EXPECT_EQ(find(rec(I::utf8, ns), name128), nullptr);
        // The name takes 400 bytes as UTF-16 and still 200 once converted to UTF-8, so it is over
        // the limit either way.
        EXPECT_EQ(find(rec(I::utf16le, ns), *encodeFor(utf16le, std::string(200, 'a'))), nullptr);
    }
}

// The name tables hold exactly the XML 1.0 classes of the range table.
TEST(NameTables, MatchTheRangeTable) {
    // Builds the expected answer for each 16-bit code point from the ranges and compares it with
    // the lookup tables, so a change to the ranges alone, or to the tables alone, shows up here.
    for (std::int32_t c = 0; c <= 0xFFFF; ++c) {
        bool letter = XML_CharInRanges(XML_BaseCharRanges, c) || XML_CharInRanges(XML_IdeographicRanges, c);
        // The colon counts as a name start in these tables; only the byte classes of the namespace
        // records set it apart.
        bool start = letter || c == '_' || c == ':';
        // Whatever may start a name may also continue it, so the wider class is built on top of
        // the narrower one.
        bool name = start || XML_CharInRanges(XML_DigitRanges, c) || XML_CharInRanges(XML_CombiningCharRanges, c) ||
                    XML_CharInRanges(XML_ExtenderRanges, c) || c == '.' || c == '-';
        ASSERT_EQ(XML_IsNameStartCode(static_cast<unsigned>(c)), start) << std::hex << c;
        ASSERT_EQ(XML_IsNameCode(static_cast<unsigned>(c)), name) << std::hex << c;
    }
}

// The UTF-8 records' checks read the same tables; the 8-bit tables of
// ISO-8859-1 and UTF-16 differ from them in exactly three characters.
TEST(NameTables, RecordChecksAndByteTables) {
    const XML_Encoding* u8 = rec(I::utf8);
    // Starts at 0x80 because shorter characters are a single byte and are classified by byteClass,
    // not by these checks.
    for (unsigned c = 0x80; c <= 0xFFFF; ++c) {
        // Surrogates are halves of UTF-16 pairs and not characters, so they have no valid UTF-8
        // form to hand to the checks.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        char buf[4];
        // The encoded length selects the check: 2 bytes up to 0x7FF, 3 bytes from 0x800 to 0xFFFF.
        int n = XML_EncodeUtf8(static_cast<int>(c), buf);
        bool startCheck = n == 2 ? u8->isNameStartChar2(u8, buf) : u8->isNameStartChar3(u8, buf);
        bool nameCheck = n == 2 ? u8->isNameChar2(u8, buf) : u8->isNameChar3(u8, buf);
        ASSERT_EQ(startCheck, XML_IsNameStartCode(c)) << std::hex << c;
        ASSERT_EQ(nameCheck, XML_IsNameCode(c)) << std::hex << c;
    }
    char four[4];
    // The first code point with four bytes. The XML 1.0 name classes in the range table end below
    // it, so both checks must refuse it.
    XML_EncodeUtf8(0x10000, four);
    EXPECT_EQ(u8->isNameStartChar4(u8, four), 0);
    EXPECT_EQ(u8->isNameChar4(u8, four), 0);
    std::vector<unsigned> differ;
    const XML_Encoding* l1 = rec(I::iso8859_1);
    // In this range a Latin-1 byte equals its Unicode code point, so the byte can be passed to the
    // code point functions unchanged.
    for (unsigned b = 0x80; b < 0x100; ++b) {
        bool start = l1->byteClass[b] == XML_ByteClass::nameStart;
        // A byte has one class only, so a name start is not also marked as a name character and
        // has to be added here.
        bool name = start || l1->byteClass[b] == XML_ByteClass::nameChar;
        if (start != XML_IsNameStartCode(b) || name != XML_IsNameCode(b))
            differ.push_back(b);
        // The UTF-16 record must class these 128 values exactly as Latin-1 does, so the list below
        // describes both tables.
        EXPECT_EQ(rec(I::utf16le)->byteClass[b], l1->byteClass[b]);
    }
    // The range table leaves these three out of both classes, while the byte tables accept them in
    // names. The comparison is of the whole list in ascending order, so a further difference, or
    // the loss of one of these, fails.
    EXPECT_EQ(differ, (std::vector<unsigned>{0xAA, 0xB5, 0xBA}));
}

}  // namespace
