// The serialiser on its own: the escaping of each mode and method, text cut
// inside a UTF-8 sequence, the buffer's pieces, and a data line that refuses.
#include "engine/output/serializer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/outputdef.h"
#include "tests/engine/output/output_fixture.h"

namespace {

// Records the size of every piece handed to save.
class PieceLine : public MemoryDataLine {
public:
    PieceLine() : MemoryDataLine("~OUTPUT") {}
    int save(Situation& situation, const char* bytes, int count) override
    {
        // The size is noted before the base class decides whether to accept it, so a refused save
        // still adds an entry. The refusal tests count entries to tell whether save was called
        // again.
        pieces.push_back(count);
        return MemoryDataLine::save(situation, bytes, count);
    }
    std::vector<int> pieces;
};

// Members are constructed in declaration order, so line and definition must stay above serializer,
// whose constructor takes them. The initialise call sits in the constructor body because it needs
// situation and serializer complete.
struct SerializerRun {
    explicit SerializerRun(int method) : serializer(line, definition) { serializer.initialise(situation, method); }
    std::string done()
    {
        // Output that is still buffered reaches the line only through this flush, so written must
        // not be read before it.
        EXPECT_EQ(serializer.flush(situation), 0);
        return line.written;
    }
    OutputSituation situation;
    PieceLine line;
    OutputDefinition definition;
    OutputSerializer serializer;
};

struct EscapeCase {
    const char* name;
    int method;
    int mode;
    std::string input;
    std::string expected;
};

// In these literals a hex escape runs on as long as hex digits follow, so the character after one
// must not be 0-9 or a-f. "\xff\x80z" is three bytes because z ends the second escape. The case
// "&{a} & &" covers an ampersand before a brace, one before a space and one as the last byte of
// the input.
const EscapeCase kEscapeCases[] = {
    {"TextXml", OUTPUT_XML, ESCAPE_TEXT, "a<b&c>d\"'\t", "a&lt;b&amp;c&gt;d\"'\t"},
    {"AttributeXmlKeepsGreaterThan", OUTPUT_XML, ESCAPE_ATTRIBUTE, "a<b&c>d\"", "a&lt;b&amp;c>d&quot;"},
    {"AttributeWhitespaceIsReferenced", OUTPUT_XML, ESCAPE_ATTRIBUTE, "a\tb\nc\rd e", "a&#9;b&#10;c&#13;d e"},
    {"AttributeHtmlEscapesGreaterThan", OUTPUT_XHTML, ESCAPE_ATTRIBUTE, "a>b", "a&gt;b"},
    {"AttributeKeepsNonAscii", OUTPUT_XML, ESCAPE_ATTRIBUTE, "\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\xac"},
    {"UriSpaceAndEAcute", OUTPUT_HTML, ESCAPE_URI, "x y/\xc3\xa9", "x%20y/%c3%a9"},
    {"UriMarkupCharacters", OUTPUT_HTML, ESCAPE_URI, "a&b<c>\"\t", "a&amp;b&lt;c&gt;%22%09"},
    {"HtmlAttributeKeepsMost", OUTPUT_HTML, ESCAPE_HTML_ATTRIBUTE, "x y \xc3\xa9 <b> \"q\"",
     "x y \xc3\xa9 <b> &quot;q&quot;"},
    {"HtmlAttributeAmpersandBeforeBrace", OUTPUT_HTML, ESCAPE_HTML_ATTRIBUTE, "&{a} & &", "&{a} &amp; &amp;"},
    {"HtmlAttributeWhitespace", OUTPUT_HTML, ESCAPE_HTML_ATTRIBUTE, "\t\n", "&#9;&#10;"},
    {"XmlUriKeepsGreaterThan", OUTPUT_XML, ESCAPE_NS_URI, "a b>\xc3\xa9", "a%20b>%c3%a9"},
    {"RawCopiesAll", OUTPUT_XML, ESCAPE_RAW, "<&>\"", "<&>\""},
    // Cut and malformed sequences go byte by byte, whole in every mode.
    {"UriCutSequence", OUTPUT_HTML, ESCAPE_URI, "a\xe2\x82", "a%e2%82"},
    {"UriMalformedByte", OUTPUT_HTML, ESCAPE_URI, "\xff\x80z", "%ff%80z"},
    {"TextCutSequence", OUTPUT_XML, ESCAPE_TEXT, "a\xf0\x9f", "a\xf0\x9f"},
    {"AttributeLoneContinuation", OUTPUT_XML, ESCAPE_ATTRIBUTE, "\x80&", "\x80&amp;"},
};

class Escaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, WritesExpectedBytes)
{
    const EscapeCase& c = GetParam();
    // The method is fixed when the run is built, while the mode goes with each write call, so each
    // case needs its own run.
    SerializerRun run(c.method);
    // An exactly sized heap copy: reading past its end would be caught.
    std::unique_ptr<char[]> bytes(new char[c.input.size()]);
    std::memcpy(bytes.get(), c.input.data(), c.input.size());
    ASSERT_EQ(run.serializer.write(run.situation, bytes.get(), static_cast<int>(c.input.size()), c.mode), 0);
    EXPECT_EQ(run.done(), c.expected);
}

// The name field becomes part of the test name, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, Escaping, testing::ValuesIn(kEscapeCases),
                         [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

TEST(SerializerHostile, SequenceCutByTheLengthIsNotReadPast)
{
    // The length ends inside the sequence: only the lead byte is seen.
    struct Cut {
        int method, mode;
        std::string expected;
    };
    // The third case is an ampersand alone. In this mode the byte after it decides the result,
    // since "&{" stays as it is, but with a length of 1 there is no next byte to look at and
    // "&amp;" is expected.
    for (const Cut& c : {Cut{OUTPUT_HTML, ESCAPE_URI, "%c3"}, Cut{OUTPUT_XML, ESCAPE_TEXT, "\xc3"},
                         Cut{OUTPUT_HTML, ESCAPE_HTML_ATTRIBUTE, "&amp;"}}) {
        SerializerRun run(c.method);
        // A one-byte heap block has no terminator behind it, unlike a string literal, so a memory
        // checker can notice a read of a second byte.
        std::unique_ptr<char[]> one(new char[1]);
        one[0] = c.mode == ESCAPE_HTML_ATTRIBUTE ? '&' : '\xc3';
        ASSERT_EQ(run.serializer.write(run.situation, one.get(), 1, c.mode), 0);
        EXPECT_EQ(run.done(), c.expected) << c.mode;
    }
}

TEST(SerializerBuffer, GoesToTheLineInPiecesOfMoreThan1024Bytes)
{
    SerializerRun run(OUTPUT_XML);
    std::string expected;
    // Escapes, long runs and single bytes mixed.
    for (int i = 0; i < 400; ++i) {
        // Each i divisible by 3, 0 included, sends "<&>", which grows from 3 bytes to 13. Any
        // other i sends i plain bytes. That makes 134 * 13 + 53067 = 54809 bytes in all, enough to
        // fill the buffer many times.
        std::string piece = i % 3 ? std::string(static_cast<std::size_t>(i), 'x') : "<&>";
        ASSERT_EQ(run.serializer.write(run.situation, piece.data(), static_cast<int>(piece.size()), ESCAPE_TEXT), 0);
        expected += i % 3 ? piece : "&lt;&amp;&gt;";
    }
    EXPECT_EQ(run.done(), expected);
    // With at least three pieces the loop below checks two or more of them and cannot pass by
    // doing nothing.
    ASSERT_GT(run.line.pieces.size(), 2u);
    // The last piece is left out because it comes from the final flush and may be of any size.
    // Writing i + 1 < size() also avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < run.line.pieces.size(); ++i) {
        EXPECT_GT(run.line.pieces[i], OutputSerializer::kFlushAt);
        EXPECT_LE(run.line.pieces[i], OutputSerializer::kBufferSize);
    }
}

TEST(SerializerRefusedWrite, ReportsOnceAndStops)
{
    // A limit of 0 makes the line refuse from the first byte. With 1088 some output gets through
    // first, so the failure comes in the middle of the 5000-byte write.
    for (long acceptedBytes : {0L, 1088L}) {
        SerializerRun run(OUTPUT_XML);
        run.line.refuseWritesAfter(acceptedBytes);
        std::string big(5000, 'a');
        EXPECT_EQ(run.serializer.write(run.situation, big.data(), static_cast<int>(big.size()), ESCAPE_TEXT), 1);
        // This count is taken after the first failure. If it is unchanged after the three calls
        // below, none of them reached save.
        std::size_t savesAfterFailure = run.line.pieces.size();
        // Every later write fails at once and leaves the buffer alone.
        EXPECT_EQ(run.serializer.write(run.situation, "<", 1, ESCAPE_TEXT), 1);
        EXPECT_EQ(run.serializer.writeFinalNewline(run.situation), 1);
        EXPECT_EQ(run.serializer.flush(run.situation), 1);
        EXPECT_EQ(run.line.pieces.size(), savesAfterFailure);
        // Four calls returned 1, but just the first may report, so the count is exactly one.
        EXPECT_EQ(run.situation.count(MT_ERROR, 64), 1);
        EXPECT_EQ(run.line.written.size(), static_cast<std::size_t>(acceptedBytes));
    }
}

TEST(SerializerRefusedWrite, PendingErrorIsNotCoveredBy64)
{
    SerializerRun run(OUTPUT_XML);
    run.line.refuseWritesAfter(0);
    // Error 63 has to be pending before the write fails, as the test is about which of the two
    // errors remains visible.
    run.situation.reportMessage(MT_ERROR, 63, Str("~OUTPUT"), Str());
    // One byte only goes into the buffer, so the write succeeds although the line accepts nothing.
    // The refusal shows up at the flush.
    ASSERT_EQ(run.serializer.write(run.situation, "x", 1, ESCAPE_TEXT), 0);
    EXPECT_EQ(run.serializer.flush(run.situation), 1);
    EXPECT_FALSE(run.situation.hasMessage(MT_ERROR, 64));
}

}  // namespace
