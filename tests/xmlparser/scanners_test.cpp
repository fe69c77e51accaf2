// Token cases of every scanner, run in every built-in record (8-bit,
// UTF-16 in both byte orders; with and without namespaces) and over every
// prefix of their input, in exactly sized buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/xmlparser/tokfamilies.h"

namespace {

using namespace toktest;
using T = XML_TokenCode;

// Unscoped, so the rows can use the bare names and std::to_string can take the value for the
// failure trace. The trace shows the number: 0 for content, 3 for prolog, 5 for entityValue.
enum Scanner { content, cdata, attrValue, prolog, ignore, entityValue };
// Limits a row to records with or without namespace processing, for input with colons that the two
// read differently.
enum Variant { both, nsOnly, plainOnly };

// One input for one scanner with the expected outcome. runCases turns it into many scans, one for
// each fitting record and for each shorter prefix there, so a row states just the result for the
// whole input.
struct Case {
    Scanner scanner;
    std::string input;  // UTF-8 (raw bytes for cases limited to the UTF-8 records)
    // May be a negated code, for a token that reaches the end of the input and could still change
    // with more text: the prolog scanner gives -name for "abc" but name for "abc ".
    T code;
    // Given as text because offsets depend on the width of a character. For "<a >x" with rest "x"
    // the expected offset is 4 in an 8-bit encoding and 8 in UTF-16. An empty string differs from
    // null: it means that next is written and points to the end of the input.
    const char* rest;   // input from the expected next on; null: next is not written
    Variant variant = both;
    // A mask of Family bits, tested against the family of each record in applies. Rows with
    // malformed bytes or characters that the families classify differently have to narrow it.
    unsigned families = all;
};

// Picks the function from the record being tested, since each record carries its own set of
// scanners. The same row therefore runs different functions from record to record.
XML_Scanner scannerOf(const XML_Encoding* enc, Scanner s) {
    switch (s) {
    case content: return enc->tokenizeContent;
    case cdata: return enc->tokenizeCdataSection;
    case attrValue: return enc->tokenizeAttributeValue;
    case prolog: return enc->tokenizeProlog;
    case ignore: return enc->tokenizeIgnoreSection;
    case entityValue: return enc->tokenizeEntityValue;
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return nullptr;
}

// The value `next` holds before a scan. Only its address matters: scan compares pointers, and the
// address lies outside the scanned buffer, so an unchanged `next` can be told from one set to any
// position in the input.
const char* const untouched = "untouched";

// Keeps an offset and not a pointer, since the buffer that was scanned is gone once scan returns.
struct Result {
    T code;
    std::ptrdiff_t next;  // -1: not written
};

// Runs the scanner over a copy of bytes in a buffer of exactly that size.
Result scan(XML_Scanner s, const XML_Encoding* enc, const std::string& bytes) {
    // A heap block without room to spare lets a memory checker notice a read of even one byte too
    // many. The string's own storage would hide it, because a terminating NUL follows the data.
    // For empty input, new still returns a pointer that is not null.
    std::unique_ptr<char[]> buf(new char[bytes.size() + 0]);
    std::memcpy(buf.get(), bytes.data(), bytes.size());
    const char* next = untouched;
    T code = s(enc, buf.get(), buf.get() + bytes.size(), &next);
    // The subtraction is done only when `next` was written, because pointers into different arrays
    // must not be subtracted. An offset of 0 is a real answer, so -1 stands for "not written".
    return {code, next == untouched ? -1 : next - buf.get()};
}

// Decides whether a row makes sense for a record: its family, its namespace variant and the line
// end rule must all fit. A row that fails one of them is passed over silently, not counted as an
// error.
bool applies(const Case& c, const Record& r) {
    if ((c.families & r.family) == 0)
        return false;
    if ((c.variant == nsOnly && !r.ns) || (c.variant == plainOnly && r.ns))
        return false;
    // The internal records class CR as space; their line ends are tested apart.
    return !(r.family == internal && c.input.find('\r') != std::string::npos);
}

// The rule for when a scanner sets `next`. Finished tokens have positive codes and invalid is 0,
// and both set it. Of the negative codes only -prologSpace does, because the space read so far can
// be used even if more follows. The others ask for more input and leave it alone.
bool writesNext(T code) {
    int v = static_cast<int>(code);
    return v >= 0 || code == -T::prologSpace;
}

// Runs each fitting row in each record, first whole and then cut at each byte. A scanner may be
// handed input in pieces, so a cut must not lead to an answer that the complete input contradicts.
void runCases(const std::vector<Case>& cases) {
    for (const Record& r : records()) {
        for (const Case& c : cases) {
            if (!applies(c, r))
                continue;
            // No value means that the input has no form in this family, and the row is left out
            // for the record.
            auto bytes = encodeFor(r.family, c.input);
            if (!bytes)
                continue;
            // The same value scan returns for an untouched `next`, so a row with a null rest
            // checks that nothing was written.
            std::ptrdiff_t expectedNext = -1;
            if (c.rest) {
                auto rest = encodeFor(r.family, c.rest);
                // The rest is the tail of an input that was encoded just above, so failing to
                // encode it means that the row itself is wrong.
                ASSERT_TRUE(rest.has_value());
                // Works because the rest is a suffix of the input: the difference in length is
                // where it begins. For "a&b;" with rest "&b;" this is 4 - 3 = 1 in UTF-8 and 8 - 6
                // = 2 in UTF-16.
                expectedNext = static_cast<std::ptrdiff_t>(bytes->size() - rest->size());
            }
            XML_Scanner s = scannerOf(r.enc, c.scanner);
            // Stays in force until the end of this row, so failures in the prefix loop carry the
            // record and input as well as their own prefix length.
            SCOPED_TRACE(std::string(r.name) + " scanner " + std::to_string(c.scanner) + " input \"" +
                         c.input + "\"");
            // Scanned before the prefixes, because their checks compare with this result.
            Result full = scan(s, r.enc, *bytes);
            EXPECT_EQ(static_cast<int>(full.code), static_cast<int>(c.code));
            EXPECT_EQ(full.next, expectedNext);
            // Every shorter input: no verdict of invalid before the offending
            // character is there, and no token beyond the end.
            for (std::size_t k = 0; k < bytes->size(); ++k) {
                // The cut is counted in bytes, not characters, so it also falls inside UTF-8
                // sequences and between the two bytes of a UTF-16 unit. The shortened copy again
                // gets a buffer of its exact size.
                Result part = scan(s, r.enc, bytes->substr(0, k));
                SCOPED_TRACE("prefix of " + std::to_string(k) + " bytes");
                if (part.code == T::invalid) {
                    // An error found early must be the error of the whole input, at the same
                    // place. In "<e a='<'>" the seven-byte prefix already ends with the bad
                    // character, so both it and the full nine bytes report offset 6.
                    EXPECT_EQ(static_cast<int>(full.code), 0);
                    EXPECT_EQ(part.next, full.next);
                } else if (static_cast<int>(part.code) > 0) {
                    // A token has to take at least one byte, or a caller looping over the input
                    // would stand still. instanceStart is the exception: it leaves `next` on the <
                    // of the document element, so that the tag can be scanned again as content.
                    EXPECT_GE(part.next, part.code == T::instanceStart ? 0 : 1);
                    // A token that ended beyond the prefix would claim bytes that were not handed
                    // in.
                    EXPECT_LE(part.next, static_cast<std::ptrdiff_t>(k));
                } else if (part.code == -T::prologSpace) {
                    // The end of the input, without a trailing odd byte of UTF-16.
                    EXPECT_EQ(part.next, static_cast<std::ptrdiff_t>(k - k % r.enc->minUnitBytes));
                } else {
                    // The remaining negative codes finish no token. With `next` untouched, the
                    // caller can scan again from the same start once it has more bytes.
                    EXPECT_EQ(part.next, -1);
                }
                // Ties the code to whether `next` was written at all. The comparison for invalid
                // above would also hold if neither the prefix nor the full scan had set it, and
                // this check does not let that pass.
                if (writesNext(part.code) != (part.next != -1))
                    ADD_FAILURE() << "next written for code " << static_cast<int>(part.code);
            }
        }
    }
}

// For invalid input the rest begins at the character that cannot be accepted, not at the start of
// the token: "<a/x" reports offset 3, the x, and "<!-- a--b -->" reports offset 8, the b that
// stands where only > may follow the two hyphens.
TEST(ContentScanner, MarkupAndData) {
    // The name xml is reserved in any mix of cases, but only the lower-case form opens a
    // declaration. The check waits for the end of the name, so "<?xMl ?>" fails at the space while
    // "<?xmlx?>" is an ordinary instruction. The literal split after "b?" keeps two question marks
    // and a > from standing together, which older language standards read as a trigraph.
    runCases({
        {content, "", T::noToken, nullptr},
        {content, "abc", T::dataChars, ""},
        {content, "abc<d", T::dataChars, "<d"},
        {content, "a&b;", T::dataChars, "&b;"},
        {content, "a'\"=>/?!", T::dataChars, ""},
        {content, "<a>", T::startTagNoAttributes, ""},
        {content, "<a >x", T::startTagNoAttributes, "x"},
        {content, "<a/>", T::emptyElementNoAttributes, ""},
        {content, "<a/x", T::invalid, "x"},
        {content, "<a b='1'>", T::startTagWithAttributes, ""},
        {content, "<a b='1'/>", T::emptyElementWithAttributes, ""},
        {content, "<e a = '1'>", T::startTagWithAttributes, ""},
        {content, "<e\n a='1'\tb=\"2\" />", T::emptyElementWithAttributes, ""},
        {content, "<e a=\"x'y\">", T::startTagWithAttributes, ""},
        {content, "<e a=\"1\"b=\"2\">", T::invalid, "b=\"2\">"},
        {content, "<e a='<'>", T::invalid, "<'>"},
        {content, "<e a='&amp;&#60;'>", T::startTagWithAttributes, ""},
        {content, "<e a='&1;'>", T::invalid, "1;'>"},
        {content, "<e a='&amp'>", T::invalid, "'>"},
        {content, "<e a='\x01'>", T::invalid, "\x01'>"},
        {content, "<e a>", T::invalid, ">"},
        {content, "<e a=1>", T::invalid, "1>"},
        {content, "<e a='1'/x>", T::invalid, "x>"},
        {content, "<1>", T::invalid, "1>"},
        {content, "< a>", T::invalid, " a>"},
        {content, "<e !>", T::invalid, "!>"},
        {content, "</a >", T::endTag, ""},
        {content, "</a>x", T::endTag, "x"},
        {content, "</a b>", T::invalid, "b>"},
        {content, "</>", T::invalid, ">"},
        {content, "<!-- c - d -->x", T::comment, "x"},
        {content, "<!---->", T::comment, ""},
        {content, "<!-- a--b -->", T::invalid, "b -->"},
        {content, "<!-- \x01 -->", T::invalid, "\x01 -->"},
        {content, "<!-x", T::invalid, "x"},
        {content, "<!x", T::invalid, "x"},
        {content, "<![CDATA[x", T::cdataSectionOpen, "x"},
        {content, "<![CDATX[", T::invalid, "X["},
        {content, "<![cdata[", T::invalid, "cdata["},
        {content, "<?pi data?>", T::processingInstruction, ""},
        {content, "<?pi?>", T::processingInstruction, ""},
        {content, "<?pi?x", T::invalid, "x"},
        {content, "<?pi a?b?" "?>x", T::processingInstruction, "x"},
        {content, "<?pi\x01?>", T::invalid, "\x01?>"},
        {content, "<?pi \x01?>", T::invalid, "\x01?>"},
        {content, "<?xml version='1.0'?>", T::xmlDeclaration, ""},
        {content, "<?xml?>", T::xmlDeclaration, ""},
        {content, "<?XML version='1.0'?>", T::invalid, " version='1.0'?>"},
        {content, "<?xMl ?>", T::invalid, " ?>"},
        {content, "<?xml-stylesheet href='a'?>", T::processingInstruction, ""},
        {content, "<?xmlx?>", T::processingInstruction, ""},
        {content, "<?xm?>", T::processingInstruction, ""},
        {content, "<?1?>", T::invalid, "1?>"},
    });
}

// Each input here could still become a valid token. The prefix loop of runCases accepts any
// negative code, so these rows are what pins the answer to partialToken.
TEST(ContentScanner, PartialInputAsksForMore) {
    runCases({
        {content, "<", T::partialToken, nullptr},
        {content, "<a", T::partialToken, nullptr},
        {content, "<a b='1'", T::partialToken, nullptr},
        {content, "<a b='1'/", T::partialToken, nullptr},
        {content, "</a", T::partialToken, nullptr},
        {content, "<!--", T::partialToken, nullptr},
        {content, "<!-- a --", T::partialToken, nullptr},
        {content, "<![CDATA", T::partialToken, nullptr},
        {content, "<?pi", T::partialToken, nullptr},
        {content, "<?pi x?", T::partialToken, nullptr},
        {content, "&", T::partialToken, nullptr},
        {content, "&ab", T::partialToken, nullptr},
        {content, "&#x4", T::partialToken, nullptr},
    });
}

// Covers the form of references and not their meaning. Hex digits may be in either case but the x
// must be lower-case; at least one digit is needed, so "&#;" fails at the semicolon; and "&#1a;"
// fails at offset 3, the first character that is no decimal digit.
TEST(ContentScanner, References) {
    runCases({
        {content, "&amp;x", T::entityReference, "x"},
        {content, "&#65;", T::charReference, ""},
        {content, "&#x41;", T::charReference, ""},
        {content, "&#xaF0;", T::charReference, ""},
        {content, "&#X41;", T::invalid, "X41;"},
        {content, "&#x;", T::invalid, ";"},
        {content, "&#;", T::invalid, ";"},
        {content, "&#1a;", T::invalid, "a;"},
        {content, "&1;", T::invalid, "1;"},
        {content, "& ;", T::invalid, " ;"},
        {content, "&a b;", T::invalid, " b;"},
    });
}

// The sequence ]]> is not allowed in content, so "]]>b" fails at the >, offset 2. A bracket at the
// end may be the start of one, which is why "x]" gives only the x as data and a lone "]" gives
// trailingBracket. A lone CR waits in the same way for a possible LF, so that CR LF counts as one
// line end, while "\r\r" yields a newline for the first CR alone.
TEST(ContentScanner, BracketsAndLineEnds) {
    runCases({
        {content, "a]]>b", T::dataChars, "]]>b"},
        {content, "]]>b", T::invalid, ">b"},
        {content, "x]", T::dataChars, "]"},
        {content, "]", T::trailingBracket, nullptr},
        {content, "]]", T::trailingBracket, nullptr},
        {content, "]x", T::dataChars, ""},
        {content, "]]x", T::dataChars, "]x"},
        {content, "]]]>", T::dataChars, "]]>"},
        {content, "a]b]]c", T::dataChars, "]c"},
        {content, "\r", T::trailingCR, nullptr},
        {content, "\r\nx", T::dataNewline, "x"},
        {content, "\rx", T::dataNewline, "x"},
        {content, "\r\r", T::dataNewline, "\r"},
        {content, "\nx", T::dataNewline, "x"},
        {content, "a\rb", T::dataChars, "\rb"},
        {content, "a\nb", T::dataChars, "\nb"},
        {content, "\x01", T::invalid, "\x01"},
        {content, "a\x01", T::dataChars, "\x01"},
        {content, "\x0B", T::invalid, "\x0B"},
    });
}

// With namespaces a name has at most one colon, with a name start character on each side of it.
// "<a:b:c/>" then fails at offset 4, the second colon, and "<a:1/>" at the 1; without namespaces
// the colon is an ordinary name character. The end tag row has no limit, as "</a:b:c>" is expected
// to scan as endTag in both variants. In character data a colon means nothing special.
TEST(ContentScanner, NamespaceColons) {
    runCases({
        {content, "<a:b:c/>", T::invalid, ":c/>", nsOnly},
        {content, "<a:b:c/>", T::emptyElementNoAttributes, "", plainOnly},
        {content, "<a:1/>", T::invalid, "1/>", nsOnly},
        {content, "<a:1/>", T::emptyElementNoAttributes, "", plainOnly},
        {content, "<:a/>", T::invalid, ":a/>", nsOnly},
        {content, "<:a/>", T::emptyElementNoAttributes, "", plainOnly},
        {content, "<a:/>", T::invalid, "/>", nsOnly},
        {content, "<a:b/>", T::emptyElementNoAttributes, ""},
        {content, "<e x:y:z='1'/>", T::invalid, ":z='1'/>", nsOnly},
        {content, "<e x:y:z='1'/>", T::emptyElementWithAttributes, "", plainOnly},
        {content, "</a:b:c>", T::endTag, ""},
        {content, "&a:b;", T::invalid, ":b;", nsOnly},
        {content, "&a:b;", T::entityReference, "", plainOnly},
        {content, "<?a:b?>", T::invalid, ":b?>", nsOnly},
        {content, "<?a:b?>", T::processingInstruction, "", plainOnly},
        {content, "a:b", T::dataChars, ""},
    });
}

// One row covers encodings of different widths. For "été<" the data ends at offset 5 in UTF-8, 3
// in Latin-1 and 6 in UTF-16. One literal is split before its final b because a hex escape takes
// in as many hex digits as follow, and b is one.
TEST(ContentScanner, NonAsciiCharacters) {
    // The internal records also hold UTF-8, so rows about UTF-8 name rules or byte sequences name
    // both families.
    const unsigned u8 = utf8 | internal;
    runCases({
        {content, "<\xC3\xA9/>", T::emptyElementNoAttributes, ""},  // é
        {content, "<a\xC2\xB7/>", T::emptyElementNoAttributes, ""},  // middle dot: name character
        {content, "<\xC2\xB7/>", T::invalid, "\xC2\xB7/>", both, u8 | utf16},
        // ª, µ and º start names in the 8-bit and UTF-16 tables, but are no
        // name characters by the name tables of UTF-8.
        {content, "<\xC2\xAA/>", T::emptyElementNoAttributes, "", both, latin1 | utf16},
        {content, "<\xC2\xAA/>", T::invalid, "\xC2\xAA/>", both, u8},
        {content, "<\xC2\xB5\xC2\xBA/>", T::emptyElementNoAttributes, "", both, latin1 | utf16},
        {content, "<\xE4\xB8\xAD\xE6\x96\x87 a='\xE2\x82\xAC'/>", T::emptyElementWithAttributes, ""},
        {content, "<\xC3\x97/>", T::invalid, "\xC3\x97/>"},  // × is no letter
        {content, "\xC3\xA9t\xC3\xA9<", T::dataChars, "<"},
        // U+013C: in UTF-16LE its low byte is `<`; it is a letter.
        {content, "a\xC4\xBC" "b", T::dataChars, ""},
        {content, "<a\xC4\xBC/>", T::emptyElementNoAttributes, ""},
        // U+1F600 is a character but never a name character.
        {content, "\xF0\x9F\x98\x80x", T::dataChars, ""},
        {content, "<\xF0\x9F\x98\x80/>", T::invalid, "\xF0\x9F\x98\x80/>"},
        {content, "<a\xF0\x9F\x98\x80/>", T::invalid, "\xF0\x9F\x98\x80/>"},
        {content, "<!-- \xF0\x9F\x98\x80 -->", T::comment, ""},
        // Non-ASCII bytes are not XML in US-ASCII.
        {content, "\x80", T::invalid, "\x80", both, ascii},
        {content, "a\xFF", T::dataChars, "\xFF", both, ascii},
    });
}

// The bad sequences are overlong forms such as C0 80, a surrogate (ED A0 80 is U+D800), the
// noncharacters U+FFFE and U+FFFF, and values above U+10FFFF such as F4 90 80 80. The error is
// reported at the first byte of the sequence. Good data before it is delivered first, and the same
// holds for a cut sequence: "a" and E2 82 give the a as data, but inside a tag there is nothing to
// deliver and the answer is partialChar.
TEST(ContentScanner, BadUtf8Sequences) {
    // Prefixes of these rows may be answered in two ways. ED A0 can be a partial character or
    // already invalid at offset 0; runCases accepts either, since the whole sequence is invalid at
    // that offset.
    const unsigned u8 = utf8 | internal;
    runCases({
        {content, "\xC0\x80", T::invalid, "\xC0\x80", both, u8},
        {content, "a\xC0\x80", T::dataChars, "\xC0\x80", both, u8},
        {content, "\xED\xA0\x80", T::invalid, "\xED\xA0\x80", both, u8},
        {content, "\xEF\xBF\xBF", T::invalid, "\xEF\xBF\xBF", both, u8},
        {content, "\xEF\xBF\xBE", T::invalid, "\xEF\xBF\xBE", both, u8},
        {content, "\xE0\x9F\x80", T::invalid, "\xE0\x9F\x80", both, u8},
        {content, "\xF4\x90\x80\x80", T::invalid, "\xF4\x90\x80\x80", both, u8},
        {content, "\xF0\x8F\xBF\xBF", T::invalid, "\xF0\x8F\xBF\xBF", both, u8},
        {content, "\xF5\x80\x80\x80", T::invalid, "\xF5\x80\x80\x80", both, u8},
        {content, "\xFE", T::invalid, "\xFE", both, u8},
        {content, "\x80", T::invalid, "\x80", both, u8},
        {content, "a\x80", T::dataChars, "\x80", both, u8},
        {content, "\xE2\x82", T::partialChar, nullptr, both, u8},
        {content, "a\xE2\x82", T::dataChars, "\xE2\x82", both, u8},
        {content, "<a\xE2\x82", T::partialChar, nullptr, both, u8},
        {content, "<a\xC0\x80>", T::invalid, "\xC0\x80>", both, u8},
        {content, "<!--\xED\xA0\x80-->", T::invalid, "\xED\xA0\x80-->", both, u8},
    });
}

// Only ]]> ends a section, so < and & are plain data. A bracket or CR at the end gives
// partialToken and not the trailing codes of content, because a section has to be closed by
// further input. In "]]]>" the first bracket is data and the close begins at offset 1.
TEST(CdataScanner, Tokens) {
    runCases({
        {cdata, "", T::noToken, nullptr},
        {cdata, "abc]]>", T::dataChars, "]]>"},
        {cdata, "]]>x", T::cdataSectionClose, "x"},
        {cdata, "]", T::partialToken, nullptr},
        {cdata, "]]", T::partialToken, nullptr},
        {cdata, "]]x", T::dataChars, "]x"},
        {cdata, "]]]>", T::dataChars, "]]>"},
        {cdata, "]x", T::dataChars, ""},
        {cdata, "<&a;", T::dataChars, ""},
        {cdata, "\r", T::partialToken, nullptr},
        {cdata, "\r\n", T::dataNewline, ""},
        {cdata, "\rx", T::dataNewline, "x"},
        {cdata, "\nx", T::dataNewline, "x"},
        {cdata, "a\nx", T::dataChars, "\nx"},
        {cdata, "\x01", T::invalid, "\x01"},
        {cdata, "a\x01", T::dataChars, "\x01"},
        {cdata, "\xC3\xA9\xF0\x9F\x98\x80", T::dataChars, ""},
        {cdata, "\xED\xA0\x80", T::invalid, "\xED\xA0\x80", both, utf8},
        {cdata, "a\xE2\x82", T::dataChars, "\xE2\x82", both, utf8},
        {cdata, "\xE2\x82", T::partialChar, nullptr, both, utf8},
    });
}

// The input is the text between the quotes, so quote characters in it are data. Space comes as a
// token of its own, apart from data, while a tab written as "&#9;" is a charReference and can be
// told from a literal one. A < is an error even after data: "a<" is invalid at offset 1, whereas
// the content scanner would return the a first.
TEST(AttributeValueScanner, Tokens) {
    runCases({
        {attrValue, "", T::noToken, nullptr},
        {attrValue, "abc", T::dataChars, ""},
        {attrValue, "a b", T::dataChars, " b"},
        {attrValue, " b", T::attributeValueSpace, "b"},
        {attrValue, "\tb", T::attributeValueSpace, "b"},
        {attrValue, "&amp;x", T::entityReference, "x"},
        {attrValue, "&#9;", T::charReference, ""},
        {attrValue, "a&amp;", T::dataChars, "&amp;"},
        {attrValue, "&a", T::partialToken, nullptr},
        {attrValue, "<", T::invalid, "<"},
        {attrValue, "a<", T::invalid, "<"},
        {attrValue, "\r", T::trailingCR, nullptr},
        {attrValue, "\r\nx", T::dataNewline, "x"},
        {attrValue, "\rx", T::dataNewline, "x"},
        {attrValue, "\n", T::dataNewline, ""},
        {attrValue, "\"'>\xC3\xA9", T::dataChars, ""},
    });
}

// Parameter entity references are recognised here and markup is not, so "abc<x>" is data
// throughout. A % must begin a reference: "% x" is invalid, while the prolog scanner below returns
// a percent token for the same text.
TEST(EntityValueScanner, Tokens) {
    runCases({
        {entityValue, "", T::noToken, nullptr},
        {entityValue, "abc<x>", T::dataChars, ""},
        {entityValue, "%pe;x", T::parameterEntityReference, "x"},
        {entityValue, "a%pe;", T::dataChars, "%pe;"},
        {entityValue, "a&amp;", T::dataChars, "&amp;"},
        {entityValue, "&#65;", T::charReference, ""},
        {entityValue, "% x", T::invalid, " x"},
        {entityValue, "%%", T::invalid, "%"},
        {entityValue, "%1;", T::invalid, "1;"},
        {entityValue, "%", T::partialToken, nullptr},
        {entityValue, "%pe", T::partialToken, nullptr},
        {entityValue, "%a:b;", T::invalid, ":b;", nsOnly},
        {entityValue, "%a:b;", T::parameterEntityReference, "", plainOnly},
        {entityValue, "\r", T::trailingCR, nullptr},
        {entityValue, "\r\n", T::dataNewline, ""},
        {entityValue, "a\n", T::dataChars, "\n"},
    });
}

// In " \r" the space token stops before the CR, since an LF might follow; a CR on its own gives
// the negated code. After a keyword, % needs one more character: "<!ENTITY%x" is a keyword with a
// reference behind it, "<!ENTITY% x" is invalid, and "<!ENTITY%" has to wait. The % is left unread
// in the accepted case.
TEST(PrologScanner, SpaceDeclarationsAndMarkup) {
    runCases({
        {prolog, "", T::noToken, nullptr},
        {prolog, "  \n\tx", T::prologSpace, "x"},
        {prolog, "\r", -T::prologSpace, ""},
        {prolog, " \r", T::prologSpace, "\r"},
        {prolog, "\r\n", T::prologSpace, ""},
        {prolog, " \r\n ", T::prologSpace, ""},
        {prolog, "<!DOCTYPE a>", T::declarationOpen, " a>"},
        {prolog, "<!DOC1", T::invalid, "1"},
        {prolog, "<!ENTITY% x", T::invalid, "% x"},
        {prolog, "<!ENTITY%%", T::invalid, "%%"},
        {prolog, "<!ENTITY%x", T::declarationOpen, "%x"},
        {prolog, "<!ENTITY %x", T::declarationOpen, " %x"},
        {prolog, "<!ENTITY\n", T::declarationOpen, "\n"},
        {prolog, "<!ENTITY", T::partialToken, nullptr},
        {prolog, "<!ENTITY%", T::partialToken, nullptr},
        {prolog, "<!1", T::invalid, "1"},
        {prolog, "<![INCLUDE[", T::conditionalSectionOpen, "INCLUDE["},
        {prolog, "<!-- c -->", T::comment, ""},
        {prolog, "<?pi?>", T::processingInstruction, ""},
        {prolog, "<?xml version='1.0'?>", T::xmlDeclaration, ""},
        {prolog, "<a>", T::instanceStart, "<a>"},
        {prolog, "<\xC3\xA9>", T::instanceStart, "<\xC3\xA9>"},
        {prolog, "<1", T::invalid, "1"},
        {prolog, "<:a", T::invalid, ":a", nsOnly},
        {prolog, "<:a", T::instanceStart, "<:a", plainOnly},
        {prolog, "<", T::partialToken, nullptr},
        {prolog, ">", T::declarationClose, ""},
        {prolog, "@", T::invalid, "@"},
        {prolog, "\x01", T::invalid, "\x01"},
    });
}

// Several tokens are settled only by the character after them. A literal must be followed by a
// delimiter, so one at the end of input gives the negated code and "a"b fails at the b. A closing
// parenthesis may still take *, ? or +, and a closing bracket may begin ]]>. In "]]]>" the first
// bracket stands alone and the section close is left for the next call. Tokens such as ( and the
// comma need no such look ahead.
TEST(PrologScanner, PercentLiteralsAndPunctuation) {
    runCases({
        {prolog, "%pe;", T::parameterEntityReference, ""},
        {prolog, "% x", T::percent, " x"},
        {prolog, "%%", T::percent, "%"},
        {prolog, "%", T::partialToken, nullptr},
        {prolog, "%1;", T::invalid, "1;"},
        {prolog, "%pe", T::partialToken, nullptr},
        {prolog, "%pe ", T::invalid, " "},
        {prolog, "\"abc\" ", T::literal, " "},
        {prolog, "'a\"b'>", T::literal, ">"},
        {prolog, "\"a\"%", T::literal, "%"},
        {prolog, "\"a\"[", T::literal, "["},
        {prolog, "\"a\"b", T::invalid, "b"},
        {prolog, "\"a\"", -T::literal, nullptr},
        {prolog, "\"a", T::partialToken, nullptr},
        {prolog, "\"\x01\"", T::invalid, "\x01\""},
        {prolog, "\"<&%\" ", T::literal, " "},
        {prolog, "#PCDATA)", T::poundName, ")"},
        {prolog, "#PCDATA|", T::poundName, "|"},
        {prolog, "#PCDATA", -T::poundName, nullptr},
        {prolog, "#", T::partialToken, nullptr},
        {prolog, "#1", T::invalid, "1"},
        {prolog, "#A,", T::invalid, ","},
        {prolog, "#a:b)", T::invalid, ":b)", nsOnly},
        {prolog, "[", T::openBracket, ""},
        {prolog, "]", -T::closeBracket, nullptr},
        {prolog, "]]", T::partialToken, nullptr},
        {prolog, "]]>x", T::conditionalSectionClose, "x"},
        {prolog, "]x", T::closeBracket, "x"},
        {prolog, "]]]>", T::closeBracket, "]]>"},
        {prolog, "(", T::openParen, ""},
        {prolog, ")", -T::closeParen, nullptr},
        {prolog, ")*", T::closeParenAsterisk, ""},
        {prolog, ")?", T::closeParenQuestion, ""},
        {prolog, ")+", T::closeParenPlus, ""},
        {prolog, "),", T::closeParen, ","},
        {prolog, ")>", T::closeParen, ">"},
        {prolog, "))", T::closeParen, ")"},
        {prolog, ")a", T::invalid, "a"},
        {prolog, ",", T::comma, ""},
        {prolog, "|", T::verticalBar, ""},
    });
}

// The kind of name can change as it is read. With namespaces "a:b" is a prefixedName, a second
// colon turns it into a nameToken, and a colon with nothing behind it, as in "a:>", gives a
// nameToken too. Occurrence marks go with names and not with name tokens, so "a:b?" is a
// nameQuestion but "a:b:c?" fails at the mark. Unlike in a tag, "a:1" is accepted here as a
// prefixed name.
TEST(PrologScanner, NamesAndNameTokens) {
    runCases({
        {prolog, "abc ", T::name, " "},
        {prolog, "abc", -T::name, nullptr},
        {prolog, "abc?", T::nameQuestion, ""},
        {prolog, "abc*", T::nameAsterisk, ""},
        {prolog, "abc+", T::namePlus, ""},
        {prolog, "abc)", T::name, ")"},
        {prolog, "abc[", T::name, "["},
        {prolog, "abc%", T::name, "%"},
        {prolog, "abc=", T::invalid, "="},
        {prolog, "1a ", T::nameToken, " "},
        {prolog, "-a.b|", T::nameToken, "|"},
        {prolog, "1a?", T::invalid, "?"},
        {prolog, "1a", -T::nameToken, nullptr},
        {prolog, "a:b ", T::prefixedName, " ", nsOnly},
        {prolog, "a:b ", T::name, " ", plainOnly},
        {prolog, "a:1 ", T::prefixedName, " ", nsOnly},
        {prolog, "a:>", T::nameToken, ">", nsOnly},
        {prolog, "a:>", T::name, ">", plainOnly},
        {prolog, "a:", T::partialToken, nullptr, nsOnly},
        {prolog, "a:", -T::name, nullptr, plainOnly},
        {prolog, "a:b", -T::prefixedName, nullptr, nsOnly},
        {prolog, "a:b:c ", T::nameToken, " ", nsOnly},
        {prolog, "a:b?", T::nameQuestion, "", nsOnly},
        {prolog, "a:b:c?", T::invalid, "?", nsOnly},
        {prolog, ":a ", T::nameToken, " ", nsOnly},
        {prolog, ":a ", T::name, " ", plainOnly},
        {prolog, "\xC3\xA9t\xC3\xA9 ", T::name, " "},
        {prolog, "\xC2\xB7" "a ", T::nameToken, " "},
        {prolog, "\xC3\x97", T::invalid, "\xC3\x97"},
        {prolog, "\xF0\x9F\x98\x80", T::invalid, "\xF0\x9F\x98\x80"},
        {prolog, "\xEF\xBF\xBF", T::invalid, "\xEF\xBF\xBF", both, utf8},
        {prolog, "\xE2\x82", T::partialChar, nullptr, both, utf8},
        {prolog, "a\xE2\x82", T::partialChar, nullptr, both, utf8},
    });
}

// Scanning starts inside the section, so the opening of that section is not in the input. A
// further <![ adds a level and ]]> removes one: in the second row the first ]]> closes the inner
// section and the second ends the token, leaving x. In "<!<![" the second < must be looked at
// afresh, or the inner opening would be missed. Empty input is partialToken and not noToken, as
// the section is still open.
TEST(IgnoreSectionScanner, NestingAndEnd) {
    runCases({
        {ignore, "", T::partialToken, nullptr},
        {ignore, " a <![ b ]]> c ]]>x", T::ignoreSection, "x"},
        {ignore, "]]>", T::ignoreSection, ""},
        {ignore, "]]]>", T::ignoreSection, ""},
        {ignore, "<!<![]]>]]>", T::ignoreSection, ""},
        {ignore, "abc", T::partialToken, nullptr},
        {ignore, "<![ ]]>", T::partialToken, nullptr},
        {ignore, "<![", T::partialToken, nullptr},
        {ignore, "]]", T::partialToken, nullptr},
        {ignore, "a\x01", T::invalid, "\x01"},
        {ignore, "\xED\xA0\x80]]>", T::invalid, "\xED\xA0\x80]]>", both, utf8},
    });
}

// The internal records treat CR as white space: their text has had its line
// ends normalised already.
TEST(InternalRecords, CarriageReturnIsSpace) {
    for (const XML_Encoding* enc : {XML_InternalUtf8Encoding(), XML_InternalUtf8EncodingNS()}) {
        EXPECT_EQ(enc->byteClass[0x0D], XML_ByteClass::space);
        // The CR does not break the data: the token covers the three bytes, where the other
        // records stop in front of the CR.
        Result r = scan(enc->tokenizeContent, enc, "a\rb");
        EXPECT_EQ(r.code, T::dataChars);
        EXPECT_EQ(r.next, 3);
        // A CR is a single space at once, with no wait for an LF and no dataNewline code.
        r = scan(enc->tokenizeAttributeValue, enc, "\rb");
        EXPECT_EQ(r.code, T::attributeValueSpace);
        EXPECT_EQ(r.next, 1);
        // The code is positive here, as the CR is complete in itself; the other records answer the
        // same input with the negated code.
        r = scan(enc->tokenizeProlog, enc, "\r");
        EXPECT_EQ(r.code, T::prologSpace);
        EXPECT_EQ(r.next, 1);
    }
}

// UTF-16 units that no UTF-8 text in the tables above spells.
TEST(Utf16Scanners, SurrogatesOddBytesAndHighBytes) {
    // The input is given as unit values, and units16 lays them out in the byte order of the
    // family. The expected offsets are in bytes, two for each unit, and so are the same for both
    // orders.
    for (Family f : {utf16le, utf16be}) {
        for (const Record& r : records()) {
            if (r.family != f)
                continue;
            SCOPED_TRACE(r.name);
            auto u = [&](std::initializer_list<unsigned> units) { return units16(f, units); };
            // A high surrogate must be followed by a low one.
            Result res = scan(r.enc->tokenizeContent, r.enc, u({'a', 0xD83D, 'b'}));
            // The data before the broken pair is delivered first, up to offset 2; the pair is
            // reported when a scan begins at it, as in the next check.
            EXPECT_EQ(res.code, T::dataChars);
            EXPECT_EQ(res.next, 2);
            res = scan(r.enc->tokenizeContent, r.enc, u({0xD83D, 'b'}));
            EXPECT_EQ(res.code, T::invalid);
            EXPECT_EQ(res.next, 0);
            // At the end of input the low half may still arrive, so this is a partial character
            // and not an error.
            res = scan(r.enc->tokenizeContent, r.enc, u({0xD83D}));
            EXPECT_EQ(res.code, T::partialChar);
            // The second unit is another high surrogate, so the first has no partner. The error
            // stays at offset 0 although the last two units would form a valid character.
            res = scan(r.enc->tokenizeCdataSection, r.enc, u({0xD83D, 0xD83D, 0xDE00}));
            EXPECT_EQ(res.code, T::invalid);
            EXPECT_EQ(res.next, 0);
            // Inside a literal the error points to the surrogate itself, after the two bytes of
            // the opening quote.
            res = scan(r.enc->tokenizeProlog, r.enc, u({'"', 0xD83D, '"'}));
            EXPECT_EQ(res.code, T::invalid);
            EXPECT_EQ(res.next, 2);
            res = scan(r.enc->tokenizeContent, r.enc, u({0xDC00}));  // lone low surrogate
            EXPECT_EQ(res.code, T::invalid);
            res = scan(r.enc->tokenizeContent, r.enc, u({0xFFFE}));
            EXPECT_EQ(res.code, T::invalid);
            // U+FFFF is not an XML character, but the a in front of it is returned before that is
            // reported, as with other invalid characters in content.
            res = scan(r.enc->tokenizeContent, r.enc, u({'a', 0xFFFF}));
            EXPECT_EQ(res.code, T::dataChars);
            EXPECT_EQ(res.next, 2);
            // A trailing odd byte waits for more input.
            res = scan(r.enc->tokenizeContent, r.enc, u({'a'}) + 'b');
            EXPECT_EQ(res.code, T::dataChars);
            EXPECT_EQ(res.next, 2);
            // One byte is less than a UTF-16 unit, so even its character is unknown. The scanners
            // must ask for more and not read it as the ASCII <.
            for (auto s : {r.enc->tokenizeContent, r.enc->tokenizeProlog, r.enc->tokenizeCdataSection,
                           r.enc->tokenizeIgnoreSection, r.enc->tokenizeAttributeValue,
                           r.enc->tokenizeEntityValue})
                EXPECT_EQ(scan(s, r.enc, "<").code, T::partialToken);
            // ASCII comparisons also need a high byte of 0: U+0178 (low byte
            // x) is not the x of a hex reference, U+015D (low byte ]) is no `]`.
            res = scan(r.enc->tokenizeContent, r.enc, u({'&', '#', 0x0178, '4', ';'}));
            EXPECT_EQ(res.code, T::invalid);
            // Two units were accepted, & and #, so the third unit at byte 4 is the one refused.
            EXPECT_EQ(res.next, 4);
            res = scan(r.enc->tokenizeCdataSection, r.enc, u({']', 0x015D, '>'}));
            EXPECT_EQ(res.code, T::dataChars);
            // The three units are data up to the end, as no ]]> was seen.
            EXPECT_EQ(res.next, 6);
            // The low byte of U+0144 is 44, the letter D. The keyword must fail at that unit, the
            // fifth, which is byte 8.
            res = scan(r.enc->tokenizeContent, r.enc, u({'<', '!', '[', 'C', 0x0144, 'A', 'T', 'A', '['}));
            EXPECT_EQ(res.code, T::invalid);
            EXPECT_EQ(res.next, 8);
            // The low byte of U+016C is 6C, the letter l. The target is therefore another name
            // than xml, and the result is an ordinary instruction and not an XML declaration.
            res = scan(r.enc->tokenizeContent, r.enc, u({'<', '?', 'x', 'm', 0x016C, '?', '>'}));
            EXPECT_EQ(res.code, T::processingInstruction);
        }
    }
}

}  // namespace
