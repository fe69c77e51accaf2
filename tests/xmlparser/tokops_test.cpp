// The record operations on accepted text (attributes, references, names,
// white space, positions, public identifiers), in every built-in record.
#include <gtest/gtest.h>

#include "tests/xmlparser/tokfamilies.h"

namespace {

using namespace toktest;

// Byte offset in the family's encoding of the UTF-8 offset in text.
std::ptrdiff_t offsetIn(Family f, const std::string& text, std::size_t utf8Offset) {
    // The offset must fall between two characters. Inside one, the cut text is no longer UTF-8 and
    // encodeFor returns nothing for UTF-16. After "\xC3\xA9", offset 2 becomes 1 in ISO-8859-1 and
    // stays 2 in UTF-16.
    return static_cast<std::ptrdiff_t>(encodeFor(f, text.substr(0, utf8Offset))->size());
}

// Runs body(record, encoded text) for every record that can write text.
template <class Body>
void forEachRecord(const std::string& text, Body body) {
    for (const Record& r : records()) {
        // A text with a character outside the encoding, such as the euro sign for ISO-8859-1, is
        // passed over there without a failure; the UTF-8 and UTF-16 records still run it.
        auto bytes = encodeFor(r.family, text);
        if (!bytes)
            continue;
        SCOPED_TRACE(std::string(r.name) + " \"" + text + "\"");
        body(r, *bytes);
    }
}

struct AttrCase {
    std::string tag;
    std::vector<std::string> names;   // as written
    std::vector<std::string> values;  // raw, as written
    // 1 when the value has no leading, trailing or doubled space, no other white space and no
    // reference: "x y" is 1, "x  y" and "&amp;" are 0.
    std::vector<int> normalized;
};

TEST(CollectAttributes, SpansAndNormalisedFlags) {
    const AttrCase cases[] = {
        {"<e>", {}, {}, {}},
        {"<e/>", {}, {}, {}},
        {"<e a='1'>", {"a"}, {"1"}, {1}},
        {"<e a = \"x y\" b='z'/>", {"a", "b"}, {"x y", "z"}, {1, 1}},
        {"<e a=' x'>", {"a"}, {" x"}, {0}},
        {"<e a='x  y'>", {"a"}, {"x  y"}, {0}},
        {"<e a='x '>", {"a"}, {"x "}, {0}},
        {"<e a='x\ty'>", {"a"}, {"x\ty"}, {0}},
        {"<e a='x\ny'>", {"a"}, {"x\ny"}, {0}},
        {"<e a='&amp;'>", {"a"}, {"&amp;"}, {0}},
        {"<e a=\"it's\" b='say \"hi\"'>", {"a", "b"}, {"it's", "say \"hi\""}, {1, 1}},
        {"<e a='/>' b='>'>", {"a", "b"}, {"/>", ">"}, {1, 1}},
        {"<e\n\xC3\xA9=''\r\nz:q='\xE2\x82\xAC'>", {"\xC3\xA9", "z:q"}, {"", "\xE2\x82\xAC"}, {1, 1}},
        // Long names and values, with what matters after a plain run.
        {"<e long-name.x\xC3\xA9y='abc&amp;def' z='a\xE2\x82\xAC" "b c' w='plain value\n'>",
         {"long-name.x\xC3\xA9y", "z", "w"}, {"abc&amp;def", "a\xE2\x82\xAC" "b c", "plain value\n"}, {0, 1, 0}},
    };
    for (const AttrCase& c : cases) {
        forEachRecord(c.tag, [&](const Record& r, const std::string& bytes) {
            // Returning from the lambda leaves out this record only; the other records still run
            // the case.
            if (r.family == internal && c.tag.find('\r') != std::string::npos)
                return;
            XML_AttributeSpan spans[4];
            // No end pointer is passed: the tag must be complete, since its own ">" is what stops
            // the call.
            int n = r.enc->collectAttributes(r.enc, bytes.data(), 4, spans);
            // ASSERT and not EXPECT, because the loop below indexes both spans and the expected
            // lists by n.
            ASSERT_EQ(n, static_cast<int>(c.names.size()));
            // The expected places are found in the UTF-8 tag and then converted by offsetIn. In <e
            // a = "x y" b='z'/> "a=" is not found, so "a " gives 3; the "=" is at 5, the quote at
            // 7 and the value at 8. The search for "b=" goes on from 8 + 3 = 11 and finds 13, so
            // text inside an earlier value can't be taken for a name.
            std::size_t searchFrom = 0;
            for (int i = 0; i < n; ++i) {
                std::size_t nameAt = c.tag.find(c.names[i] + "=", searchFrom);
                if (nameAt == std::string::npos)
                    nameAt = c.tag.find(c.names[i] + " ", searchFrom);
                std::size_t valueAt = c.tag.find_first_of("'\"", c.tag.find('=', nameAt)) + 1;
                searchFrom = valueAt + c.values[i].size();
                EXPECT_EQ(spans[i].name - bytes.data(), offsetIn(r.family, c.tag, nameAt)) << i;
                EXPECT_EQ(spans[i].nameEnd - bytes.data(),
                          offsetIn(r.family, c.tag, nameAt + c.names[i].size()))
                    << i;
                EXPECT_EQ(spans[i].valueStart - bytes.data(), offsetIn(r.family, c.tag, valueAt)) << i;
                EXPECT_EQ(spans[i].valueEnd - bytes.data(),
                          offsetIn(r.family, c.tag, valueAt + c.values[i].size()))
                    << i;
                EXPECT_EQ(spans[i].normalized, c.normalized[i]) << i;
            }
        });
    }
}

// The return value is the number of attributes in the tag, not of spans filled, so a caller can
// see that its array was too small and come back with a larger one.
TEST(CollectAttributes, CountsBeyondTheRoomGiven) {
    forEachRecord("<e a='1' b='2' c=' 3'/>", [](const Record& r, const std::string& bytes) {
        XML_AttributeSpan spans[2] = {};
        XML_AttributeSpan guard = spans[1];
        EXPECT_EQ(r.enc->collectAttributes(r.enc, bytes.data(), 1, spans), 3);
        // "<e a='" is 6 characters, so the value starts at byte 6 in the 8-bit records and at 12
        // in UTF-16.
        EXPECT_EQ(spans[0].valueStart - bytes.data(), offsetIn(r.family, "<e a='", 6));
        EXPECT_EQ(spans[1].name, guard.name);  // only the first span is written
        // With room for 0 the array pointer may be null, and the call just counts.
        EXPECT_EQ(r.enc->collectAttributes(r.enc, bytes.data(), 0, nullptr), 3);
    });
}

TEST(DecodeCharReference, ValuesAndForbiddenCharacters) {
    // A value of -1 marks a number that is no XML character: zero and other control characters,
    // surrogates (57343 is 0xDFFF), 0xFFFE, 0xFFFF and whatever is above 0x10FFFF, which is
    // 1114111. Leading zeros don't count against a number, while one too long for 32 bits must
    // give -1 and not a wrapped value.
    const struct {
        const char* ref;
        int value;
    } cases[] = {
        {"&#x41;", 0x41},    {"&#65;", 65},        {"&#9;", 9},             {"&#xa;", 10},
        {"&#13;", 13},       {"&#x20AC;", 0x20AC}, {"&#x10FFFF;", 0x10FFFF}, {"&#1114111;", 0x10FFFF},
        {"&#1114112;", -1},  {"&#x110000;", -1},   {"&#0;", -1},            {"&#x1F;", -1},
        {"&#xFFFE;", -1},    {"&#xffff;", -1},     {"&#xD800;", -1},        {"&#57343;", -1},
        {"&#000000065;", 65}, {"&#99999999999999999999;", -1}, {"&#xFFFFFFFFFFFF41;", -1},
    };
    for (const auto& c : cases)
        forEachRecord(c.ref, [&](const Record& r, const std::string& bytes) {
            // The pointer is at the "&", and the ";" in the text ends the reading.
            EXPECT_EQ(r.enc->decodeCharReference(r.enc, bytes.data()), c.value);
        });
}

TEST(BuiltinEntityChar, FiveNamesOnly) {
    const struct {
        const char* name;
        int ch;
    } cases[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'},
                 {"l", 0},    {"ltx", 0},  {"Amp", 0},   {"", 0},        {"quot2", 0}};
    for (const auto& c : cases)
        forEachRecord(c.name, [&](const Record& r, const std::string& bytes) {
            // The range holds the bare name without "&" and ";". It has to match as a whole and in
            // case: "l" is too short, "ltx" and "quot2" go on after a known name, and "Amp"
            // differs in its first letter.
            EXPECT_EQ(r.enc->builtinEntityChar(r.enc, bytes.data(), bytes.data() + bytes.size()), c.ch);
        });
}

TEST(EqualsAsciiWord, WholeSpanMustMatch) {
    const struct {
        const char* span;
        const char* word;
        int equal;
    } cases[] = {{"version", "version", 1}, {"versio", "version", 0}, {"versions", "version", 0},
                 {"Version", "version", 0}, {"", "", 1},              {"a", "", 0},
                 {"", "a", 0}};
    for (const auto& c : cases)
        forEachRecord(c.span, [&](const Record& r, const std::string& bytes) {
            // Only the span is in the record's encoding; the word stays a plain ASCII C string in
            // the UTF-16 records too. "versio" and "versions" check that neither side may end
            // before the other.
            EXPECT_EQ(r.enc->equalsAsciiWord(r.enc, bytes.data(), bytes.data() + bytes.size(), c.word),
                      c.equal);
        });
    // A UTF-16 unit matches only with a high byte of 0.
    for (Family f : {utf16le, utf16be}) {
        const XML_Encoding* enc =
            XML_EncodingTable[static_cast<int>(f == utf16le ? XML_EncodingIndex::utf16le : XML_EncodingIndex::utf16be)];
        // 0x0178 has the low byte 0x78, which is "x". A comparison of low bytes alone would take
        // these units for "xml".
        std::string s = units16(f, {0x0178, 'm', 'l'});
        EXPECT_EQ(enc->equalsAsciiWord(enc, s.data(), s.data() + s.size(), "xml"), 0);
    }
}

TEST(MeasureName, RunOfNameCharacters) {
    // Each text ends in a character that can't be in a name, since measureName gets no end pointer
    // and stops only there. The colon belongs to the run in the namespace records as well, so
    // "a:b-c.d_9" is 9 characters in both tables.
    const struct {
        const char* text;
        std::size_t nameBytes;  // in the UTF-8 text
    } cases[] = {
        {"abc>", 3}, {"a:b-c.d_9 x", 9}, {"\xC3\xA9t\xC3\xA9=", 5}, {"\xE4\xB8\xAD/", 3}, {"x\"", 1},
    };
    for (const auto& c : cases)
        forEachRecord(c.text, [&](const Record& r, const std::string& bytes) {
            // The result is in bytes of the record's encoding: the third text gives 5 in UTF-8, 3
            // in ISO-8859-1 and 6 in UTF-16.
            EXPECT_EQ(r.enc->measureName(r.enc, bytes.data()), offsetIn(r.family, c.text, c.nameBytes));
        });
}

TEST(SkipWhitespace, SpaceTabCrLf) {
    forEachRecord(" \t\r\n x", [](const Record& r, const std::string& bytes) {
        // The "x" is the last unit, so the expected pointer is one unit before the end. It also
        // stops the call, which is given no limit.
        EXPECT_EQ(r.enc->skipWhitespace(r.enc, bytes.data()), bytes.data() + bytes.size() - r.enc->minUnitBytes);
    });
    forEachRecord("x ", [](const Record& r, const std::string& bytes) {
        EXPECT_EQ(r.enc->skipWhitespace(r.enc, bytes.data()), bytes.data());
    });
}

TEST(AdvancePosition, LinesAndColumnsInCharacters) {
    // line and column are what the text adds from a start of 0, 0. A CR LF pair is one line end
    // and a lone CR is one too, so "a\rb\r\rc" has three. A character of several bytes, or of two
    // UTF-16 units, is one column.
    const struct {
        const char* text;
        std::uint32_t line, column;
    } cases[] = {
        {"", 0, 0},
        {"abc", 0, 3},
        {"ab\ncd", 1, 2},
        {"ab\r\ncd", 1, 2},
        {"a\rb\r\rc", 3, 1},
        {"\r\n\n", 2, 0},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0, 3},
        {"x\n\xE4\xB8\xAD", 1, 1},
        // Runs longer than the eight-byte step: LFs at several places in a
        // step, a CR LF pair and a multi-byte character across two steps.
        {"abcdefghijklmnopqrstuvwxyz", 0, 26},
        {"abc\ndefgh\nij\nklmnopqrstu", 3, 11},
        {"\n\n\n\n\n\n\n\nab", 8, 2},
        {"abcdefg\r\nhijklmnop", 1, 9},
        {"abcdefghijklmno\r\npq", 1, 2},
        {"abcdefg\xC3\xA9hijklmnopq", 0, 18},
        {"abcdef\xE2\x82\xACxyzabcdefgh\n1234567", 1, 7},
    };
    for (const auto& c : cases)
        forEachRecord(c.text, [&](const Record& r, const std::string& bytes) {
            if (r.family == internal && std::string(c.text).find('\r') != std::string::npos)
                return;
            // A start other than zero shows that the call adds to the position it is given. "abc"
            // goes from 5, 7 to 5, 10, while "ab\ncd" goes to 6, 2, as a line end sets the column
            // back to 0 before counting on.
            XML_Position pos{5, 7};
            r.enc->advancePosition(r.enc, bytes.data(), bytes.data() + bytes.size(), &pos);
            EXPECT_EQ(pos.line, 5 + c.line);
            EXPECT_EQ(pos.column, c.line ? c.column : 7 + c.column);
        });
}

TEST(CheckPublicId, PubidCharactersOnly) {
    // Literals are passed with their quotes, and the offsets count the opening one: in "a\tb" the
    // tab is at 2. CR, LF and space are allowed but a tab is not, and an apostrophe may stand
    // inside double quotes.
    const struct {
        std::string literal;
        int ok;
        std::size_t bad;  // UTF-8 offset of the first bad character
    } cases[] = {
        {"\"-//W3C//DTD XHTML 1.0 Strict//EN\"", 1, 0},
        {"'a-z A-Z 0-9 -()+,./:=?;!*#@$_%\r\n'", 1, 0},
        {"\"\"", 1, 0},
        {"\"a'b\"", 1, 0},
        {"\"a\tb\"", 0, 2},
        {"\"caf\xC3\xA9\"", 0, 4},
        {"\"a{b\"", 0, 2},
        {"\"<\"", 0, 1},
        {"\"a\\\"", 0, 2},
    };
    for (const auto& c : cases)
        forEachRecord(c.literal, [&](const Record& r, const std::string& bytes) {
            const char* bad = nullptr;
            int ok = r.enc->checkPublicId(r.enc, bytes.data(), bytes.data() + bytes.size(), &bad);
            EXPECT_EQ(ok, c.ok);
            // For an accepted literal the bad column is only a filler and is not compared.
            if (!c.ok) {
                EXPECT_EQ(bad - bytes.data(), offsetIn(r.family, c.literal, c.bad));
            }
        });
}

}  // namespace
