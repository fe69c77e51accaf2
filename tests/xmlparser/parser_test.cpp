// The parser's public functions, content, namespaces and attributes, prolog,
// DTD and entities: events in order, error codes and their positions.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/xmlparser/parse_helper.h"
#include "xmlparser/xmlparse.h"

namespace {

using E = XML_ErrorCode;

// Feeds short XML texts to the parser and compares what it reports with literal expectations. Two
// tables drive parameterised tests, one of documents that must fail and one of documents with the
// event log they must give, and each row is repeated under several chunk settings because the
// split of the input must not change the outcome. Options such as chunk, coalesce, entities and
// setUp are set on a Recorder before parse(), which returns a ParseRun with the error, its
// position and the log. Tests of handles, state and positions call the XML_ functions directly:
// create, set client data and callbacks, feed chunks, query, destroy. Those parsers take '`' as
// namespace separator, the character that also joins the parts of expanded names in the expected
// logs.
struct ErrorCase {
    const char* name;
    const char* doc;
    E error;
    std::uint32_t line;    // 0: not checked
    // Counted from 0, unlike the line. In "<a>x</b>" the end tag opens at column 4 and its name
    // stands at 6, so that row expects 1:6. Column 0 is a real position, which is why the line and
    // not the column marks an unchecked row.
    std::uint32_t column;
};

const ErrorCase errorCases[] = {
    {"mismatched end tag at its name", "<a>x</b>", E::tagMismatch, 1, 6},
    {"empty document", "", E::noElements, 0, 0},
    {"document element never closed", "<a>", E::noElements, 0, 0},
    {"character reference to 0", "<a>&#0;</a>", E::badCharReference, 1, 3},
    {"xml declaration in content", "<a><?xml version='1.0'?></a>", E::misplacedXmlDeclaration, 1, 3},
    {"text after the document element", "<a/>x", E::junkAfterDocumentElement, 1, 4},
    {"invalid token at its position", "<a>\n  a]]>b</a>", E::invalidToken, 2, 5},
    {"unclosed token", "<a><b", E::unclosedToken, 1, 3},
    {"unclosed CDATA section", "<a><![CDATA[x", E::unclosedCdataSection, 0, 0},
    {"partial character", "<a>\xC3", E::partialChar, 0, 0},
    {"duplicate attribute", "<a x='1' x='2'/>", E::duplicateAttribute, 1, 9},
    {"version 1.1", "<?xml version='1.1'?><a/>", E::syntax, 0, 0},
    {"version 1.00", "<?xml version='1.00'?><a/>", E::syntax, 0, 0},
    {"malformed xml declaration", "<?xml encoding='UTF-8'?><a/>", E::xmlDeclaration, 0, 0},
    {"unknown declared encoding", "<?xml version='1.0' encoding='ebcdic'?><a/>",
     E::unknownEncoding, 1, 30},
    {"undeclared entity without DTD", "<a>&x;</a>", E::undefinedEntity, 1, 3},
    {"recursive entity", "<!DOCTYPE a [<!ENTITY e '&e;'>]><a>&e;</a>",
     E::recursiveEntityReference, 1, 35},
    {"unparsed entity in content",
     "<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u' NDATA n>]><a>&u;</a>",
     E::binaryEntityReference, 0, 0},
    {"unparsed entity in an attribute",
     "<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u' NDATA n>]><a x='&u;'/>",
     E::binaryEntityReference, 0, 0},
    {"external entity in an attribute", "<!DOCTYPE a [<!ENTITY x SYSTEM 'x'>]><a y='&x;'/>",
     E::attributeExternalEntityReference, 0, 0},
    {"parameter entity in an internal-subset entity value",
     "<!DOCTYPE a [<!ENTITY % p 'x'><!ENTITY e '%p;'>]><a/>", E::parameterEntityReference, 0, 0},
    {"parameter entity inside an internal-subset declaration",
     "<!DOCTYPE a [<!ENTITY % p 'x'><!ELEMENT a %p;>]><a/>", E::parameterEntityReference, 0, 0},
    {"prolog syntax error", "<!DOCTYPE a [<!ELEMENT a (b|c,d)>]><a/>", E::syntax, 0, 0},
    {"bad entity public id", "<!DOCTYPE a [<!ENTITY e PUBLIC 'a{b' 's'>]><a/>", E::publicId, 1, 33},
    {"bad notation public id", "<!DOCTYPE a [<!NOTATION n PUBLIC 'a{b'>]><a/>", E::publicId, 1, 35},
    {"empty prefixed namespace", "<a xmlns:p=''/>", E::syntax, 1, 3},
    {"unbound element prefix", "<p:e/>", E::unboundPrefix, 0, 0},
    {"unbound attribute prefix", "<e p:a='1'/>", E::unboundPrefix, 0, 0},
    {"reserved xml-like prefix is not bound", "<XmLfoo:a xmlns:XmLfoo='urn:x'/>",
     E::unboundPrefix, 0, 0},
    {"expanded names repeat", "<a xmlns:p='urn:u' xmlns:q='urn:u' p:x='1' q:x='2'/>",
     E::duplicateAttribute, 0, 0},
    {"expanded names repeat among many prefixed attributes",
     "<a xmlns:p='urn:u' xmlns:q='urn:u' p:a='1' p:b='1' p:c='1' p:d='1' p:e='1' p:f='1' p:g='1'"
     " p:h='1' q:h='2'/>",
     E::duplicateAttribute, 0, 0},
    {"namespace URI holds the separator", "<a xmlns:p='urn:x`y'/>", E::syntax, 1, 3},
    {"default namespace URI holds the separator", "<a xmlns='urn:x`y'/>", E::syntax, 1, 3},
    {"separator in a namespace default from the DTD",
     "<!DOCTYPE a [<!ATTLIST a xmlns:p CDATA 'u`v'>]><a/>", E::syntax, 0, 0},
    {"parameter entity ends inside a declaration",
     "<!DOCTYPE a [<!ENTITY % p '<!ELEMENT a'> %p; ANY>]><a/>", E::incompleteParameterEntity, 0, 0},
    {"element split over an entity", "<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</b></a>",
     E::asynchronousEntity, 0, 0},
};

class ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// The log is not compared here, so a row says nothing about the events reported before the
// failure.
TEST_P(ErrorTest, FailsWithCodeAndPosition) {
    const ErrorCase& c = GetParam();
    for (std::int32_t chunk : {0, 1, 3}) {
        // A new Recorder for each chunk setting keeps the passes independent of one another.
        Recorder r;
        r.chunk = chunk;
        ParseRun run = r.parse(c.doc);
        EXPECT_EQ(run.error, c.error) << "chunk " << chunk;
        if (c.line) {
            EXPECT_EQ(run.line, c.line) << "chunk " << chunk;
            EXPECT_EQ(run.column, c.column) << "chunk " << chunk;
        }
    }
}

// A parser without element callbacks, which keeps fewer of the attributes,
// finds the same faults at the same places.
TEST_P(ErrorTest, FailsAlikeWithoutElementCallbacks) {
    const ErrorCase& c = GetParam();
    Recorder r;
    // Null for both callbacks leaves nobody to receive attributes. The rows for duplicates,
    // unbound prefixes and bad entity references in values must fail all the same, so these checks
    // may not depend on whether attributes are delivered.
    r.setUp = [](XML_ParserHandle parser) { XML_SetElementCallbacks(parser, nullptr, nullptr); };
    ParseRun run = r.parse(c.doc);
    EXPECT_EQ(run.error, c.error);
    if (c.line) {
        EXPECT_EQ(run.line, c.line);
        EXPECT_EQ(run.column, c.column);
    }
}

INSTANTIATE_TEST_SUITE_P(Parser, ErrorTest, ::testing::ValuesIn(errorCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and '_' in a parameter name
                             // and needs each one to be unique within the suite. "version 1.1"
                             // becomes version_1_1 and "version 1.00" becomes version_1_00; two
                             // names that differ only in punctuation would collide.
                             std::string name;
                             // The cast to unsigned char in the loop is needed because
                             // std::isalnum is undefined for negative values, which a plain char
                             // can hold.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// One document that must parse without error, with the exact log of its events. The whole log is
// compared, so an extra, missing or reordered event fails the row.
struct EventCase {
    const char* name;
    const char* doc;
    // Start and end tags are <prefix|name attributes> and </prefix|name>, with '-' for no prefix.
    // Text is in [ ], comments in {! }, processing instructions in {?target|data}. (ns p=uri) and
    // (/ns p) open and close a binding, (decl ...) is an entity declaration and (ext ...) a
    // request for an external entity. An attribute with a namespace is written URI`local`prefix,
    // so p:a='1' under xmlns:p='urn:x' appears as urn:x`a`p=1.
    const char* log;
};

// Some rows depend on when a step happens. The entity value 'x&#9;y' has its character reference
// expanded at the declaration, so the log shows a real tab; used in an attribute, that tab is then
// normalised to a space and gives "x y". Written directly in an attribute, a reference to a space
// stays as it is: ' a&#32; b\n' keeps both inner spaces, and only the line end is turned into one.
// Bindings are logged before the start tag that declares them and closed after its end tag, last
// one first.
const EventCase eventCases[] = {
    {"empty element", "<a/>", "<-|a></-|a>"},
    {"line ends", "<a>a\r\nb\rc</a>", "<-|a>[a\nb\nc]</-|a>"},
    {"comment line ends", "<a><!--x\r\ny--></a>", "<-|a>{!x\ny}</-|a>"},
    {"processing instruction", "<?p  d\r\n e?><a><?q?></a>", "{?p|d\n e}<-|a>{?q|}</-|a>"},
    {"references", "<a>&lt;&#x41;&#233;</a>", "<-|a>[<A\xC3\xA9]</-|a>"},
    {"CDATA section", "<a><![CDATA[<&]]]]></a>", "<-|a>[<&]]]</-|a>"},
    {"trailing white space after the document", "<a/> \n", "<-|a></-|a>"},
    {"prefixed names with triplets",
     "<p:e xmlns:p='urn:x' p:a='1' b='2'/>",
     "(ns p=urn:x)<p|e urn:x`a`p=1 b=2></p|e>(/ns p)"},
    {"default namespace", "<e xmlns='urn:d'><f/></e>",
     "(ns -=urn:d)<-|e><-|f></-|f></-|e>(/ns -)"},
    {"undeclaring the default namespace", "<e xmlns='urn:d'><f xmlns=''/></e>",
     "(ns -=urn:d)<-|e>(ns -=-)<-|f></-|f>(/ns -)</-|e>(/ns -)"},
    {"xml namespace as default makes no binding",
     "<e xmlns='http://www.w3.org/XML/1998/namespace'/>", "<-|e></-|e>"},
    {"xml prefix is bound", "<e xml:lang='en'/>",
     "<-|e http://www.w3.org/XML/1998/namespace`lang`xml=en></-|e>"},
    {"unbound xlink keeps its name", "<e xlink:href='u'/>", "<-|e xlink:href=u></-|e>"},
    {"namespace ends most recent first", "<e xmlns:a='urn:a' xmlns:b='urn:b'></e>",
     "(ns a=urn:a)(ns b=urn:b)<-|e></-|e>(/ns b)(/ns a)"},
    {"prefixed attributes of two URIs share a local name",
     "<a xmlns:p='urn:p' xmlns:q='urn:q' p:x='1' q:x='2'/>",
     "(ns p=urn:p)(ns q=urn:q)<-|a urn:p`x`p=1 urn:q`x`q=2></-|a>(/ns q)(/ns p)"},
    {"CDATA values keep their spaces and lose tabs, line ends and references",
     "<a x=' a  b ' y='t\tu\r\nv' z='p&amp;q'>x</a>", "<-|a x= a  b  y=t u v z=p&q>[x]</-|a>"},
    {"values hold the other quote", "<a x='say \"hi\" now, \"all\"' y=\"it's Bob's turn\"/>",
     "<-|a x=say \"hi\" now, \"all\" y=it's Bob's turn></-|a>"},
    {"attribute normalisation", "<a x=' a&#32; b\n' y='a&#x20;&#x20;b'/>",
     "<-|a x= a  b  y=a  b></-|a>"},
    {"non-CDATA normalisation and defaults",
     "<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED d CDATA 'x &lt; y' n NMTOKEN ' v '>]>"
     "<a t='  a   b  '/>",
     "<-|a t=a b d=x < y n=v></-|a>"},
    {"namespace default from the DTD",
     "<!DOCTYPE p:a [<!ATTLIST p:a xmlns:p CDATA 'urn:p'>]><p:a/>",
     "(ns p=urn:p)<p|a></p|a>(/ns p)"},
    {"defaults reach tags written without attributes",
     "<!DOCTYPE r [<!ATTLIST v d CDATA 'x'>]><r><v/><w></w><v></v></r>",
     "<-|r><-|v d=x></-|v><-|w></-|w><-|v d=x></-|v></-|r>"},
    {"default namespace declared in the DTD",
     "<!DOCTYPE r [<!ATTLIST v xmlns CDATA 'urn:d'>]><r><v/><v>t</v></r>",
     "<-|r>(ns -=urn:d)<-|v></-|v>(/ns -)(ns -=urn:d)<-|v>[t]</-|v>(/ns -)</-|r>"},
    {"internal entity in content", "<!DOCTYPE a [<!ENTITY e 'x<b>y</b>'>]><a>&e;&e;</a>",
     "(decl e=x<b>y</b>)<-|a>[x]<-|b>[y]</-|b>[x]<-|b>[y]</-|b></-|a>"},
    {"first entity declaration wins",
     "<!DOCTYPE a [<!ENTITY e 'one'><!ENTITY e 'two'>]><a>&e;</a>",
     "(decl e=one)<-|a>[one]</-|a>"},
    {"entity in an attribute", "<!DOCTYPE a [<!ENTITY e 'x&#9;y'>]><a v='&e;'/>",
     "(decl e=x\ty)<-|a v=x y></-|a>"},
    {"parameter entity between declarations",
     "<!DOCTYPE a [<!ENTITY % p '<!ENTITY e \"v\">'>%p;]><a>&e;</a>",
     "(decl %p=<!ENTITY e \"v\">)(decl e=v)<-|a>[v]</-|a>"},
    {"unparsed entity declaration",
     "<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 's' NDATA n>]><a/>",
     "(decl u=s ndata n)<-|a></-|a>"},
    {"undeclared entity skipped when the external subset is unread",
     "<!DOCTYPE a SYSTEM 'missing.dtd'><a>&x;</a>", "(ext missing.dtd)<-|a></-|a>"},
};

class EventTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventTest, ReportsEventsInOrder) {
    const EventCase& c = GetParam();
    // Sizes 1 and 2 split pairs such as CR LF and two-byte characters in different places. The log
    // must still match, so text that arrives in pieces has to come out as one bracket.
    for (std::int32_t chunk : {0, 1, 2}) {
        Recorder r;
        r.chunk = chunk;
        ParseRun run = r.parse(c.doc);
        EXPECT_EQ(run.error, E::none) << "chunk " << chunk;
        EXPECT_EQ(run.log, c.log) << "chunk " << chunk;
    }
}

// The prefix "Parser" can be used for both tables because the suite name is part of the full test
// name.
INSTANTIATE_TEST_SUITE_P(Parser, EventTest, ::testing::ValuesIn(eventCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(ParserContent, LineEndsArriveAsSeparateCalls) {
    Recorder r;
    // With coalescing off, each character data call gets its own bracket, which shows call
    // boundaries that the table above hides.
    r.coalesce = false;
    EXPECT_EQ(r.parse("<a>a\r\nb</a>").log, "<-|a>[a][\n][b]</-|a>");
}

// The value 'a&#10;b]' is stored with a real line feed and arrives in four calls: "a", the line
// feed, "b" and "]". The second reference to an entity must be split exactly like the first, and
// the empty entity e must cause no call at all.
TEST(ParserContent, EntityTextArrivesInTheCallsOfContent) {
    Recorder r;
    r.coalesce = false;
    EXPECT_EQ(r.parse("<!DOCTYPE a [<!ENTITY p 'plain \xC3\xA9 text'><!ENTITY n 'a&#10;b]'>"
                      "<!ENTITY e ''>]><a>&p;&e;&n;&p;&n;</a>")
                  .log,
              "(decl p=plain \xC3\xA9 text)(decl n=a\nb])(decl e=)<-|a>[plain \xC3\xA9 text][a][\n][b]"
              "[]][plain \xC3\xA9 text][a][\n][b][]]</-|a>");
}

TEST(ParserApi, NullHandlesAndErrorTexts) {
    EXPECT_EQ(XML_GetLastError(nullptr), E::invalidArgument);
    EXPECT_EQ(XML_ParseChunk(nullptr, "", 0, 1), XML_ParseStatus::error);
    EXPECT_EQ(XML_GetLineNumber(nullptr), 0u);
    EXPECT_EQ(XML_GetBaseUri(nullptr), nullptr);
    EXPECT_EQ(XML_GetClientData(nullptr), nullptr);
    EXPECT_EQ(XML_SetBaseUri(nullptr, "x"), 0);
    // Values without a text of their own share one fallback string. If one of them is given an
    // error text, it has to move to the list below.
    for (int code : {0, 33, 40, 48, -1})
        EXPECT_STREQ(XML_GetErrorText(static_cast<E>(code)), "unknown error code") << code;
    EXPECT_STREQ(XML_GetErrorText(E::unboundPrefix), "unbound prefix");
    EXPECT_STREQ(XML_GetErrorText(E::entityDepth), "entity references nested too deeply");
    // Only a text other than the fallback is required here, so the wording of these messages can
    // change without touching the test; the two texts above are compared exactly.
    for (int code : {1, 2, 3, 20, 24, 27, 29, 30, 31, 32, 36, 41, 43, 46, 47})
        EXPECT_STRNE(XML_GetErrorText(static_cast<E>(code)), "unknown error code") << code;
}

TEST(ParserApi, ChunkArgumentsAndFinishedState) {
    XML_ParserHandle p = XML_CreateNamespaceParser(nullptr, '`');
    // A negative length is an invalid argument even though the pointer is good. Each bad call gets
    // a new parser, so its error code cannot be left over from the previous one.
    EXPECT_EQ(XML_ParseChunk(p, "x", -1, 0), XML_ParseStatus::error);
    EXPECT_EQ(XML_GetLastError(p), E::invalidArgument);
    XML_DestroyParser(p);
    p = XML_CreateNamespaceParser(nullptr, '`');
    // A null pointer is refused only together with a length: the null, zero-length call further
    // down is accepted.
    EXPECT_EQ(XML_ParseChunk(p, nullptr, 3, 0), XML_ParseStatus::error);
    EXPECT_EQ(XML_GetLastError(p), E::invalidArgument);
    XML_DestroyParser(p);

    p = XML_CreateNamespaceParser(nullptr, '`');
    EXPECT_EQ(XML_ParseChunk(p, "<a>", 3, 0), XML_ParseStatus::success);
    // Once input has been fed, the encoding and the parameter entity mode are locked and the
    // setters return 0. The refusal must not disturb the parse, which the next chunk shows by
    // succeeding.
    EXPECT_EQ(XML_SetInputEncoding(p, "ISO-8859-1"), 0);
    EXPECT_EQ(XML_SetParameterEntityMode(p, XML_ParameterEntityMode::never), 0);
    EXPECT_EQ(XML_ParseChunk(p, "</a>", 4, 0), XML_ParseStatus::success);
    // The document is already complete, so an empty final chunk is enough to end it. The same call
    // made again fails with finished, since a parser takes no input after its final chunk.
    EXPECT_EQ(XML_ParseChunk(p, nullptr, 0, 1), XML_ParseStatus::success);
    EXPECT_EQ(XML_ParseChunk(p, nullptr, 0, 1), XML_ParseStatus::error);
    EXPECT_EQ(XML_GetLastError(p), E::finished);
    // The lock on the encoding holds only while a parse is under way; after the end the setter
    // returns 1 again.
    EXPECT_EQ(XML_SetInputEncoding(p, "UTF-8"), 1);
    XML_DestroyParser(p);
}

TEST(ParserApi, BudgetsAndClientData) {
    XML_ParserHandle p = XML_CreateNamespaceParser(nullptr, '`');
    // Until a budget is set it reads as the largest 32-bit value.
    for (int kind = 0; kind < 3; ++kind)
        EXPECT_EQ(XML_GetLimitBudget(p, static_cast<XML_LimitKind>(kind)), 0xFFFFFFFFu);
    // 3 is past the last kind. The set is ignored and the get gives the default rather than 7,
    // whereas the same value is kept for elementDepth below.
    XML_SetLimitBudget(p, static_cast<XML_LimitKind>(3), 7);
    EXPECT_EQ(XML_GetLimitBudget(p, static_cast<XML_LimitKind>(3)), 0xFFFFFFFFu);
    XML_SetLimitBudget(p, XML_LimitKind::elementDepth, 7);
    EXPECT_EQ(XML_GetLimitBudget(p, XML_LimitKind::elementDepth), 7u);
    int data = 0;
    // The parser hands back the very pointer it was given, so the address is compared, while the
    // base URI is compared by its text.
    XML_SetClientData(p, &data);
    EXPECT_EQ(XML_GetClientData(p), &data);
    EXPECT_EQ(XML_SetBaseUri(p, "/x/y.xml"), 1);
    EXPECT_STREQ(XML_GetBaseUri(p), "/x/y.xml");
    XML_DestroyParser(p);
}

TEST(ParserApi, FirstByteIsLineOneColumnZero) {
    // Both start at values the parser must not report here, so the checks at the end can pass only
    // if the callback ran and wrote to them.
    std::uint32_t line = 0, column = 99;
    Recorder r;
    r.setUp = [&](XML_ParserHandle p) {
        XML_SetClientData(p, &r);
        XML_SetElementCallbacks(
            p,
            [](void*, const XML_Char*, const XML_Char*, const XML_Char**) {},
            nullptr);
    };
    XML_ParserHandle p = XML_CreateNamespaceParser(nullptr, '`');
    // A lambda passed as a C callback cannot capture, so everything it needs travels through the
    // client data pointer. The parser handle is included because the position is asked for from
    // inside the callback.
    struct Pos {
        XML_ParserHandle p;
        std::uint32_t* line;
        std::uint32_t* column;
    } pos{p, &line, &column};
    XML_SetClientData(p, &pos);
    XML_SetElementCallbacks(
        p,
        [](void* arg, const XML_Char*, const XML_Char*, const XML_Char**) {
            auto* q = static_cast<Pos*>(arg);
            *q->line = XML_GetLineNumber(q->p);
            *q->column = XML_GetColumnNumber(q->p);
        },
        nullptr);
    // The position is read while the start tag is being reported, so it is that of the tag's '<',
    // not of the end of the input.
    ASSERT_EQ(XML_ParseChunk(p, "<a/>", 4, 1), XML_ParseStatus::success);
    EXPECT_EQ(line, 1u);
    EXPECT_EQ(column, 0u);
    XML_DestroyParser(p);
}

TEST(ParserPositions, EntityTextIsReportedAtItsReferenceEveryTime) {
    // The first reference to a plain entity and the repeats (which the parser
    // reports at once) stand at their references, in content and nested.
    XML_ParserHandle p = XML_CreateNamespaceParser(nullptr, '`');
    // The handle is kept next to the log so that the callback can ask for the position at the
    // moment each piece of text arrives.
    struct Seen {
        XML_ParserHandle p;
        std::string log;
    } seen{p, {}};
    XML_SetClientData(p, &seen);
    XML_SetCharacterDataCallback(p, [](void* arg, const XML_Char* text, std::int32_t length) {
        auto* q = static_cast<Seen*>(arg);
        // The text comes as a pointer and a length, so the string is built from both. Each call
        // adds "text@line:column " with a trailing space.
        q->log += std::string(text, static_cast<std::size_t>(length)) + "@" +
                  std::to_string(XML_GetLineNumber(q->p)) + ":" +
                  std::to_string(XML_GetColumnNumber(q->p)) + " ";
    });
    const std::string doc = "<!DOCTYPE a [<!ENTITY e 'xy'><!ENTITY n '&e;'>]>\n<a>&e;\n &e;&n;</a>";
    ASSERT_EQ(XML_ParseChunk(p, doc.data(), static_cast<std::int32_t>(doc.size()), 1),
              XML_ParseStatus::success);
    EXPECT_EQ(seen.log, "xy@2:3 \n@2:6  @3:0 xy@3:1 xy@3:4 ");
    XML_DestroyParser(p);
}

TEST(ParserPositions, ErrorsInsideEntityTextPointAtTheReference) {
    Recorder r;
    // "&#38;" becomes '&' when e is declared, so the stored text is "ab&#0;" and the bad reference
    // is met only when "&e;" is expanded. The position is that of "&e;", after "<a>" and two
    // spaces: column 5.
    ParseRun run = r.parse("<!DOCTYPE a [<!ENTITY e 'ab&#38;#0;'>]>\n<a>  &e;</a>");
    EXPECT_EQ(run.error, E::badCharReference);
    EXPECT_EQ(run.line, 2u);
    EXPECT_EQ(run.column, 5u);
    // In a document of its own the second x would be reported at its name. Inside entity text the
    // position is again the reference, here column 4.
    run = r.parse("<!DOCTYPE a [<!ENTITY e '<b x=\"1\" x=\"2\"/>'>]>\n<a> &e;</a>");
    EXPECT_EQ(run.error, E::duplicateAttribute);
    EXPECT_EQ(run.line, 2u);
    EXPECT_EQ(run.column, 4u);
}

// Each token is logged as two numbers and its text. The '>' that ends the DOCTYPE appears three
// times: before the external subset is requested, after the subset's last token, and as the
// closing token itself. The subset's own tokens must lie between the first two. The declaration of
// e is logged before the token of its value 'v'.
TEST(ParserDtd, TokenCallbackFramesTheExternalSubset) {
    Recorder r;
    r.logDtdTokens = true;
    // The key is the system identifier as the document writes it.
    r.entities["ext.dtd"] = "<!ENTITY e 'v'>";
    ParseRun run = r.parse("<!DOCTYPE a SYSTEM 'ext.dtd'><a>&e;</a>");
    EXPECT_EQ(run.error, E::none);
    EXPECT_EQ(run.log,
              "(16,3,<!DOCTYPE)(15,3, )(18,4,a)(15,3, )(18,3,SYSTEM)(15,3, )(27,5,'ext.dtd')"
              "(103,0,>)(ext ext.dtd)(16,11,<!ENTITY)(15,11, )(18,9,e)(15,11, )(decl e=v)"
              "(27,12,'v')(17,11,>)(104,0,>)(17,8,>)<-|a>[v]</-|a>");
}

// p is empty, so its expansion adds no tokens and the two reports stand side by side. The search
// covers just this pair, which leaves the other tokens of the log free to change.
TEST(ParserDtd, ParameterEntityReferenceIsReportedTwice) {
    Recorder r;
    r.logDtdTokens = true;
    ParseRun run = r.parse("<!DOCTYPE a [<!ENTITY % p ''>%p;]><a/>");
    EXPECT_EQ(run.error, E::none);
    EXPECT_NE(run.log.find("(28,60,%p;)(28,0,%p;)"), std::string::npos) << run.log;
}

TEST(ParserDtd, ParameterEntityInsideAnIncludeSection) {
    Recorder r;
    // The entity holds a whole declaration, so its expansion inside the INCLUDE section is legal,
    // and the default it declares shows up as d=v on <a/>. In the second text below, the
    // declaration opens inside the entity and closes outside it. In the internal subset that gives
    // incompleteParameterEntity, but here it happens in an external entity, so the caller sees
    // externalEntityHandling.
    r.entities["ext.dtd"] =
        "<!ENTITY % e '<!ATTLIST a d CDATA \"v\">'><![INCLUDE[ %e; ]]><![IGNORE[ %e; ]]>";
    ParseRun run = r.parse("<!DOCTYPE a SYSTEM 'ext.dtd'><a/>");
    EXPECT_EQ(run.error, E::none);
    EXPECT_EQ(run.log, "(ext ext.dtd)(decl %e=<!ATTLIST a d CDATA \"v\">)<-|a d=v></-|a>");
    // The same text left open inside the entity is an error.
    r.entities["ext.dtd"] = "<!ENTITY % e '<!ATTLIST a d'><![INCLUDE[ %e; CDATA 'v'> ]]>";
    EXPECT_EQ(r.parse("<!DOCTYPE a SYSTEM 'ext.dtd'><a/>").error, E::externalEntityHandling);
}

TEST(ParserDtd, RefusingTokenCallbackStops) {
    Recorder r;
    // The answer 0 makes the token callback refuse. The document has no DOCTYPE, so this also
    // shows that the callback is asked about the prolog without one.
    r.dtdTokenAnswer = 0;
    EXPECT_EQ(r.parse("<?xml version='1.0'?><a/>").error, E::refusedByCallback);
}

TEST(ParserDtd, UndeclaredParameterEntityStopsDeclarations) {
    Recorder r;
    // Not standalone: the undeclared %p; stops keeping declarations, so e is
    // never declared and &x; is an error again.
    EXPECT_EQ(r.parse("<!DOCTYPE a [%p;<!ENTITY e 'v'>]><a>&x;</a>").error, E::undefinedEntity);
}

TEST(ParserDtd, ExternalParsedEntityInContent) {
    Recorder r;
    // An external entity may open with a declaration that gives only the encoding, which is an
    // error at the start of a document. It may also hold several top-level elements. Its bindings
    // of p are opened and closed within it, even where the URI equals the outer one, and the outer
    // binding ends only after </a>.
    r.entities["e.xml"] = "<?xml encoding='UTF-8'?><b xmlns:p='urn:p'>t</b><p:c xmlns:p='urn:q'/>";
    ParseRun run = r.parse(
        "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a xmlns:p='urn:p'><p:x/>&e;</a>");
    EXPECT_EQ(run.error, E::none);
    EXPECT_EQ(run.log,
              "(decl e=e.xml)(ns p=urn:p)<-|a><p|x></p|x>(ext e.xml)(ns p=urn:p)<-|b>[t]</-|b>"
              "(/ns p)(ns p=urn:q)<p|c></p|c>(/ns p)</-|a>(/ns p)");
    // An element left open at the end of the entity is a fault of the entity, and the main parse
    // reports it as externalEntityHandling.
    r.entities["e.xml"] = "<b>";
    EXPECT_EQ(r.parse("<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a>&e;</a>").error,
              E::externalEntityHandling);
    // The entity's parser works on a copy of the DTD, defaults included.
    r.entities["e.xml"] = "<v/><v></v>";
    run = r.parse("<!DOCTYPE a [<!ATTLIST v d CDATA 'x'><!ENTITY e SYSTEM 'e.xml'>]><a>&e;</a>");
    EXPECT_EQ(run.error, E::none);
    EXPECT_EQ(run.log, "(decl e=e.xml)<-|a>(ext e.xml)<-|v d=x></-|v><-|v d=x></-|v></-|a>");
}

TEST(ParserEncoding, Utf16AndLatin1) {
    Recorder r;
    // FF FE is the little-endian byte order mark. Each character below is under 0x100, so its
    // UTF-16 unit is the byte followed by a zero.
    std::string utf16("\xFF\xFE", 2);
    for (char c : std::string("<a x='\xE9'>t</a>")) {
        utf16 += c == '\xE9' ? '\xE9' : c;
        utf16 += '\0';
    }
    ParseRun run = r.parse(utf16);
    EXPECT_EQ(run.error, E::none);
    EXPECT_EQ(run.log, "<-|a x=\xC3\xA9>[t]</-|a>");
    // The single byte E9 must come out as UTF-8 whichever way the encoding was found. Its top two
    // bits are 3 and its low six bits 0x29, which gives C3 A9.
    run = r.parse("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>");
    EXPECT_EQ(run.error, E::none);
    EXPECT_EQ(run.log, "<-|a>[\xC3\xA9]</-|a>");
}

// Names up to eight bytes are copied and compared a word at a time, longer
// ones byte by byte; both must match exactly, at any chunk boundary.
TEST(ParserTags, NamesAroundAWordMatchExactly) {
    const std::string letters = "abcdefghijk";
    // Adding a zero byte is correct only for ASCII, which is all these documents contain.
    auto utf16 = [](const std::string& s) {
        std::string out("\xFF\xFE", 2);
        for (char c : s) {
            out += c;
            out += '\0';
        }
        return out;
    };
    for (std::size_t length = 1; length <= 10; ++length) {
        std::string name = letters.substr(0, length);
        // Same length and different only in the last letter, so the comparison has to reach the
        // very end. The letters stop at k, so 'z' always differs.
        std::string other = name;
        other.back() = 'z';
        std::string good = "<r><" + name + ">t</" + name + "><" + name + "/></r>";
        std::string log = "<-|r><-|" + name + ">[t]</-|" + name + "><-|" + name + "></-|" + name +
                          "></-|r>";
        // The four documents are a match, a wrong last letter, an end name one letter too long and
        // one too short. The error stands at the end tag's name: "<r><" is 4 characters, then the
        // name, '>' and "</", so its column is length + 7. The extra z in the last start tag makes
        // that length + 8.
        const struct {
            std::string doc;
            E error;
            std::uint32_t column;
        } cases[] = {
            {good, E::none, 0},
            {"<r><" + name + "></" + other + "></r>", E::tagMismatch,
             static_cast<std::uint32_t>(length + 7)},
            {"<r><" + name + "></" + name + "z></r>", E::tagMismatch,
             static_cast<std::uint32_t>(length + 7)},
            {"<r><" + name + "z></" + name + "></r>", E::tagMismatch,
             static_cast<std::uint32_t>(length + 8)},
        };
        for (const auto& c : cases) {
            for (bool wide : {false, true}) {
                for (std::int32_t chunk : {0, 1, 5, 11}) {
                    Recorder r;
                    // UTF-16 takes two bytes for each of these characters, so doubling the size
                    // keeps the splits between characters.
                    r.chunk = chunk * (wide ? 2 : 1);
                    ParseRun run = r.parse(wide ? utf16(c.doc) : c.doc);
                    EXPECT_EQ(run.error, c.error) << c.doc << " chunk " << chunk << " wide " << wide;
                    if (c.error == E::none)
                        EXPECT_EQ(run.log, log) << c.doc << " chunk " << chunk;
                    else  // the byte order mark counts as a character
                        EXPECT_EQ(run.column, c.column + (wide ? 1 : 0))
                            << c.doc << " chunk " << chunk << " wide " << wide;
                }
            }
        }
    }
}

// Recent element types are cached by the first bytes of their names; names
// that share them must still come out as themselves.
TEST(ParserTags, NamesSharingTheirFirstBytesStayApart) {
    // Each of a, ab, abc and abcd is a prefix of the next, and ab and abc return after other names
    // have been seen. A lookup that trusted the shared first bytes would log the wrong name.
    Recorder r;
    ParseRun run = r.parse("<ab><abc/><ab/><abcd>x</abcd><a/><abc></abc><ab/></ab>");
    EXPECT_EQ(run.error, E::none);
    EXPECT_EQ(run.log,
              "<-|ab><-|abc></-|abc><-|ab></-|ab><-|abcd>[x]</-|abcd><-|a></-|a><-|abc></-|abc>"
              "<-|ab></-|ab></-|ab>");
}

}  // namespace
