// Messages and error mapping: the code map and every template row against
// the golden file extracted from the message-text source (message_texts.py),
// the formatter, system-error conversion, error construction and the
// location record.
#include "component/api/messages.h"
#include "component/api/messagetexts.h"
#include "engine/base/xslcodes.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "host_fixture.h"
#include "xmlparser/xmlparse.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace MOK_T_NMT;

class Messages : public HostTest {};

struct Golden {
    std::map<std::string, std::map<int, std::string>> rows;  // table -> row -> text
    std::map<int, std::pair<int, std::string>> map;          // engine code -> (host code, domain)
};

// Reads tab-separated lines of two shapes: the word map with engine code, host code and domain, or
// a table name with row number and text. A function that returns a value cannot use ASSERT, so a
// missing file is reported and yields empty maps, which the size checks in the tests then stop on.
Golden readGolden()
{
    Golden g;
    std::ifstream in("tests/component/api/message_texts.golden");
    EXPECT_TRUE(in) << "message_texts.golden not found (run from the repository root)";
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        // getline() yields no field after a trailing tab, so a row with an empty text arrives as
        // two fields and gets its third added below.
        while (std::getline(ss, field, '\t'))
            f.push_back(field);
        if (f.size() == 2)
            f.push_back("");  // an empty row
        if (f[0] == "map")
            g.map[std::stoi(f[1])] = {std::stoi(f[2]), f[3]};
        else
            g.rows[f[0]][std::stoi(f[1])] = f[2];
    }
    return g;
}

// Rows that differ from the source by ruling: the XPath token limit, template
// nesting and keys used while built have rows of their own, and the parser's
// second table runs to 1047 with the parser's own texts for its late codes.
const std::map<int, std::string> kTransformerRulings = {
    {63, "Template nesting too deep for the stack"},
    {64, "Key '{0}' used while it is being built"},
    {100, "XPath expression too long: more than 3000 tokens"},
};
// Offsets from 1000, so 27 stands for code 1027. For these the expected text is what
// XML_GetErrorText() answers, whatever the golden file has.
const std::set<int> kParserOwnTexts = {27, 29, 30, 31, 32, 36, 41, 43, 46, 47};

// A row that is empty in the golden file must come out of the lookup as its table's placeholder
// text, not as an empty string.
std::string orFallback(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

TEST_F(Messages, EveryTemplateRowIsExactlyTheSourceText)
{
    Golden g = readGolden();
    // Indexing a map creates a missing table as an empty one. Without the size checks a misnamed
    // table would make the loops run over nothing and pass.
    ASSERT_EQ(g.rows["transformer"].size(), 113u);
    // The pair is copied on purpose: a ruling below replaces the text, and g must not change. The
    // other loops only read and bind by reference.
    for (auto [row, text] : g.rows["transformer"]) {
        if (kTransformerRulings.count(row))
            text = kTransformerRulings.at(row);
        EXPECT_EQ(transformerMessageTemplate(row), orFallback(text, "[undefined transformer message]")) << row;
    }
    ASSERT_EQ(g.rows["system"].size(), 130u);
    for (const auto& [row, text] : g.rows["system"])
        EXPECT_EQ(systemMessageTemplate(row), orFallback(text, "[undefined system message]")) << row;
    // The sum follows the three number ranges: 158 rows below 1000, 31 rows from 1000 to 1030, and
    // 3 rows from 2000 up.
    ASSERT_EQ(g.rows["parser"].size(), 158u + 31u + 3u);
    for (const auto& [row, text] : g.rows["parser"]) {
        // Rows with the parser's own text are passed over here, since the golden text is not the
        // expected one; the loop over 0 to 47 checks them.
        if (row < 1000 || row >= 2000 || !kParserOwnTexts.count(row - 1000)) {
            EXPECT_EQ(parserMessageTemplate(row), orFallback(text, "[undefined parser message]")) << row;
        }
    }
    // 1031 to 1047 are beyond the source's table: the parser's texts or empty.
    for (int code = 0; code <= 47; ++code) {
        // The choice goes in order: the parser's own text for a listed code, then the golden row
        // up to 30, then the placeholder. So 1027 is compared with the parser, 1005 with the
        // golden file, and 1033 must be undefined.
        std::string expected = kParserOwnTexts.count(code) ? XML_GetErrorText(static_cast<XML_ErrorCode>(code))
                               : code <= 30 ? orFallback(g.rows["parser"][1000 + code], "[undefined parser message]")
                                            : "[undefined parser message]";
        EXPECT_EQ(parserMessageTemplate(1000 + code), expected) << 1000 + code;
    }
    // The golden file has three XPath rows, yet the codes tried below get the placeholder, so a
    // lookup in this domain yields no source text for them.
    ASSERT_EQ(g.rows["xpath"].size(), 3u);
    for (int code : {0, 51, 52, 53, 99})
        EXPECT_STREQ(xpathMessageTemplate(code), "[undefined XPath message]");
}

// A code outside a table is moved to one of its rows. Too high means the last row: 500 reads
// transformer row 112 and 140 reads system row 129. Too low means row 0 for the transformer but
// row 1 for the system and parser tables. The parser's ranges leave gaps as well: 1048 is past
// 1047 and below 2000, and reads row 157.
TEST_F(Messages, LookupsClampOutOfRangeCodes)
{
    EXPECT_STREQ(transformerMessageTemplate(-5), "No Error");
    EXPECT_STREQ(transformerMessageTemplate(500), "[undefined transformer message]");  // row 112
    EXPECT_STREQ(systemMessageTemplate(140), "[undefined system message]");          // row 129
    EXPECT_STREQ(systemMessageTemplate(-1), "[undefined system message]");           // row 1
    EXPECT_STREQ(systemMessageTemplate(8), "Out of memory: the buffer manager cannot provide any more buffers");
    EXPECT_STREQ(parserMessageTemplate(2001),
                 "Expected keyword {0}, found a match with the wrong case, please correct");
    EXPECT_STREQ(parserMessageTemplate(1048), "[undefined parser message]");  // row 157
    EXPECT_STREQ(parserMessageTemplate(-3), "[undefined parser message]");    // row 1
    // This code is within the table. Its row is empty, so it shows the same placeholder as a code
    // that was moved to the last row.
    EXPECT_STREQ(transformerMessageTemplate(33), "[undefined transformer message]");
}

TEST_F(Messages, EveryEngineCodeMapsAsTheSourceSays)
{
    Golden g = readGolden();
    ASSERT_EQ(g.map.size(), 108u);
    for (const auto& [code, expected] : g.map) {
        // The first argument is the message type, which the mapping must hand back as it came;
        // only code and domain are looked up.
        MappedError m = mapEngineError(2, code, nullptr);
        EXPECT_EQ(m.type, 2);
        EXPECT_EQ(m.code, expected.first) << code;
        EXPECT_STREQ(domainName(m.domain), expected.second.c_str()) << code;
    }
    struct Case {
        std::uint32_t engineCode;
        std::int32_t code;
        const char* domain;
    };
    // The expected values for these four engine codes are written out here instead of being read
    // from the golden map.
    const Case ruled[] = {{110, 100, "KYRXSLT"}, {111, 63, "KYRXSLT"}, {112, 64, "KYRXSLT"}, {113, 113, "KYRXSLT"}};
    for (const auto& c : ruled) {
        MappedError m = mapEngineError(0, c.engineCode, nullptr);
        EXPECT_EQ(m.code, c.code) << c.engineCode;
        EXPECT_STREQ(domainName(m.domain), c.domain);
    }
    // Rows 63, 64 and 100 of the transformer table are reached by exactly
    // the three engine codes that got them (engine 63 and 64 are "KYRSystem").
    std::map<int, std::vector<std::uint32_t>> reaching;
    for (std::uint32_t code = 1; code <= 112; ++code) {
        // The argument "1" matters for engine code 2, which reads it as a parser code and maps to
        // 1001 in the parser domain. Without a usable number it would fall back to the XSLT domain
        // and be collected here.
        MappedError m = mapEngineError(0, code, "1");
        if (m.domain == KYRDOMAIN_XSLT)
            reaching[m.code].push_back(code);
    }
    EXPECT_EQ(reaching[63], std::vector<std::uint32_t>{111});
    EXPECT_EQ(reaching[64], std::vector<std::uint32_t>{112});
    EXPECT_EQ(reaching[100], std::vector<std::uint32_t>{110});
}

TEST_F(Messages, ParseErrorsTakeTheParserCodeFromTheirArgument)
{
    struct Case {
        const char* argument;
        std::int32_t code;
        std::int32_t domain;
    };
    // The host code is 1000 plus the argument: 17 gives 1017, and 2147482647 gives 2147483647, the
    // largest signed 32-bit value. Text that is null, empty, signed, not wholly digits or too
    // large falls back to code 1 of the XSLT domain.
    const Case cases[] = {
        {"17", 1017, KYRDOMAIN_PARSER},
        {"0", 1000, KYRDOMAIN_PARSER},
        {"2147482647", 2147483647, KYRDOMAIN_PARSER},  // the largest that fits
        {"2147482648", 1, KYRDOMAIN_XSLT},             // one more overflows
        {"99999999999999999999", 1, KYRDOMAIN_XSLT},
        {"1a", 1, KYRDOMAIN_XSLT},
        {"-3", 1, KYRDOMAIN_XSLT},
        {"", 1, KYRDOMAIN_XSLT},
        {nullptr, 1, KYRDOMAIN_XSLT},
    };
    for (const auto& c : cases) {
        MappedError m = mapEngineError(0, 2, c.argument);
        EXPECT_EQ(m.code, c.code) << (c.argument ? c.argument : "null");
        EXPECT_EQ(m.domain, c.domain) << (c.argument ? c.argument : "null");
    }
}

TEST_F(Messages, FormatterKeepsThePlaceholderBraces)
{
    struct Case {
        const char* name;
        const char* templateText;
        const char* a0;
        const char* a1;
        const char* expected;
    };
    // The argument goes between the braces, which stay: {0} with x gives {x}. An empty or missing
    // argument leaves the digit. An open brace in the argument with no close after it is written
    // as {{}, so a{b turns into a{{}b and the result is {a{{}b}. In {a}{ the first brace has its
    // close and stays as it is; the last one is rewritten.
    const Case cases[] = {
        {"argument", "Variable '{0}' not found", "x", nullptr, "Variable '{x}' not found"},
        {"empty argument keeps the digit", "Variable '{0}' not found", "", "y", "Variable '{0}' not found"},
        {"all null: unchanged", "a {0} b {9", nullptr, nullptr, "a {0} b {9"},
        {"two arguments", "{0}/{1}", "p", "q", "{p}/{q}"},
        {"missing argument keeps its digit", "{0}{2}", "p", nullptr, "{p}{2}"},
        {"other character after a brace", "{x}{{0}", "p", nullptr, "{x}{{0}"},
        {"brace at the end", "ab{", "p", nullptr, "ab{"},
        {"unclosed brace in an argument", "{0}", "a{b", nullptr, "{a{{}b}"},
        {"closed brace in an argument", "{0}", "a{b}", nullptr, "{a{b}}"},
        {"only the braces after the last close", "{0}", "{a}{", nullptr, "{{a}{{}}"},
    };
    for (const auto& c : cases) {
        CKYRString s = formatMessage(KYR_CHARSEL_UTF8, c.templateText, c.a0, c.a1);
        EXPECT_STREQ(s.getCString(), c.expected) << c.name;
    }
    // A null template is answered with a stock text, even though an argument was given.
    EXPECT_STREQ(formatMessage(1, nullptr, "x").getCString(), "no message");
    CKYRString wide = formatMessage(KYR_CHARSEL_UTF16, "{0}", "z");
    // The result keeps the requested selector, while getCString() still gives plain characters to
    // compare.
    EXPECT_EQ(wide.getCharSelector(), KYR_CHARSEL_UTF16);
    EXPECT_STREQ(wide.getCString(), "{z}");
    // With a selector the formatter does not support, the result is a string object that tests
    // false; nothing is thrown.
    EXPECT_FALSE(formatMessage(7, "{0}", "z"));
}

TEST_F(Messages, MessageTextsByDomain)
{
    struct Case {
        const char* domain;
        std::int32_t code;
        const char* expected;
        bool transformer;
    };
    // Both arguments are offered to every domain but used differently. KYRXSLT puts v between the
    // braces, KYR with code 2 answers v alone and with code 3 a fixed text, and the KYRParser row
    // keeps its {0} unfilled. The transformer flag is true for KYRXSLT and for a domain that is
    // not known.
    const Case cases[] = {
        {"KYRXSLT", 46, "Variable '{v}' not found", true},
        {"KYRParser", 2001, "Expected keyword {0}, found a match with the wrong case, please correct", false},
        {"KYRSystem", 25, "Could not open file: {v}", false},
        {"KYRXPath", 52, "[undefined XPath message]", false},
        {"KYR", 2, "v", false},
        {"KYR", 3, "Unexpected KYR Error.", false},
        {"KYRTranscoder", 0, "Trancoder reported an error", false},
        {"KYRDOM", 0, "DOM Error: v", false},
        {"Elsewhere", 46, "Generic Error", true},
    };
    for (const auto& c : cases) {
        MessageText m = makeMessageText(c.domain, c.code, "v", "w");
        EXPECT_STREQ(m.text.getCString(), c.expected) << c.domain;
        EXPECT_EQ(m.transformer, c.transformer) << c.domain;
    }
}

TEST_F(Messages, AnyErrorBecomesASystemError)
{
    struct Case {
        const char* component;
        std::int32_t code;
        const char* message;
        std::int32_t systemCode;
        const char* text;
    };
    // The old component selects the new code and sentence; component, old code and message then go
    // in as arguments whose braces stay. So MOK with code 3 and the text lost becomes 112, and its
    // text begins with {MOK}/{3}. An empty component reads Unspecified and an empty message No
    // message. A component that is not known shares code 113 with the empty one.
    const Case cases[] = {
        {"MOK", 3, "lost", 112, "{MOK}/{3}: MOK reported an internal error. The U.S. English error message is: {lost}"},
        {"KYRTranscoder", -2, "t", 110,
         "{KYRTranscoder}/{-2}: A transcoder reported an error. The U.S. English error message is: {t}"},
        {"KYR", 1, "", 111, "{KYR}/{1}: KYR reported an internal error. The U.S. English error message is: {No message}"},
        {"KYRDOM", 5, "d", 115, "{KYRDOM}/{5}: KYR reported an internal DOM error. The U.S. English error message is: {d}"},
        {"KYRXPath", 5, "x", 116,
         "{KYRXPath}/{5}: KYR reported an internal XPath error. The U.S. English error message is: {x}"},
        {"KYRXSLT", 5, "s", 117, "{KYRXSLT}/{5}: KYR reported an internal XSLT error. The U.S. English error message is: {s}"},
        {"", 9, "u", 113, "{Unspecified}/{9}: An unknown error was reported. The U.S. English error message is: {u}"},
        {"Other", 9, "u", 113, "{Other}/{9}: An unknown error was reported. The U.S. English error message is: {u}"},
    };
    for (const auto& c : cases) {
        CMOKError original(c.message, c.component, c.code);
        // adopt(nullptr) makes an error object without a handle, for the conversion to fill.
        CMOKError out = CMOKError::adopt(nullptr);
        KYR_ExceptionsUtil::ConvertAnyErrorToSystemError(out, original, "~XML", "doc.xml", 1, 4, 5);
        EXPECT_EQ(textOf(out), (ErrorText{c.text, "KYRSystem", c.systemCode})) << c.component;
        auto* location = static_cast<KYRErrorLocation*>(broker->errorInfo(out.handle()));
        ASSERT_NE(location, nullptr);
        EXPECT_EQ(location->line, 4u);
        EXPECT_STREQ(location->firstName, "~XML");
        EXPECT_STREQ(location->secondName, "doc.xml");
    }
    // Errors of these two components already have the form that is wanted. The same handle must
    // come out, not a new error with the old text wrapped inside.
    for (const char* kept : {"KYRParser", "KYRSystem"}) {
        CMOKError original("m", kept, 7);
        CMOKError out = CMOKError::adopt(nullptr);
        KYR_ExceptionsUtil::ConvertAnyErrorToSystemError(out, original, "", "", 1, 0, 0);
        EXPECT_EQ(out.handle(), original.handle());
    }
    // An error without a handle must be convertible too. It has no component, code or message to
    // offer, so the text is built from Unspecified, 0 and a stock message.
    CMOKError none = CMOKError::adopt(nullptr);
    CMOKError out = CMOKError::adopt(nullptr);
    KYR_ExceptionsUtil::ConvertAnyErrorToSystemError(out, none, "", "", 1, 0, 0);
    EXPECT_EQ(textOf(out).message,
              "{Unspecified}/{0}: An unknown error was reported. The U.S. English error message is: {Invalid CMOKError}");
    // A UTF-16 selector still gives the broker UTF-8 text.
    CMOKError original("w", "MOK", 1);
    // out still holds the result of the last conversion, which this call has to replace.
    KYR_ExceptionsUtil::ConvertAnyErrorToSystemError(out, original, "", "", KYR_CHARSEL_UTF16, 0, 0);
    EXPECT_EQ(textOf(out).message, "{MOK}/{1}: MOK reported an internal error. The U.S. English error message is: {w}");
}

class ErrorConstruction : public Messages {
protected:
    CMOKError construct(const char* domain, std::int32_t code, const char* file, const Vertex* vertex = nullptr,
                        bool keepDOM = false)
    {
        CKYRString message = newStringUTF8("the text");
        CMOKError out = CMOKError::adopt(nullptr);
        constructKyrErrorObjForDomain(out, domain, code, message, ErrorPlace{file, 12, 34, vertex, keepDOM});
        return out;
    }
    // Answers null for an error without a location. The record is freed along with its error, so e
    // has to outlive the pointer.
    const KYRErrorLocation* location(const CMOKError& e)
    {
        return static_cast<const KYRErrorLocation*>(broker->errorInfo(e.handle()));
    }
};

TEST_F(ErrorConstruction, PlaceholdersGoToTheFirstNameOtherNamesToTheSecond)
{
    struct Case {
        const char* domain;
        const char* file;
        const char* first;
        const char* second;
    };
    // For parser and system errors a placeholder such as ~XML is the first name and a real file
    // the second; a null file leaves both empty. For KYRXSLT the file is the first name and the
    // second describes the vertex, with a fixed note if there is none; a placeholder is dropped
    // there, so ~XSL gives an empty first name.
    const Case cases[] = {
        {"KYRParser", "~XML", "~XML", ""},        {"KYRParser", "~XSL", "~XSL", ""},
        {"KYRSystem", "~OUTPUT", "~OUTPUT", ""},  {"KYRSystem", "file:///a.xml", "", "file:///a.xml"},
        {"KYRParser", nullptr, "", ""},           {"KYRXSLT", "file:///s.xsl", "file:///s.xsl", "(no node info)"},
        {"KYRXSLT", "~XSL", "", "(no node info)"},
    };
    for (const auto& c : cases) {
        CMOKError e = construct(c.domain, 31, c.file);
        EXPECT_EQ(textOf(e), (ErrorText{"the text", c.domain, 31}));
        const KYRErrorLocation* l = location(e);
        ASSERT_NE(l, nullptr);
        // The release procedure looks at this size before it frees the names, so a wrong value
        // here would leak them.
        EXPECT_EQ(l->size, 32u);
        EXPECT_EQ(l->line, 12u);
        EXPECT_EQ(l->column, 34u);
        // The four bytes are compared as a string of explicit length. Reading them as a C string
        // would stop at the first zero and prove nothing about the rest.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(l->zero), 4), std::string(4, '\0'));
        EXPECT_STREQ(l->firstName, c.first) << c.domain << ' ' << (c.file ? c.file : "null");
        EXPECT_STREQ(l->secondName, c.second) << c.domain << ' ' << (c.file ? c.file : "null");
    }
}

TEST_F(ErrorConstruction, AnXsltErrorDescribesTheCurrentVertex)
{
    Tree tree(Str("s.xsl"), 1);
    QName name;
    // Prefix and local name are separate dictionary entries, which the description must join with
    // a colon to give xsl:value-of.
    tree.dict().insert(Str("xsl"), name.prefix);
    tree.dict().insert(Str("value-of"), name.local);
    XSLElement* valueOf = new (tree.getArena()) XSLElement(tree, name, XSL_VALUE_OF);
    CMOKError e = construct("KYRXSLT", 46, "file:///s.xsl", valueOf);
    ASSERT_NE(location(e), nullptr);
    EXPECT_STREQ(location(e)->secondName, "node:element '<xsl:value-of>'");
    // An object placed in the arena has no matching delete, so its destructor is called by hand
    // while the tree and its arena still exist.
    valueOf->~XSLElement();
}

TEST_F(ErrorConstruction, PlainAndConvertedErrors)
{
    // These two domains give plain errors: the file, line and column are passed in, but no
    // location is attached.
    for (const char* domain : {"KYR", "KYRXPath"}) {
        CMOKError e = construct(domain, 2, "~XML");
        EXPECT_EQ(textOf(e), (ErrorText{"the text", domain, 2}));
        EXPECT_EQ(location(e), nullptr);
    }
    // The same DOM error is built twice. With keepDOM it keeps its domain and code 8. Without it
    // the error is converted to system code 115, the old domain and code move into the text, and a
    // location is attached.
    CMOKError kept = construct("KYRDOM", 8, "~XML", nullptr, true);
    EXPECT_EQ(textOf(kept), (ErrorText{"the text", "KYRDOM", 8}));
    CMOKError converted = construct("KYRDOM", 8, "~XML");
    EXPECT_EQ(textOf(converted),
              (ErrorText{"{KYRDOM}/{8}: KYR reported an internal DOM error. The U.S. English error message is: {the "
                         "text}",
                         "KYRSystem", 115}));
    ASSERT_NE(location(converted), nullptr);
    EXPECT_STREQ(location(converted)->firstName, "~XML");
    // A domain that is not accepted still yields an error, but one about the call itself: the
    // caller's text and code 8 are replaced by a fixed message and code 1.
    CMOKError invalid = construct("KYRFatalErrorHack", 8, "~XML");
    EXPECT_EQ(textOf(invalid),
              (ErrorText{"KYRSituation::constructKyrErrorObjForDomain: invalid domain arg", "KYR", 1}));
}

TEST_F(ErrorConstruction, WithoutHostMemoryTheErrorHasNoBlockOrNoNames)
{
    CKYRString message = newStringUTF8("m");
    CMOKError out = CMOKError::adopt(nullptr);
    // The message string is made before the budget drops to 0, so the shortage strikes the call
    // under test. The error must come out with its text and code all the same, just without a
    // location.
    broker->setAllocBudget(0);
    makeParserOrSystemError(true, 1004, message, "~XML", "", 1, 2, out);
    broker->clearFaults();
    EXPECT_EQ(textOf(out), (ErrorText{"m", "KYRParser", 1004}));
    EXPECT_EQ(location(out), nullptr);

    broker->setAllocBudget(1);  // the block, then no memory for the names
    makeTransformerError(out, 5, message, "a", "b", 1, 2);
    // The fault is lifted before the results are read, so that the checks do not run short of
    // memory themselves.
    broker->clearFaults();
    ASSERT_NE(location(out), nullptr);
    // The record is kept even if its names could not be copied, so a reader of a location must be
    // prepared for null names.
    EXPECT_EQ(location(out)->firstName, nullptr);
    EXPECT_EQ(location(out)->secondName, nullptr);
    EXPECT_EQ(duplicateString(nullptr), nullptr);
}

TEST_F(ErrorConstruction, TheReleaseProcedureFreesNamesAndBlock)
{
    // Null is accepted and does nothing.
    releaseErrorLocation(nullptr);
    // The record and its names are taken from host memory because the release procedure gives them
    // back there; neither new nor malloc would match it.
    auto* l = static_cast<KYRErrorLocation*>(host::memAlloc(sizeof(KYRErrorLocation)));
    *l = KYRErrorLocation{32, 0, 0, {0, 0, 0, 0}, duplicateString("a"), duplicateString("b")};
    releaseErrorLocation(l);
    // A block of another size: only the block is freed.
    auto* odd = static_cast<KYRErrorLocation*>(host::memAlloc(sizeof(KYRErrorLocation)));
    *odd = KYRErrorLocation{16, 0, 0, {0, 0, 0, 0}, nullptr, nullptr};
    // Size 16 is not the size of the known record, so its name fields are not relied on and are
    // left alone.
    releaseErrorLocation(odd);
}

TEST_F(ErrorConstruction, ErrorsReleasedAfterTheClientStoppedAreFreed)
{
    CMOKError e = construct("KYRSystem", 31, "file:///late.xml");
    // Both wrappers give up their references here. The raw handles can then outlive the client's
    // shutdown, and no destructor releases them a second time at the end of the test.
    MOKError raw = e.release();
    CKYRString s = newStringUTF8("late");
    MOKContainer string = s.release();
    // The string interfaces go before the client they are registered with; the restart at the end
    // takes the opposite order.
    unregisterStringInterfaces();
    stopBrokerClient();
    // Only now, with the client stopped, does the host drop the last references. The location
    // record with its names and the string must still be freed, which the leak check confirms.
    host::errorRelease(raw);
    host::containerRelease(string);
    EXPECT_TRUE(broker->leaks().clean()) << broker->leaks().describe();
    // Puts the client back to the running state in which the test found it, for the teardown that
    // follows.
    ASSERT_EQ(startBrokerClient(&kyr::host::StandInBroker::lookup), 1);
    ASSERT_EQ(registerStringInterfaces(), 1);
}

}  // namespace
