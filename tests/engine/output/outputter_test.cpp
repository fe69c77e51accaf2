// The outputter driven with event sequences: the exact bytes of each output
// method, the method decision, namespace declarations, the error codes, the
// SAX handler kinds, runs over one definition and refused writes.
#include "engine/output/outputter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "tests/engine/output/output_fixture.h"
#include "tests/support/test_memory.h"

namespace {

// Feeds the outputter start, end, text and namespace events and compares what reaches a memory
// line or a SAX recorder with literal text. Byte cases and error cases are tables run by
// parameterised tests. OutputRun makes a whole run with the final newline, while Direct and SAXRun
// leave that newline out, so their expected bytes stop at the last tag. Messages are read from the
// recording situation, which a test creates anew so that its counts start at zero. The later tests
// turn to large, random and allocation-starved input, where return values and memory matter more
// than exact bytes.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

struct BytesCase {
    // Becomes the last part of the test name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    // Runs before the outputter is initialised, because the definition and situation must be
    // complete by then.
    std::function<void(OutputRun&)> setup;
    // Holds only the body of the document; the declaration, the final newline and the flush come
    // from OutputRun::run.
    std::function<void(Events&)> events;
    std::string expected;
};

// Sets nothing, so the output method stays open and the first element or text decides it.
void none(OutputRun&) {}

// The entries concatenate kDecl while the program starts up. Objects in one source file are
// initialised in the order of their definitions, so the array has to stay below kDecl.
const BytesCase kBytesCases[] = {
    // xml
    {"XmlDeclarationAndElements", none, [](Events& e) { e.el("a").att("x", "1").text("t").end(); },
     kDecl + "<a x=\"1\">t</a>\n"},
    {"XmlEmptyElements", none, [](Events& e) { e.el("r").el("br").end().el("div").end().end(); },
     kDecl + "<r><br/><div/></r>\n"},
    {"XmlTextAndAttributeEscaping", none, [](Events& e) { e.el("a").att("v", "a<b&c>d\t").text("a<b&c>d\t").end(); },
     kDecl + "<a v=\"a&lt;b&amp;c>d&#9;\">a&lt;b&amp;c&gt;d\t</a>\n"},
    {"XmlOmitDeclaration", [](OutputRun& r) { r.set(XSLA_OMIT_XML_DECLARATION, "yes"); },
     [](Events& e) { e.el("a").end(); }, "<a/>\n"},
    {"XmlStandalone", [](OutputRun& r) { r.set(XSLA_STANDALONE, "yes"); }, [](Events& e) { e.el("a").end(); },
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>\n"},
    {"XmlVersionSetting", [](OutputRun& r) { r.set(XSLA_VERSION, "1.1"); }, [](Events& e) { e.el("a").end(); },
     "<?xml version=\"1.1\" encoding=\"UTF-8\"?><a/>\n"},
    {"XmlDoctypePublicAndSystem",
     [](OutputRun& r) { r.set(XSLA_DOCTYPE_PUBLIC, "-//P").set(XSLA_DOCTYPE_SYSTEM, "a b.dtd"); },
     [](Events& e) { e.el("p:a", "urn:p").ns("p", "urn:p").end(); },
     kDecl + "<!DOCTYPE p:a PUBLIC \"-//P\" \"a%20b.dtd\">\n<p:a xmlns:p=\"urn:p\"/>\n"},
    {"XmlDoctypeSystemOnly", [](OutputRun& r) { r.set(XSLA_DOCTYPE_SYSTEM, "a.dtd"); },
     [](Events& e) { e.el("a").end(); }, kDecl + "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a/>\n"},
    {"XmlDoctypePublicAloneIsNotWritten", [](OutputRun& r) { r.set(XSLA_DOCTYPE_PUBLIC, "-//P"); },
     [](Events& e) { e.el("a").end(); }, kDecl + "<a/>\n"},
    {"XmlCommentHyphens", none, [](Events& e) { e.el("a").comment("a--b-").comment("---").end(); },
     kDecl + "<a><!--a- -b- --><!--- - - --></a>\n"},
    {"XmlProcessingInstruction", none, [](Events& e) { e.el("a").pi("t", "d").pi("e", "").end(); },
     kDecl + "<a><?t d?><?e ?></a>\n"},
    {"CdataSectionElement", [](OutputRun& r) { r.cdata("c"); },
     [](Events& e) { e.el("r").el("c").text("x]]>").text("y").end().el("d").text("<").end().end(); },
     kDecl + "<r><c><![CDATA[x]]]]><![CDATA[>y]]></c><d>&lt;</d></r>\n"},
    {"CdataSectionElementInNamespace", [](OutputRun& r) { r.cdata("c", "urn:c"); },
     [](Events& e) { e.el("r").el("c").text("<").end().el("q:c", "urn:c").ns("q", "urn:c").text("<").end().end(); },
     kDecl + "<r><c>&lt;</c><q:c xmlns:q=\"urn:c\"><![CDATA[<]]></q:c></r>\n"},
    {"DisabledEscaping", none, [](Events& e) { e.el("a").raw("<b/>").text("<").end(); },
     kDecl + "<a><b/>&lt;</a>\n"},
    {"XmlIndentation", [](OutputRun& r) { r.set(XSLA_INDENT, "yes"); },
     [](Events& e) { e.el("a").el("b").text("t").end().el("c").end().comment("k").end(); },
     kDecl + "\n<a>\n  <b>t</b>\n  <c/>\n  <!--k-->\n</a>\n"},
    {"IndentUnitAndMargin",
     [](OutputRun& r) {
         r.set(XSLA_INDENT, "yes").set(XSLA_OMIT_XML_DECLARATION, "yes");
         // A line starts with the margin plus depth times the indent unit: a gets 3 spaces, b 3 +
         // 1 = 4 and c 3 + 2 = 5. The margin is also written after the final newline, which is why
         // the expected text ends with three spaces.
         r.situation.margin = 3;
         r.situation.indent = 1;
     },
     [](Events& e) { e.el("a").el("b").el("c").end().end().end(); }, "   <a>\n    <b>\n     <c/>\n    </b>\n   </a>\n   "},
    {"MarginWithoutIndent", [](OutputRun& r) { r.situation.margin = 2; }, [](Events& e) { e.el("a").end(); },
     kDecl + "<a/>\n  "},
    // html
    {"HtmlPage", [](OutputRun& r) { r.set(XSLA_INDENT, "no"); },
     [](Events& e) {
         // No method is set here, so the root named html selects HTML. The meta goes directly
         // behind the head start tag, before the title. An empty br has no end tag, while an empty
         // div keeps one.
         e.el("html").el("head").el("title").text("T").end().end().el("body").el("br").end().el("div").end().end().end();
     },
     "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"><title>T</title></head>"
     "<body><br><div></div></body></html>\n"},
    {"HtmlEmptyHeadStillGetsMeta", [](OutputRun& r) { r.set(XSLA_INDENT, "no").set(XSLA_MEDIA_TYPE, "a/b"); },
     [](Events& e) { e.el("HTML").el("Head").end().end(); },
     "<HTML><Head><meta http-equiv=\"Content-Type\" content=\"a/b; charset=UTF-8\"></Head></HTML>\n"},
    {"HtmlAttributes", [](OutputRun& r) { r.method("html").set(XSLA_INDENT, "no"); },
     [](Events& e) {
         // An attribute whose value repeats its name, as selected does, is written as the bare
         // name. In title the quote becomes &quot;, while the greater-than sign, the non-ASCII
         // bytes and an ampersand directly before a brace stay as they are.
         e.el("p").el("option").att("selected", "selected").att("title", "a \xc3\xa9\">&{x}").end();
         // HREF is known as a URI attribute in any case: the space becomes %20 and the two bytes
         // c3 a9 become %c3%a9. The name attribute holds plain text and keeps its space.
         e.el("a").att("HREF", "x y/\xc3\xa9").att("name", "x y").end();
         // An element in a namespace is not the HTML a, so its href is not percent-escaped and
         // keeps the space.
         e.el("q:a", "urn:q").ns("q", "urn:q").att("href", "x y").end().end();
     },
     "<p><option selected title=\"a \xc3\xa9&quot;>&{x}\"></option><a HREF=\"x%20y/%c3%a9\" name=\"x y\"></a>"
     "<q:a xmlns:q=\"urn:q\" href=\"x y\"></q:a></p>\n"},
    {"HtmlScriptIsNotEscaped", [](OutputRun& r) { r.method("html").set(XSLA_INDENT, "no"); },
     [](Events& e) { e.el("div").el("SCRIPT").text("a<b&&c").end().el("p").text("a<b").end().end(); },
     "<div><SCRIPT>a<b&&c</SCRIPT><p>a&lt;b</p></div>\n"},
    {"HtmlProcessingInstructions", [](OutputRun& r) { r.method("html").set(XSLA_INDENT, "no"); },
     [](Events& e) { e.el("p").pi("php", "x").end(); }, "<p><?php x></p>\n"},
    {"HtmlDoctype",
     [](OutputRun& r) { r.method("html").set(XSLA_DOCTYPE_PUBLIC, "-//W3C//DTD HTML 4.01//EN").set(XSLA_INDENT, "no"); },
     [](Events& e) { e.el("p").end(); }, "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<p></p>\n"},
    {"HtmlDoctypeSystemOnly", [](OutputRun& r) { r.method("html").set(XSLA_DOCTYPE_SYSTEM, "h \"x\".dtd"); },
     [](Events& e) { e.el("p").end(); }, "<!DOCTYPE html SYSTEM \"h%20%22x%22.dtd\">\n<p></p>\n"},
    {"HtmlIndentation", none,
     [](Events& e) { e.el("html").el("body").el("p").text("a").el("img").end().el("span").text("s").end().end().end().end(); },
     "<html>\n  <body>\n    <p>a<img><span>s</span></p>\n  </body>\n</html>\n"},
    {"HtmlWithDeclarationAsked", [](OutputRun& r) { r.method("html").set(XSLA_OMIT_XML_DECLARATION, "no"); },
     [](Events& e) { e.el("p").end(); }, "<?xml version=\"4.0\" encoding=\"UTF-8\"?>\n<p></p>\n"},
    // xhtml
    {"XhtmlEmptyElements", [](OutputRun& r) { r.method("xhtml").set(XSLA_INDENT, "no"); },
     [](Events& e) { e.el("p").att("title", "a>b").el("br").end().el("div").end().end(); },
     "<p title=\"a&gt;b\"><br /><div></div></p>\n"},
    // text
    {"TextMethod", [](OutputRun& r) { r.method("text"); },
     [](Events& e) { e.el("a").att("x", "1").text("x<y&").comment("c").pi("p", "d").el("b").text("z").end().end(); },
     "x<y&z"},
    // method decision
    {"FirstElementHtmlInAnyCase", none, [](Events& e) { e.el("HtMl").end(); }, "<HtMl></HtMl>\n"},
    {"HtmlInANamespaceIsXml", none,
     [](Events& e) { e.el("html", "http://www.w3.org/1999/xhtml").ns("", "http://www.w3.org/1999/xhtml").end(); },
     kDecl + "<html xmlns=\"http://www.w3.org/1999/xhtml\"/>\n"},
    {"FrontMatterHeldBackInOrder", none,
     [](Events& e) { e.text("\n").comment("c").pi("t", "d").text(" ").el("html").end(); },
     "\n<!--c-->\n<?t d> <html></html>\n"},
    {"TextWithALetterDecidesXml", none, [](Events& e) { e.comment("c").text(" hi").el("html").end(); },
     kDecl + "<!--c--> hi<html/>\n"},
    {"NothingButACommentIsXml", none, [](Events& e) { e.comment("c"); }, kDecl + "<!--c-->\n"},
    {"DisabledEscapingInFrontMatter", none, [](Events& e) { e.raw("&amp; ").el("a").end(); },
     kDecl + "&amp; <a/>\n"},
    // namespaces
    {"SamePrefixTwiceKeepsTheSecond", none, [](Events& e) { e.el("a").ns("p", "u1").ns("p", "u2").end(); },
     kDecl + "<a xmlns:p=\"u2\"/>\n"},
    {"InheritedBindingIsNotRepeated", none, [](Events& e) { e.el("a").ns("p", "u").el("b").ns("p", "u").end().end(); },
     kDecl + "<a xmlns:p=\"u\"><b/></a>\n"},
    {"OwnBindingsNewestFirst", none, [](Events& e) { e.el("a").ns("a", "1").ns("b", "2").end(); },
     kDecl + "<a xmlns:b=\"2\" xmlns:a=\"1\"/>\n"},
    {"HiddenBindingIsDeclaredWhereVisible", none,
     [](Events& e) { e.el("a").ns("p", "u", 1).el("b").ns("p", "u").end().el("c").ns("p", "u", 1).end().end(); },
     kDecl + "<a><b xmlns:p=\"u\"/><c/></a>\n"},
    {"HiddenMadeVisibleOnTheSameElement", none, [](Events& e) { e.el("a").ns("p", "u", 1).ns("p", "u").end(); },
     kDecl + "<a xmlns:p=\"u\"/>\n"},
    {"DefaultUndeclaredOnlyWhenInherited", none,
     [](Events& e) { e.el("a").ns("", "").el("b").ns("", "urn:d").el("c").ns("", "").end().end().el("d").ns("", "").end().end(); },
     kDecl + "<a><b xmlns=\"urn:d\"><c xmlns=\"\"/></b><d/></a>\n"},
    {"XmlnsAttributeYieldsToDeclaration", none,
     [](Events& e) { e.el("a").ns("", "urn:d").att("xmlns", "zzz").end().el("b").att("xmlns", "k").end(); },
     kDecl + "<a xmlns=\"urn:d\"/><b xmlns=\"k\"/>\n"},
    {"NamespaceUriIsNeverPercentEscapedInXml", none,
     [](Events& e) { e.el("a").ns("p", "urn:a b/\xc3\xa9\"&").end(); },
     kDecl + "<a xmlns:p=\"urn:a b/\xc3\xa9&quot;&amp;\"/>\n"},
    {"NamespaceUriIsNeverPercentEscapedInHtml", [](OutputRun& r) { r.method("html").set(XSLA_INDENT, "no"); },
     [](Events& e) { e.el("p").ns("q", "urn:a b/\xc3\xa9").end(); }, "<p xmlns:q=\"urn:a b/\xc3\xa9\"></p>\n"},
    // attributes
    {"AttributeSetTwiceKeepsFirstPlace", none,
     [](Events& e) { e.el("a").att("x", "1").att("y", "2").att("p:x", "3", "").att("q:z", "4", "urn:z").att("r:z", "5", "urn:z").end(); },
     kDecl + "<a xmlns:q=\"urn:z\" x=\"3\" y=\"2\" q:z=\"5\"/>\n"},
};

class MethodBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(MethodBytes, WritesExpectedBytes)
{
    // The parameter is one row of the table; a failure in one row leaves the other rows running as
    // tests of their own.
    const BytesCase& c = GetParam();
    OutputRun run;
    c.setup(run);
    // The whole run ends in this statement, so result and messages below are final when they are
    // read.
    EXPECT_EQ(run.run(c.events), c.expected);
    // result gathers the failures of initialise, beginOutput, the events, the final newline and
    // endOutput, so a failed call shows even when the bytes came out right.
    EXPECT_EQ(run.result, 0);
    // A warning leaves the return value at 0, so the messages need their own check. The streamed
    // messages[0] is evaluated only when the expectation fails, that is, when the list is not
    // empty.
    EXPECT_TRUE(run.situation.messages.empty()) << run.situation.messages[0].code;
}

// The lambda names the instances after the rows, for example
// Outputter/MethodBytes.WritesExpectedBytes/XmlStandalone, instead of numbering them.
INSTANTIATE_TEST_SUITE_P(Outputter, MethodBytes, testing::ValuesIn(kBytesCases),
                         [](const testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

// The run gets no inputs object, so the flag on the situation is the only thing that can hold back
// the meta. Without it the same events would give the head a meta element, as
// HtmlEmptyHeadStillGetsMeta shows.
TEST(OutputterMeta, Option4LeavesTheHeadAlone)
{
    OutputRun run;
    run.set(XSLA_INDENT, "no");
    run.situation.setFlag(SITUATION_NO_HTML_META);
    EXPECT_EQ(run.run([](Events& e) { e.el("html").el("head").end().end(); }), "<html><head></head></html>\n");
}

// The three heads differ on purpose. The first is in a namespace, so it is not the HTML head and
// does not use up the single meta; the second receives it; the third comes too late. The first
// also shows a declaration written for a namespace that no addNamespace event announced.
TEST(OutputterMeta, OnlyOnceAndOnlyForTheHtmlHead)
{
    OutputRun run;
    run.set(XSLA_INDENT, "no");
    std::string out = run.run([](Events& e) {
        e.el("html").el("head", "urn:x").end().el("head").end().el("head").end().end();
    });
    EXPECT_EQ(out, "<html><head xmlns=\"urn:x\"></head><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
                   "</head><head></head></html>\n");
}

// Encodings: output is always UTF-8.
class OverrideInputs : public OutputRunInputs {
public:
    explicit OverrideInputs(const char* encoding) : encoding_(encoding) {}
    // Answers the address of a member, so the inputs object has to live as long as the run that
    // asks for it.
    const Str* outputEncodingOverride(Situation&) override { return &encoding_; }
    Processor* processor(Situation& situation) override { return situation.getProcessor(); }
    bool suppressHtmlMeta(Situation&) override { return false; }

private:
    Str encoding_;
};

// The rows cover who wins and who is warned about. ISO-8859-1 is replaced by UTF-8 with a warning;
// utf-8 is accepted in any case. An override beats the setting, so windows-1250 is warned about
// although the setting was fine, and Utf-8 hides the unsupported ISO-8859-2 without a warning.
TEST(OutputterEncoding, OtherThanUtf8GivesWarning87AndUtf8)
{
    struct Case {
        const char* setting;
        const char* forced;  // the run's override, or null
        const char* warned;  // argument of warning 87, or null
        // The name expected in the XML declaration. An accepted spelling is kept as given, such as
        // utf-8 or Utf-8, while a refused encoding is replaced by UTF-8 in capitals.
        const char* declared;
    };
    const Case cases[] = {
        {"ISO-8859-1", nullptr, "ISO-8859-1", "UTF-8"},
        {"utf-8", nullptr, nullptr, "utf-8"},
        {"UTF-8", "windows-1250", "windows-1250", "UTF-8"},
        {"ISO-8859-2", "Utf-8", nullptr, "Utf-8"},
    };
    for (const Case& c : cases) {
        OutputRun run;
        run.set(XSLA_ENCODING, c.setting);
        OverrideInputs inputs(c.forced ? c.forced : "");
        std::string out = run.run([](Events& e) { e.el("a").end(); }, &inputs);
        EXPECT_EQ(out, std::string("<?xml version=\"1.0\" encoding=\"") + c.declared + "\"?><a/>\n") << c.setting;
        if (c.warned) {
            // An assertion and not an expectation, because messages[0] is read next and must
            // exist. When it fails the whole test returns, so the rows after it are not tried.
            ASSERT_EQ(run.situation.count(MT_WARNING, 87), 1) << c.setting;
            EXPECT_EQ(run.situation.messages[0].arg1, c.warned);
        } else {
            EXPECT_TRUE(run.situation.messages.empty()) << c.setting;
        }
    }
}

// The meta takes the encoding that is really written, not the one asked for: Shift_JIS raises
// warning 87 and the charset still says UTF-8.
TEST(OutputterEncoding, HtmlMetaNamesUtf8)
{
    OutputRun run;
    run.set(XSLA_ENCODING, "Shift_JIS").set(XSLA_INDENT, "no");
    EXPECT_EQ(run.run([](Events& e) { e.el("html").el("head").end().end(); }),
              "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head></html>\n");
    EXPECT_TRUE(run.situation.hasMessage(MT_WARNING, 87));
}

// Error codes.
struct ErrorCase {
    const char* name;
    // Gets an outputter on which beginOutput has already run. The events that lead up to the
    // failure are not checked one by one; the last one is, with 1 for an error and 0 for a
    // warning.
    std::function<void(OutputterObj&, Situation&)> events;
    // Kept apart from the code because the table mixes errors, which refuse the event, with
    // warnings, which let it pass.
    int type;
    int code;
    // Compared with the first argument of the message: the qualified name for a refused attribute,
    // and empty in the other rows.
    const char* argument;
};

const ErrorCase kErrorCases[] = {
    {"AttributeAfterChild55",
     [](OutputterObj& o, Situation& s) {
         o.startElement(s, makeName("a"));
         o.startElement(s, makeName("b"));
         // Once a child has been opened, closing it again does not reopen the start tag of a, so
         // the attribute is still refused.
         o.endElement(s, makeName("b"));
         EXPECT_EQ(o.startAttribute(s, makeName("p:x", "urn:p")), 1);
     },
     MT_ERROR, 55, "p:x"},
    {"AttributeAfterText55",
     [](OutputterObj& o, Situation& s) {
         o.startElement(s, makeName("a"));
         // One character of text is enough to end the time in which a can take attributes.
         o.writeTextChars(s, "t");
         EXPECT_EQ(o.startAttribute(s, makeName("x")), 1);
     },
     MT_ERROR, 55, "x"},
    {"AttributeWithoutParent56",
     [](OutputterObj& o, Situation& s) { EXPECT_EQ(o.startAttribute(s, makeName("x")), 1); }, MT_ERROR, 56, "x"},
    {"ElementInComment59",
     [](OutputterObj& o, Situation& s) {
         o.startElement(s, makeName("a"));
         // The comment is left open, so the next element falls inside it. The row ends with the
         // error and never closes the comment.
         o.startComment(s);
         EXPECT_EQ(o.startElement(s, makeName("b")), 1);
     },
     MT_ERROR, 59, ""},
    {"ElementInAttribute59",
     [](OutputterObj& o, Situation& s) {
         o.startElement(s, makeName("a"));
         o.startAttribute(s, makeName("x"));
         EXPECT_EQ(o.startElement(s, makeName("b")), 1);
     },
     MT_ERROR, 59, ""},
    {"PIDataWithEnd73",
     [](OutputterObj& o, Situation& s) {
         o.startElement(s, makeName("a"));
         o.startProcessingInstruction(s, Str("t"));
         // The forbidden pair sits in the middle of the data, and it is the end event that has to
         // answer 1, with a single message for the whole instruction.
         o.writeTextChars(s, "a?>b");
         EXPECT_EQ(o.endProcessingInstruction(s), 1);
     },
     MT_ERROR, 73, ""},
    {"FrontMatterPIWithEnd73",
     [](OutputterObj& o, Situation& s) {
         // No element has been seen yet, so the output method is undecided and front matter is
         // held back. The check has to work in that state too.
         o.startProcessingInstruction(s, Str("t"));
         o.writeTextChars(s, "?>");
         EXPECT_EQ(o.endProcessingInstruction(s), 1);
     },
     MT_ERROR, 73, ""},
    {"EscapingInAttribute86",
     [](OutputterObj& o, Situation& s) {
         o.startElement(s, makeName("a"));
         o.startAttribute(s, makeName("x"));
         // The request is ignored with a warning and the event still counts as done, hence 0.
         EXPECT_EQ(o.disableEscaping(s), 0);
     },
     MT_WARNING, 86, ""},
    {"EscapingInComment86",
     [](OutputterObj& o, Situation& s) {
         // The comment is the first event of the run, so the warning must also come while the
         // method is still undecided.
         o.startComment(s);
         EXPECT_EQ(o.disableEscaping(s), 0);
     },
     MT_WARNING, 86, ""},
    {"AttributeInAttribute104",
     [](OutputterObj& o, Situation& s) {
         o.startElement(s, makeName("a"));
         o.startAttribute(s, makeName("x"));
         // The argument is the new name y, not the x that is still open.
         EXPECT_EQ(o.startAttribute(s, makeName("y")), 1);
     },
     MT_ERROR, 104, "y"},
    {"AttributeInPI104",
     [](OutputterObj& o, Situation& s) {
         o.startElement(s, makeName("a"));
         o.startProcessingInstruction(s, Str("t"));
         // The instruction is already a child of a, which by itself would give 55. The open
         // instruction takes precedence, so 104 is reported.
         EXPECT_EQ(o.startAttribute(s, makeName("y")), 1);
     },
     MT_ERROR, 104, "y"},
};

// Instances are registered as Outputter/OutputterErrors, so the plain TEST further down can use
// the same suite name without a clash.
class OutputterErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(OutputterErrors, ReportsCode)
{
    const ErrorCase& c = GetParam();
    OutputSituation situation;
    MemoryDataLine line("~OUTPUT");
    OutputDefinition definition;
    OutputterObj out;
    ASSERT_EQ(out.initialise(situation, &line, &definition), 0);
    ASSERT_EQ(out.beginOutput(situation), 0);
    c.events(out, situation);
    // Exactly one message is asked for: none from the events that lead up to the failure and no
    // second report of the same fault. It also makes the index 0 below valid.
    ASSERT_EQ(situation.messages.size(), 1u);
    EXPECT_EQ(situation.messages[0].type, c.type);
    EXPECT_EQ(situation.messages[0].code, c.code);
    EXPECT_EQ(situation.messages[0].arg1, c.argument);
}

INSTANTIATE_TEST_SUITE_P(Outputter, OutputterErrors, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// A small outputter over a memory line, without the final newline.
struct Direct {
    OutputSituation situation;
    MemoryDataLine line{"~OUTPUT"};
    OutputDefinition definition;
    // Declared after the situation, line and definition it is given, so it is destroyed before
    // them.
    OutputterObj out;
    Direct()
    {
        out.initialise(situation, &line, &definition);
        out.beginOutput(situation);
    }
};

// Warning 86 must not be followed by the effect it warns about: the less-than sign written after
// the refused request still comes out as &lt; in the attribute value.
TEST(OutputterErrors, EscapingWarningLeavesAttributeEscaped)
{
    Direct d;
    d.out.startElement(d.situation, makeName("a"));
    d.out.startAttribute(d.situation, makeName("x"));
    d.out.disableEscaping(d.situation);
    d.out.writeTextChars(d.situation, "<");
    d.out.endAttribute(d.situation);
    d.out.endElement(d.situation, makeName("a"));
    // Ends the run before line.written is read, so that nothing is still waiting in the
    // outputter's buffer.
    d.out.endOutput(d.situation);
    EXPECT_EQ(d.line.written, kDecl + "<a x=\"&lt;\"/>");
    EXPECT_EQ(d.situation.count(MT_WARNING, 86), 1);
}

// A comment inside an open attribute is no error, unlike an element there, which gives 59. Its
// start and end answer 0, its text vanishes, and the attribute goes on where it stopped, so v and
// w join to "vw".
TEST(OutputterNesting, CommentInsideAttributeIsDropped)
{
    Direct d;
    OutputterObj& o = d.out;
    Situation& s = d.situation;
    o.startElement(s, makeName("a"));
    o.startAttribute(s, makeName("x"));
    o.writeTextChars(s, "v");
    EXPECT_EQ(o.startComment(s), 0);
    o.writeTextChars(s, "dropped");
    EXPECT_EQ(o.endComment(s), 0);
    o.writeTextChars(s, "w");
    o.endAttribute(s);
    o.endElement(s, makeName("a"));
    o.endOutput(s);
    EXPECT_EQ(d.line.written, kDecl + "<a x=\"vw\"/>");
}

// SAX handler kinds.
struct SAXRun {
    OutputSituation situation;
    OutputDefinition definition;
    SAXRecorder recorder;
    // A member and not a local of the constructor, since the outputter is given its address and
    // uses it for the rest of the run. The recorder is a member for the same reason.
    SAXHandler table = SAXRecorder::table();
    OutputterObj out;

    // setup may complete the definition before the outputter copies it.
    explicit SAXRun(std::uint32_t kind, MemoryDataLine* line = nullptr,
                    const std::function<void(SAXRun&)>& setup = nullptr)
    {
        // Gives the situation a processor with a known address, so that a test can check which one
        // the callbacks were handed.
        situation.useFakeProcessor();
        if (setup)
            setup(*this);
        out.initialise(situation, line, &definition);
        // Set between initialise and beginOutput, so that the handler is in place when the
        // document opens. With a null line it is the only receiver of the run.
        out.setSAXHandler(&table, &recorder, kind);
        out.beginOutput(situation);
    }
    std::vector<std::string> run(const std::function<void(Events&)>& body)
    {
        Events events(out, situation);
        body(events);
        // These are expectations, so a failed event still lets the recorded lines go back to the
        // test, which then shows both differences.
        EXPECT_EQ(events.failures, 0);
        EXPECT_EQ(out.endOutput(situation), 0);
        return recorder.lines;
    }
};

// One event sequence for the three handler kinds, so that their expected lists differ only in what
// the kind changes. It has a visible and a hidden binding, a prefixed and a plain attribute, and
// two adjacent texts that must arrive as the single line "chars tu".
void namespacedElement(Events& e)
{
    e.el("p:a", "urn:p").ns("p", "urn:p").ns("q", "urn:q", 1).att("p:x", "1", "urn:p").att("y", "2");
    e.text("t").text("u").comment("c").pi("t", "d").el("b").end().end();
}

// This kind leaves out the hidden binding q altogether, both its start and its end. A binding
// opens before the start of its element and closes after its end.
TEST(OutputterSAX, HostKindSeesQualifiedNamesAndVisibleBindings)
{
    SAXRun run(SAX_HOST_BRIDGE);
    std::vector<std::string> expected = {"startdoc", "ns p=urn:p", "start p:a [p:x=1 y=2]", "chars tu", "comment c",
                                         "pi t d", "start b []", "end b", "end p:a", "endns p", "enddoc"};
    EXPECT_EQ(run.run(namespacedElement), expected);
    EXPECT_EQ(run.recorder.lastProcessor, RecordingSituation::fakeProcessor());
}

// Names in a namespace arrive as URI, local name and prefix joined by backquotes, while names
// without one stay plain. The last number of an nsh line is the hidden flag: 0 for p and 1 for q.
// Bindings close in the reverse of the order in which they opened.
TEST(OutputterSAX, FragmentKindSeesEveryBindingWithItsFlag)
{
    SAXRun run(SAX_FRAGMENT_BUILDER);
    std::vector<std::string> expected = {
        "startdoc", "nsh p=urn:p 0", "nsh q=urn:q 1", "start urn:p`a`p [urn:p`x`p=1 y=2]", "chars tu", "comment c",
        "pi t d",   "start b []",    "end b",         "end urn:p`a`p",                      "endns q",  "endns p",
        "enddoc"};
    EXPECT_EQ(run.run(namespacedElement), expected);
}

// The table offers the callback with the hidden flag here as well, yet the lines say ns and not
// nsh. So the handler kind, not the presence of the callback, decides which one is used. The
// hidden q is still reported.
TEST(OutputterSAX, StylesheetKindSeesEveryBindingWithoutFlag)
{
    SAXRun run(SAX_STYLESHEET_BUILDER);
    std::vector<std::string> expected = {
        "startdoc", "ns p=urn:p", "ns q=urn:q", "start urn:p`a`p [urn:p`x`p=1 y=2]", "chars tu", "comment c",
        "pi t d",   "start b []", "end b",      "end urn:p`a`p",                      "endns q",  "endns p",
        "enddoc"};
    EXPECT_EQ(run.run(namespacedElement), expected);
}

TEST(OutputterSAX, WithSerializerTextGoesToBoth)
{
    MemoryDataLine line("~OUTPUT");
    // The CDATA setting has to go through the setup function, because the outputter takes the
    // definition in the constructor and would miss a later change.
    SAXRun run(SAX_HOST_BRIDGE, &line, [](SAXRun& r) {
        r.definition.setNameItem(r.situation, XSLA_CDATA_SECTION_ELEMENTS, makeName("c"), 0);
    });
    std::vector<std::string> expected = {"startdoc", "start a []", "chars x<", "start c []", "chars ]]>", "end c",
                                         "end a",    "enddoc"};
    EXPECT_EQ(run.run([](Events& e) { e.el("a").text("x<").el("c").text("]]>").end().end(); }), expected);
    // The handler sees the plain text, while the line gets the markup. The text ]]> cannot stand
    // inside one CDATA section, so it is split: the first section holds ]] and the second holds
    // the greater-than sign.
    EXPECT_EQ(line.written, kDecl + "<a>x&lt;<c><![CDATA[]]]]><![CDATA[>]]></c></a>");
}

// The meta is not only serialised: a handler receives it as an ordinary start and end inside head,
// as if the events had contained it.
TEST(OutputterSAX, HtmlHeadSendsMeta)
{
    SAXRun run(SAX_HOST_BRIDGE, nullptr, [](SAXRun& r) { r.definition.setNameItem(r.situation, XSLA_METHOD, makeName("html"), 0); });
    std::vector<std::string> expected = {"startdoc",
                                         "start html []",
                                         "start head []",
                                         "start meta [http-equiv=Content-Type content=text/html; charset=UTF-8]",
                                         "end meta",
                                         "end head",
                                         "end html",
                                         "enddoc"};
    EXPECT_EQ(run.run([](Events& e) { e.el("html").el("head").end().end(); }), expected);
}

// Runs over one definition, an unsupported method, refused writes.
TEST(OutputterRuns, RunsLeaveTheDefinitionUntouched)
{
    OutputSituation situation;
    OutputDefinition definition;
    // Indentation is switched off so that HTML output is a single line.
    definition.setStringItem(situation, XSLA_INDENT, Str("no"), 0);
    // Each run gets a new line and a new outputter, while the definition and the situation are
    // shared. Anything a run stored in the definition would therefore show up in the next one.
    auto once = [&](const char* root) {
        MemoryDataLine line("~OUTPUT");
        OutputterObj out;
        out.initialise(situation, &line, &definition);
        out.beginOutput(situation);
        out.startElement(situation, makeName(root));
        out.endElement(situation, makeName(root));
        out.endOutput(situation);
        return line.written;
    };
    EXPECT_EQ(once("html"), "<html></html>");
    // The run before chose HTML from its root element. That choice, and the version and encoding
    // it worked with, must not be written back into the shared definition.
    EXPECT_EQ(definition.getMethod(situation), OUTPUT_UNKNOWN);
    EXPECT_EQ(definition.item(XSLA_VERSION)->precedence, OUTPUT_UNSET);
    EXPECT_EQ(definition.item(XSLA_ENCODING)->precedence, OUTPUT_UNSET);
    // A root other than html right after an HTML run: if the earlier decision had stuck, the XML
    // declaration would be missing here.
    EXPECT_EQ(once("doc"), kDecl + "<doc/>");
    EXPECT_EQ(once("html"), "<html></html>");
    EXPECT_TRUE(situation.messages.empty());
}

// The unsupported method falls back to XML. The html root makes this visible, since with no method
// set at all it would have selected HTML and lost the declaration.
TEST(OutputterRuns, UnsupportedMethodIsReportedOnce)
{
    OutputRun run;
    run.definition.setNameItem(run.situation, XSLA_METHOD, makeName("x:fancy", "urn:x"), 0);
    EXPECT_EQ(run.run([](Events& e) { e.el("html").end(); }), kDecl + "<html/>\n");
    EXPECT_EQ(run.situation.count(MT_WARNING, 107), 1);
}

TEST(OutputterRuns, RefusedWriteStopsTheRunWith64)
{
    OutputRun run;
    run.line.refuseWritesAfter(0);
    // Long text followed by more events gives the refusal a chance to come in the middle of the
    // run, and later calls a chance to report it again. The count of 1 below rules out such
    // repeats.
    std::string longText(3000, 'x');
    run.run([&](Events& e) { e.el("a").text(longText).text("more").end(); });
    EXPECT_NE(run.result, 0);
    EXPECT_EQ(run.situation.count(MT_ERROR, 64), 1);
    EXPECT_TRUE(run.line.written.empty());
}

// Only a few bytes are produced, so the refusal can come as late as the end of the run. It still
// has to reach result, into which run() also merges the answers of writeFinalNewline and
// endOutput.
TEST(OutputterRuns, RefusalAtTheFinalFlushIsReported)
{
    OutputRun run;
    run.line.refuseWritesAfter(0);
    run.run([](Events& e) { e.el("a").end(); });
    EXPECT_NE(run.result, 0);
    EXPECT_EQ(run.situation.count(MT_ERROR, 64), 1);
}

// Setting an attribute has to find an earlier one of the same name. A linear search for each of
// the 200000 calls would need about ten thousand million comparisons, so a slow lookup shows as a
// test that hardly ends.
TEST(OutputterHostile, HundredThousandAttributesOnOneElement)
{
    OutputSituation situation;
    SAXRecorder recorder;
    SAXHandler table = SAXRecorder::table();
    OutputDefinition definition;
    OutputterObj out;
    out.initialise(situation, nullptr, &definition);
    out.setSAXHandler(&table, &recorder, SAX_HOST_BRIDGE);
    out.beginOutput(situation);
    out.startElement(situation, makeName("a"));
    const int n = 100000;
    // The first round creates the attributes with the value x, and the second sets the same names
    // again to y.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < n; ++i) {
            std::string name = "a" + std::to_string(i);
            out.startAttribute(situation, makeName(name));
            out.writeTextChars(situation, round ? "y" : "x");
            out.endAttribute(situation);
        }
    out.endElement(situation, makeName("a"));
    // The document start, one element start and one element end: the start is sent once, after its
    // attributes are complete.
    ASSERT_EQ(recorder.lines.size(), 3u);
    const std::string& start = recorder.lines[1];
    // The first 16 characters show that a0 kept its place at the front and took the value from the
    // second round.
    EXPECT_EQ(start.compare(0, 16, "start a [a0=y a1"), 0);
    // Neither names nor values contain an equals sign, so counting them counts the attributes: n,
    // and not 2n after both rounds.
    EXPECT_EQ(std::count(start.begin(), start.end(), '='), n);
    EXPECT_EQ(start.find("=x"), std::string::npos);
    // The next element starts with an empty list.
    out.startElement(situation, makeName("b"));
    // a5 was also a name on the large element. With no text written it must come out empty, not
    // with the old y, and without any of the other old attributes.
    out.startAttribute(situation, makeName("a5"));
    out.endAttribute(situation);
    out.endElement(situation, makeName("b"));
    EXPECT_EQ(recorder.lines[3], "start b [a5=]");
}

}  // namespace

namespace {

TEST(OutputterHostile, FailingAllocationsLeakNothing)
{
    // The body builds everything it uses from local objects, so it can be run again from the
    // start. It checks no results, because any call in it may be the one that fails; blocks left
    // behind are caught by the listener that counts them around the test.
    long allocations = forEveryFailingAllocation([] {
        OutputRun run;
        run.set(XSLA_INDENT, "yes").cdata("c");
        SAXRecorder recorder;
        SAXHandler table = SAXRecorder::table();
        OutputterObj out;
        out.initialise(run.situation, &run.line, &run.definition);
        out.setSAXHandler(&table, &recorder, SAX_FRAGMENT_BUILDER);
        out.beginOutput(run.situation);
        Events e(out, run.situation);
        // Front matter before the root is held back until html decides the method, so the stored
        // copies are covered too, along with a visible and a hidden binding and the head that
        // receives a meta.
        e.comment("front").text(" ").el("html").ns("p", "urn:p").ns("q", "urn:q", 1).el("head").end();
        // Covers the split CDATA section, a prefixed element and an href that is set twice.
        e.el("c").text("x]]>y").end().el("p:b", "urn:p").att("href", "a b").att("x", "1").att("href", "c").end();
        // Forty elements with 100 characters each produce over 4000 bytes under ever new attribute
        // names, which makes storage grow repeatedly.
        for (int i = 0; i < 40; ++i)
            e.el("d").att("a" + std::to_string(i), "v").text(std::string(100, 'z')).end();
        e.end();
        out.writeFinalNewline(run.situation);
        out.endOutput(run.situation);
    });
    // Guards the test itself: a count near zero would mean that hardly any failure had been tried.
    EXPECT_GT(allocations, 10);
}

}  // namespace

namespace {

// Random event sequences, well formed or not, in every method: each event
// answers 0 or 1, nothing crashes or leaks, the buffer stays in bounds.
TEST(OutputterHostile, RandomEventSequences)
{
    // A fixed seed, so that a failing round comes back when the same binary is run again.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        // A linear congruential generator whose unsigned arithmetic wraps around by design. The
        // upper 16 bits are used because the low bits of such a generator repeat after few steps;
        // n therefore has to stay at or below 65536.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const char* methods[] = {"", "xml", "html", "xhtml", "text"};
    // Chosen for names with special handling, such as html, head, br and script, plus one with a
    // prefix. The draws below use the literal counts 8 and 9 for this array and the next, so a
    // change in length must be made there too.
    const char* names[] = {"html", "head", "br", "p:x", "script", "img", "span", "c"};
    // Holds the sequences that need escaping or splitting in some context, an empty text, and a
    // three-byte UTF-8 character cut off after two bytes.
    const char* texts[] = {"", " ", "a<&>\"", "]]>", "--", "?>", "\xc3\xa9", "\xe2\x82", "\n\t"};
    // The remainders by 5, 2 and 3 share no factor, so over 30 rounds each method meets both
    // indent settings and each remainder by 3.
    for (int round = 0; round < 400; ++round) {
        OutputRun run;
        if (*methods[round % 5])
            run.method(methods[round % 5]);
        run.set(XSLA_INDENT, round % 2 ? "yes" : "no").cdata("c");
        if (round % 7 == 0)
            run.set(XSLA_DOCTYPE_SYSTEM, "s d").set(XSLA_DOCTYPE_PUBLIC, "p");
        // In every eleventh round the line starts to refuse writes after 0 to 2999, so errors also
        // hit random states.
        if (round % 11 == 0)
            run.line.refuseWritesAfter(static_cast<long>(next(3000)));
        SAXRecorder recorder;
        SAXHandler table = SAXRecorder::table(round % 3 != 0);
        OutputterObj out;
        out.initialise(run.situation, &run.line, &run.definition);
        // Odd rounds attach a handler, whose kind runs through 1, 2 and 3; even rounds only
        // serialise.
        if (round % 2)
            out.setSAXHandler(&table, &recorder, 1 + round % 3);
        out.beginOutput(run.situation);
        Situation& s = run.situation;
        for (int i = 0; i < 60; ++i) {
            const char* name = names[next(8)];
            // The prefixed name gets its namespace URI here. The attribute in case 4 is made
            // without one, so p:x also turns up as a prefixed name in no namespace.
            EQName q = makeName(name, std::strchr(name, ':') ? "urn:p" : "");
            int result = 0;
            // Of the 14 equally likely values, elements and text take two each and the other
            // events one. An end event is given any name, whether or not something is open.
            switch (next(14)) {
            case 0: case 1: result = out.startElement(s, q); break;
            case 2: case 3: result = out.endElement(s, q); break;
            case 4: result = out.startAttribute(s, makeName(names[next(8)])); break;
            case 5: result = out.endAttribute(s); break;
            case 6: case 7: result = out.writeTextChars(s, texts[next(9)]); break;
            case 8: result = out.disableEscaping(s); break;
            case 9: result = out.startComment(s); break;
            case 10: result = out.endComment(s); break;
            case 11: result = out.startProcessingInstruction(s, Str("t")); break;
            case 12: result = out.endProcessingInstruction(s); break;
            default: result = out.addNamespace(s, Str(next(2) ? "p" : ""), Str(texts[next(9)]), next(2)); break;
            }
            EXPECT_TRUE(result == 0 || result == 1);
        }
        // The answers are ignored, because a round with refused writes or unclosed nodes may
        // rightly fail here; what counts is that the calls return.
        out.writeFinalNewline(s);
        out.endOutput(s);
    }
}

}  // namespace

// Names that are written must be bound in the output. A hidden binding is declared once its prefix
// is used by the element or an attribute, and a missing one is added. A name in no namespace needs
// xmlns="" only below a default namespace; without one nothing is written.
TEST(OutputterNamespaces, NamesDeclareTheBindingsTheyUse)
{
    const struct {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing; run() takes it as a
        // std::function.
        void (*events)(Events&);
        const char* expected;
    } cases[] = {
        {"hidden binding of the element's prefix",
         [](Events& e) { e.el("p:a", "urn:p").ns("p", "urn:p", 1).end(); }, "<p:a xmlns:p=\"urn:p\"/>"},
        {"hidden binding of an attribute's prefix",
         [](Events& e) { e.el("a").ns("p", "urn:p", 1).att("p:x", "1", "urn:p").end(); }, "<a xmlns:p=\"urn:p\" p:x=\"1\"/>"},
        {"hidden binding unused", [](Events& e) { e.el("a").ns("p", "urn:p", 1).end(); }, "<a/>"},
        {"missing binding", [](Events& e) { e.el("p:a", "urn:p").end(); }, "<p:a xmlns:p=\"urn:p\"/>"},
        {"no namespace under a default",
         [](Events& e) { e.el("a", "urn:d").ns("", "urn:d").el("b").end().end(); }, "<a xmlns=\"urn:d\"><b xmlns=\"\"/></a>"},
        {"no namespace without a default", [](Events& e) { e.el("a").el("b").end().end(); }, "<a><b/></a>"},
    };
    for (const auto& c : cases) {
        OutputRun run;
        run.set(XSLA_OMIT_XML_DECLARATION, "yes");
        std::string out = run.run(c.events);
        // Drops the final newline that run() adds, so the expected strings can do without it. The
        // test for empty comes first because back() needs at least one character.
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        EXPECT_EQ(out, c.expected) << c.name;
    }
}
