// The instruction executor over small stylesheets run by engineTransform:
// each instruction's main path and its errors, the namespace rules of
// xsl:attribute and xsl:element, copying, messages, variables and limits.
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/engine/xslt/processor_fixture.h"

namespace {

// Runs small stylesheets over short documents and compares the serialized output, or the error
// text, with what is expected. Most tests are tables of Case rows: expectAll passes each body to
// run, which wraps it in a stylesheet, transforms this source in a fresh Job and gives the output
// or "error" with code and argument. T puts content into a rule for the root. Tests that need
// resources, limits, flags or several runs of one compiled sheet set up their own Job or
// situation.
const char kSource[] = "<doc><a x='1'>one</a><b>two</b><?p data?><!--c--></doc>";

// The output of body (top-level elements) over source, or "error CODE ARG".
std::string run(const std::string& body, const std::string& source = kSource)
{
    // Each call has its own Job, so messages and bindings of one row cannot reach the next.
    Job job;
    std::string out;
    const std::uint32_t code = job.transform(sheet("<xsl:output omit-xml-declaration='yes'/>" + body), source, out);
    // Output written before the failure is dropped, so a row expects either text or an error.
    if (code)
        return "error " + job.error();
    // Calling back() on an empty string is undefined, hence the first test. One newline at most is
    // removed.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();  // the final newline
    return out;
}

// The name labels a failing row. The body is a std::string because many rows are joined with +.
struct Case {
    const char* name;
    std::string body;
    const char* expected;
};

// Takes the count separately because the array decays to a pointer in the call. A row that fails
// does not stop the ones after it.
void expectAll(const Case* cases, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(run(cases[i].body), cases[i].expected) << cases[i].name;
}

// The rule matches the root alone. Other nodes reach the built-in rules unless a row adds rules of
// its own before or after this text.
std::string T(const std::string& content) { return "<xsl:template match='/'>" + content + "</xsl:template>"; }

// The error rows follow the rules for processing instructions: xml is reserved as a target in any
// case (58), a target may not hold a colon (101), and data may not contain ?>, which would end the
// instruction early (73).
TEST(Executor, OutputInstructions)
{
    const Case cases[] = {
        {"value-of", "<xsl:template match='/'><xsl:value-of select='doc/a'/></xsl:template>", "one"},
        {"value-of unescaped", "<xsl:template match='/'><xsl:value-of select=\"'&lt;x>'\" disable-output-escaping='yes'/></xsl:template>", "<x>"},
        {"value-of escaped", "<xsl:template match='/'><xsl:value-of select=\"'&lt;x>'\" disable-output-escaping='no'/></xsl:template>", "&lt;x&gt;"},
        {"text unescaped", "<xsl:template match='/'><xsl:text disable-output-escaping='yes'>&lt;y/></xsl:text></xsl:template>", "<y/>"},
        {"copy-of nodes", "<xsl:template match='/'><r><xsl:copy-of select='doc/a|doc/b'/></r></xsl:template>", "<r><a x=\"1\">one</a><b>two</b></r>"},
        {"copy-of value", "<xsl:template match='/'><xsl:copy-of select='1 + 1'/></xsl:template>", "2"},
        {"comment", "<xsl:template match='/'><xsl:comment>hi</xsl:comment></xsl:template>", "<!--hi-->"},
        {"processing-instruction", "<xsl:template match='/'><xsl:processing-instruction name='p'>d</xsl:processing-instruction></xsl:template>", "<?p d?>"},
        {"processing-instruction xml", "<xsl:template match='/'><xsl:processing-instruction name='XmL'/></xsl:template>", "error 58 XmL"},
        {"processing-instruction empty", "<xsl:template match='/'><xsl:processing-instruction name=\"{''}\"/></xsl:template>", "error 58"},
        {"processing-instruction colon", "<xsl:template match='/'><xsl:processing-instruction name='a:b'/></xsl:template>", "error 101 a:b"},
        {"processing-instruction data", "<xsl:template match='/'><xsl:processing-instruction name='p'>a?>b</xsl:processing-instruction></xsl:template>", "error 73"},
    };
    expectAll(cases, std::size(cases));
}

// A copied element carries the namespaces in scope at it, nearest binding
// first, also below deep nesting (where the copy keeps the lists it makes).
TEST(Executor, CopiedElementsCarryTheirNamespacesInScope)
{
    const std::string copy = "<xsl:template match='*'><xsl:copy><xsl:apply-templates/></xsl:copy></xsl:template>";
    // The copied b and c need no declarations of their own: b inherits u2 from the copied a, and c
    // still sees u1, because the rebinding ends with a.
    EXPECT_EQ(run(copy, "<r xmlns:p='u1'><a xmlns:p='u2'><b/></a><c/></r>"),
              "<r xmlns:p=\"u1\"><a xmlns:p=\"u2\"><b/></a><c/></r>");
    // Only b is copied here, without its ancestors, so the bindings it inherits must be gathered
    // from them and written on b itself.
    const std::string each = T("<xsl:for-each select='//b'><xsl:copy/></xsl:for-each>");
    EXPECT_EQ(run(each, "<r xmlns:p='u1'><a><b/></a></r>"), "<b xmlns:p=\"u1\"/>");
    // Both r and a bind p. The nearer binding, u2, must hide the outer one and not be written
    // beside it.
    EXPECT_EQ(run(each, "<r xmlns:p='u1'><a xmlns:p='u2'><b/></a></r>"), "<b xmlns:p=\"u2\"/>");

    // 40 nested e, the 21st rebinding p; the innermost is empty.
    std::string deep = "<r xmlns:p='u1'>", expected = "<r xmlns:p=\"u1\">", closing;
    for (int i = 0; i < 40; ++i) {
        deep += i == 20 ? "<e xmlns:p='u2'>" : "<e>";
        closing += "</e>";
        // The innermost e gets no opening tag here because an empty element is serialized as <e/>,
        // which is added in the comparison.
        if (i < 39)
            expected += i == 20 ? "<e xmlns:p=\"u2\">" : "<e>";
    }
    // Dropping the first four characters removes one </e>, which leaves 39 closing tags for the 39
    // opened ones around the empty element.
    EXPECT_EQ(run(copy, deep + closing + "</r>"), expected + "<e/>" + closing.substr(4) + "</r>");
    // Four steps up from the 40th e is the 36th, still inside the 21st, so both copies carry u2.
    // The copies are empty because the xsl:copy has no content.
    EXPECT_EQ(run(T("<xsl:for-each select='//e[not(*)] | //e[not(*)]/../../../..'><xsl:copy/></xsl:for-each>"),
                  deep + closing + "</r>"),
              "<e xmlns:p=\"u2\"/><e xmlns:p=\"u2\"/>");
}

// Attributes from the set come before those made in the content, so z precedes y. The content of
// xsl:copy runs for elements and for the root, but not for text or attributes, so "not this" must
// never appear.
TEST(Executor, CopyGivesTagThenAttributeSetsThenContent)
{
    const Case cases[] = {
        {"element", "<xsl:attribute-set name='s'><xsl:attribute name='z'>3</xsl:attribute></xsl:attribute-set>"
                    "<xsl:template match='/'><xsl:apply-templates select='doc/a'/></xsl:template>"
                    "<xsl:template match='a'><xsl:copy use-attribute-sets='s'><xsl:attribute name='y'>2</xsl:attribute>in</xsl:copy></xsl:template>",
         "<a z=\"3\" y=\"2\">in</a>"},
        {"text alone", "<xsl:template match='/'><xsl:apply-templates select='doc/b/text()'/></xsl:template>"
                       "<xsl:template match='text()'><xsl:copy>not this</xsl:copy></xsl:template>",
         "two"},
        {"attribute alone", "<xsl:template match='/'><r><xsl:apply-templates select='doc/a/@x'/></r></xsl:template>"
                            "<xsl:template match='@x'><xsl:copy>not this</xsl:copy></xsl:template>",
         "<r x=\"1\"/>"},
        {"root gives its content", "<xsl:template match='/'><xsl:copy><r/></xsl:copy></xsl:template>", "<r/>"},
        {"comment and pi", "<xsl:template match='/'><xsl:for-each select='doc/comment()|doc/processing-instruction()'><xsl:copy/></xsl:for-each></xsl:template>",
         "<?p data?><!--c-->"},
    };
    expectAll(cases, std::size(cases));
}

// Selections of one child or attribute step (alone or an attribute step
// with a child step) give attributes before children with their positions;
// rules whose patterns test node types alone choose as any other.
TEST(Executor, StepSelectionsAndNodeTypeRules)
{
    // The element e has two attributes and four children, which gives six nodes for node()|@*: a,
    // b, the text, f, the comment and p.
    const std::string source = "<doc><e a='1' b='2'>t<f/><!--c--><?p d?></e></doc>";
    // Prints position, size and name, as in [4/6:f]. Text and comments have no name, so their
    // entries end after the colon.
    const std::string each = "[<xsl:value-of select='position()'/>/<xsl:value-of select='last()'/>:<xsl:value-of select='name()'/>]";
    // One letter for each kind of node, followed by its position. The node() rule in mode m does
    // not match attributes, because a pattern without an axis tests children. In that mode the two
    // attributes fall to the built-in rule, which writes their values, hence "12" before N3.
    const std::string rules =
        "<xsl:template match='@*'>A<xsl:value-of select='position()'/></xsl:template>"
        "<xsl:template match='text()'>T<xsl:value-of select='position()'/></xsl:template>"
        "<xsl:template match='*'>E<xsl:value-of select='position()'/></xsl:template>"
        "<xsl:template match='comment()|processing-instruction()'>O<xsl:value-of select='position()'/></xsl:template>"
        "<xsl:template match='node()' mode='m'>N<xsl:value-of select='position()'/></xsl:template>";
    // Makes e the current node first, so that the selections under test are relative steps from an
    // element.
    auto at = [](const std::string& content) { return "<xsl:template match='/'><xsl:for-each select='doc/e'>" + content + "</xsl:for-each></xsl:template>"; };
    const struct {
        const char* name;
        std::string body;
        const char* expected;
    } cases[] = {
        {"attributes then children", at("<xsl:for-each select='node()|@*'>" + each + "</xsl:for-each>"),
         "[1/6:a][2/6:b][3/6:][4/6:f][5/6:][6/6:p]"},
        {"the other order", at("<xsl:for-each select='@*|node()'>" + each + "</xsl:for-each>"),
         "[1/6:a][2/6:b][3/6:][4/6:f][5/6:][6/6:p]"},
        {"named child", at("<xsl:for-each select='f'>" + each + "</xsl:for-each>"), "[1/1:f]"},
        {"named attribute", at("<xsl:for-each select='@b'>" + each + "</xsl:for-each>"), "[1/1:b]"},
        {"text children", at("<xsl:for-each select='text()'>" + each + "</xsl:for-each>"), "[1/1:]"},
        {"elements and attributes", at("<xsl:for-each select='*|@a'>" + each + "</xsl:for-each>"), "[1/2:a][2/2:f]"},
        {"from an attribute", at("<xsl:for-each select='@a'><xsl:for-each select='node()|@*'>" + each + "</xsl:for-each>-</xsl:for-each>"), "-"},
        {"type rules", at("<xsl:apply-templates select='@*|node()'/>") + rules, "A1A2T3E4O5O6"},
        {"type rules in a mode", at("<xsl:apply-templates select='@*|node()' mode='m'/>") + rules, "12N3N4N5N6"},
        {"default selection", at("<xsl:apply-templates/>") + rules, "T1E2O3O4"},
    };
    // Has its own loop because expectAll runs over kSource and these rows need another document.
    for (const auto& c : cases)
        EXPECT_EQ(run(c.body, source), c.expected) << c.name;
}

// Count patterns by name: a node of the tested local name in another
// namespace is not counted, nor is an element of another name.
TEST(Executor, NumberCountPatternsByName)
{
    // Two p:line and one line are children of doc, and another line stands inside x. Their order
    // matters to the numbers expected below.
    const std::string source = "<doc xmlns:p='u'><p:line/><line/><x><line/></x><p:line/></doc>";
    const std::string ns = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' xmlns:p='u'>";
    // Writes the whole stylesheet out, because the patterns need p bound on it. The nodes selected
    // and the attributes of xsl:number vary from call to call.
    auto number = [&](const std::string& select, const std::string& attributes) {
        Job job;
        std::string out;
        const std::string text = ns + "<xsl:output method='text'/><xsl:template match='/'><xsl:for-each select=\"" + select +
                                 "\"><xsl:number " + attributes + "/></xsl:for-each></xsl:template></xsl:stylesheet>";
        return job.transform(text, source, out) ? "error " + job.error() : out;
    };
    // Counts the p:line elements up to each node. The two lines in no namespace do not match, so
    // they repeat the 1 of the first p:line, and the last p:line gives 2.
    EXPECT_EQ(number("//*[local-name()='line']", "level='any' count='p:line' format='1 '"), "1 1 1 2 ");
    // The first line gives 1, as the p:line before it is not counted. The x is second after that
    // line, and the line inside it is first there, which gives 2.1.
    EXPECT_EQ(number("//line", "level='multiple' count='x|line' format='1.1 '"), "1 2.1 ");
    // For the last p:line the counted siblings are the first p:line, x and itself, so it gets 3.
    EXPECT_EQ(number("//p:line", "level='single' count='p:line|x' format='1 '"), "1 3 ");
}

// An element with a namespace but no prefix gets a generated one, ns_1, while a prefix in the name
// is kept. An empty namespace drops the prefix, and xmlns="" is written only where a default
// namespace is in force and must be undone.
TEST(Executor, ElementAndAttributeNamespaces)
{
    // In the attribute rows, names that would declare a namespace are dropped without an error. If
    // the element itself binds p to another URI, a new prefix is needed: p cannot have two
    // meanings on one tag. If only an ancestor binds it, p can be declared again on the inner
    // element.
    const Case cases[] = {
        {"element", T("<xsl:element name='e'>t</xsl:element>"), "<e>t</e>"},
        {"element generated prefix", T("<xsl:element name='e' namespace='urn:x'/>"), "<ns_1:e xmlns:ns_1=\"urn:x\"/>"},
        {"element own prefix", T("<xsl:element name='p:e' namespace='urn:x'/>"), "<p:e xmlns:p=\"urn:x\"/>"},
        {"element in no namespace under a default", T("<out xmlns='urn:d'><xsl:element name='p:e' namespace=''/></out>"),
         "<out xmlns=\"urn:d\"><e xmlns=\"\"/></out>"},
        {"element in no namespace without a default", T("<out><xsl:element name='e' namespace=''/></out>"), "<out><e/></out>"},
        {"element bad name", T("<xsl:element name='1e'/>"), "error 100 1e"},
        {"element empty name", T("<xsl:element name=\"{''}\"/>"), "error 100 \"\""},
        {"element unbound prefix", T("<xsl:element name='q:e'/>"), "error 24 q"},
        {"element copies no stylesheet namespace", T("<xsl:element name='e' xmlns:p='urn:p'><i/></xsl:element>"),
         "<e><i xmlns:p=\"urn:p\"/></e>"},
        {"attribute", T("<r><xsl:attribute name='a'>v</xsl:attribute></r>"), "<r a=\"v\"/>"},
        {"attribute xmlns", T("<r><xsl:attribute name='xmlns'>v</xsl:attribute></r>"), "<r/>"},
        {"attribute xmlns prefix", T("<r><xsl:attribute name='xmlns:p'>v</xsl:attribute></r>"), "<r/>"},
        {"attribute xmlns namespace", T("<r><xsl:attribute name='a' namespace='http://www.w3.org/2000/xmlns/'>v</xsl:attribute></r>"), "<r/>"},
        {"attribute generated prefix", T("<r><xsl:attribute name='a' namespace='urn:x'>v</xsl:attribute></r>"),
         "<r xmlns:ns_1=\"urn:x\" ns_1:a=\"v\"/>"},
        {"attribute own prefix", T("<r><xsl:attribute name='p:a' namespace='urn:x'>v</xsl:attribute></r>"),
         "<r xmlns:p=\"urn:x\" p:a=\"v\"/>"},
        {"attribute prefix bound otherwise", T("<p:r xmlns:p='urn:a'><xsl:attribute name='p:x' namespace='urn:b'>v</xsl:attribute></p:r>"),
         "<p:r xmlns:ns_1=\"urn:b\" xmlns:p=\"urn:a\" ns_1:x=\"v\"/>"},
        {"attribute prefix bound otherwise above", T("<p:r xmlns:p='urn:a'><i><xsl:attribute name='p:x' namespace='urn:b'>v</xsl:attribute></i></p:r>"),
         "<p:r xmlns:p=\"urn:a\"><i xmlns:p=\"urn:b\" p:x=\"v\"/></p:r>"},
        {"attribute empty namespace", T("<r><xsl:attribute name='p:b' namespace=''>v</xsl:attribute></r>"), "<r b=\"v\"/>"},
        {"attribute bad name", T("<r><xsl:attribute name='a b'/></r>"), "error 100 a b"},
    };
    expectAll(cases, std::size(cases));
}

// With no mode, xsl:apply-templates goes back to the rules without a mode, so the modes row gives
// m[one] and not mM. In the parameter row p is passed as 2 and q keeps its default 5, which gives
// 7.
TEST(Executor, ControlInstructions)
{
    // The factorial row recurses ten calls deep. Each level keeps the inner result as a fragment
    // in its own r and multiplies it as a number: 1, 2, 6, 24 and so on up to 3628800. If the
    // levels shared one set of locals, n and r would be overwritten or reported as duplicates.
    const Case cases[] = {
        {"choose when", T("<xsl:choose><xsl:when test='false()'>1</xsl:when><xsl:when test='doc/a'>2</xsl:when><xsl:otherwise>3</xsl:otherwise></xsl:choose>"), "2"},
        {"choose otherwise", T("<xsl:choose><xsl:when test='doc/z'>1</xsl:when><xsl:otherwise>3</xsl:otherwise></xsl:choose>"), "3"},
        {"if", T("<xsl:if test='doc/a'>y</xsl:if><xsl:if test='doc/z'>n</xsl:if>"), "y"},
        {"for-each", T("<xsl:for-each select='doc/*'>[<xsl:value-of select='.'/>]</xsl:for-each>"), "[one][two]"},
        {"for-each empty", T("<xsl:for-each select='doc/z'>x</xsl:for-each>"), ""},
        {"call-template with params", T("<xsl:call-template name='t'><xsl:with-param name='p' select='2'/></xsl:call-template>") +
             "<xsl:template name='t'><xsl:param name='p' select='1'/><xsl:param name='q' select='5'/><xsl:value-of select='$p + $q'/></xsl:template>", "7"},
        {"call-template missing", T("<xsl:call-template name='nope'/>"), "error 52 nope"},
        {"factorial", T("<xsl:call-template name='f'><xsl:with-param name='n' select='10'/></xsl:call-template>") +
             "<xsl:template name='f'><xsl:param name='n'/><xsl:choose><xsl:when test='$n &lt;= 1'>1</xsl:when><xsl:otherwise>"
             "<xsl:variable name='r'><xsl:call-template name='f'><xsl:with-param name='n' select='$n - 1'/></xsl:call-template></xsl:variable>"
             "<xsl:value-of select='$n * $r'/></xsl:otherwise></xsl:choose></xsl:template>", "3628800"},
        {"modes", T("<xsl:apply-templates select='doc/a' mode='m'/>") +
             "<xsl:template match='a' mode='m'>m<xsl:apply-templates/></xsl:template><xsl:template match='text()' mode='m'>M</xsl:template>"
             "<xsl:template match='text()'>[<xsl:value-of select='.'/>]</xsl:template>", "m[one]"},
        {"with-param twice", T("<xsl:call-template name='t'><xsl:with-param name='p'/><xsl:with-param name='p'/></xsl:call-template>") +
             "<xsl:template name='t'/>", "error 53 p"},
        {"unknown instruction in 1.0", T("<xsl:foo/>"), "error 7"},
    };
    expectAll(cases, std::size(cases));
}

// A local name may not be bound again while it is in scope, not even inside a nested instruction,
// but it is free once that instruction ends. A called template and an attribute set see globals
// and not the locals of their caller.
TEST(Executor, VariablesAndFragments)
{
    // Globals may refer to later ones, as they are worked out when needed: a needs b = 1 and
    // becomes 2. The circular row has an empty template that uses neither variable and still
    // fails, so globals are evaluated even when unused.
    const Case cases[] = {
        {"fragment copied", T("<xsl:variable name='v'><i>x</i><j/></xsl:variable><r><xsl:copy-of select='$v'/></r>"), "<r><i>x</i><j/></r>"},
        {"fragment ids", T("<xsl:variable name='v'><i/></xsl:variable><xsl:variable name='w'><i/></xsl:variable>"
                           "<xsl:value-of select=\"concat(generate-id($v), ' ', generate-id($w))\"/>"),
         "i__b_aaaaaaaa_c i__b_aaaaaaaa_d"},
        {"no path into a fragment", T("<xsl:variable name='v'><i/></xsl:variable><xsl:value-of select='count($v/i)'/>"), "error 48"},
        {"fragment string", T("<xsl:variable name='v'><i>x</i>y</xsl:variable><xsl:value-of select='$v'/>"), "xy"},
        {"two in one body", T("<xsl:variable name='v' select='1'/><xsl:variable name='v' select='2'/>"), "error 53 v"},
        {"inside a nested instruction", T("<xsl:variable name='v' select='1'/><xsl:if test='1'><xsl:variable name='v' select='2'/></xsl:if>"), "error 53 v"},
        {"free after the instruction", T("<xsl:if test='1'><xsl:variable name='v' select='1'/></xsl:if><xsl:variable name='v' select='2'/><xsl:value-of select='$v'/>"), "2"},
        {"false if keeps bindings", T("<xsl:variable name='v' select='1'/><xsl:if test='0'><xsl:variable name='w' select='2'/></xsl:if><xsl:value-of select='$v'/>"), "1"},
        {"caller's locals unseen", T("<xsl:variable name='v' select='1'/><xsl:call-template name='t'/>") +
             "<xsl:template name='t'><xsl:value-of select='$v'/></xsl:template>", "error 46 v"},
        {"global seen", "<xsl:variable name='g' select='5'/>" + T("<xsl:call-template name='t'/>") +
             "<xsl:template name='t'><xsl:value-of select='$g'/></xsl:template>", "5"},
        {"global using a later global", "<xsl:variable name='a' select='$b + 1'/><xsl:variable name='b' select='1'/>" + T("<xsl:value-of select='$a'/>"), "2"},
        {"circular global", "<xsl:variable name='a' select='$b'/><xsl:variable name='b' select='$a'/>" + T(""), "error 47 a"},
        {"attribute sets see globals only", "<xsl:variable name='g' select='1'/><xsl:attribute-set name='s'><xsl:attribute name='a'><xsl:value-of select='$g'/></xsl:attribute></xsl:attribute-set>" +
             T("<xsl:variable name='g' select='2'/><r xsl:use-attribute-sets='s'/>"), "<r a=\"1\"/>"},
    };
    expectAll(cases, std::size(cases));
}

// Text written with disable-output-escaping keeps it inside a fragment, up
// to the output; the fragment's string value is plain text.
TEST(Executor, DisabledEscapingSurvivesFragments)
{
    // Shared by the rows that copy a fragment further. It holds the text <b/>, not an element,
    // marked to be written without escaping.
    const std::string v = "<xsl:variable name='v'><xsl:text disable-output-escaping='yes'>&lt;b/></xsl:text></xsl:variable>";
    // The mark belongs to each piece of text, not to the fragment: between two escaped neighbours
    // only the middle piece is written raw. Taking the string value, or copying into an attribute,
    // loses the mark. In the attribute < is escaped but > is not, as the latter is harmless there.
    const Case cases[] = {
        {"value-of in a fragment", T("<xsl:variable name='v'><xsl:value-of select=\"'&lt;x>'\" disable-output-escaping='yes'/>"
                                     "</xsl:variable><r><xsl:copy-of select='$v'/></r>"), "<r><x></r>"},
        {"beside escaped text", T("<xsl:variable name='v'>&lt;a<xsl:text disable-output-escaping='yes'>&lt;b/></xsl:text>&lt;c"
                                  "</xsl:variable><r><xsl:copy-of select='$v'/></r>"), "<r>&lt;a<b/>&lt;c</r>"},
        {"through a fragment of a fragment", T(v + "<xsl:variable name='w'><i><xsl:copy-of select='$v'/></i></xsl:variable>"
                                               "<xsl:copy-of select='$w'/>"), "<i><b/></i>"},
        {"string value", T(v + "<r><xsl:value-of select='$v'/></r>"), "<r>&lt;b/&gt;</r>"},
        {"copied into an attribute", T(v + "<r><xsl:attribute name='a'><xsl:copy-of select='$v'/></xsl:attribute></r>"),
         "<r a=\"&lt;b/>\"/>"},
    };
    expectAll(cases, std::size(cases));
}

TEST(Executor, FallbackInForwardsCompatibleMode)
{
    // Like run, but with version 2.0 on the stylesheet, which turns on forwards-compatible
    // processing: an unknown xsl element runs its fallbacks where version 1.0 gives error 7.
    auto run2 = [](const std::string& content) {
        Job job;
        std::string out;
        const std::uint32_t code = job.transform(sheet("<xsl:output omit-xml-declaration='yes'/>" + T(content), "2.0"), kSource, out);
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return code ? "error " + job.error() : out;
    };
    // Every fallback child runs, in document order, not just the first.
    EXPECT_EQ(run2("<xsl:foo><xsl:fallback>a</xsl:fallback><xsl:fallback>b</xsl:fallback></xsl:foo>"), "ab");
    EXPECT_EQ(run2("<xsl:foo/>"), "");
    // Unknown top-level elements are ignored, their fallback too.
    Job job;
    std::string out;
    EXPECT_EQ(job.transform(sheet("<xsl:output method='text'/><xsl:bar><xsl:fallback>no</xsl:fallback></xsl:bar>"
                                  "<e:data xmlns:e='urn:e'><xsl:fallback>no</xsl:fallback></e:data>" + T("yes"), "2.0"),
                            kSource, out), 0u);
    EXPECT_EQ(out, "yes");
    // The text x inside the unknown instruction is not a fallback and is skipped. A fallback that
    // stands outside an unknown instruction gives nothing.
    EXPECT_EQ(run2("<r><xsl:foo>x</xsl:foo><xsl:fallback>p</xsl:fallback></r>"), "<r>p</r>");
}

TEST(Executor, Messages)
{
    Job job;
    std::string out;
    EXPECT_EQ(job.transform(sheet(T("<xsl:message>hi <xsl:value-of select='doc/a'/></xsl:message>"
                                    "<xsl:message terminate='no'>2</xsl:message>")), kSource, out), 0u);
    // A message reaches the situation as a warning with code 89 and the built text as its
    // argument. It does not change the return code.
    ASSERT_EQ(job.s.count(MT_WARNING, 89), 2);
    EXPECT_EQ(job.s.messages[0].arg1, "hi one");
    // With terminate='yes' the message becomes error 60, with its text as argument, and the run
    // ends before "after" is reached.
    EXPECT_EQ(job.transform(sheet(T("<xsl:message terminate='yes'>stop</xsl:message>after")), kSource, out), 60u);
    EXPECT_EQ(job.error(), "60 stop");
}

TEST(Executor, AParameterGivenAValueDoesNotMakeItsOwn)
{
    // The default's content would report a message and its select would fail.
    const std::string stylesheet =
        sheet("<xsl:output method='text'/>"
              "<xsl:param name='g' select='$missing'/>"
              "<xsl:template match='/'><xsl:value-of select='$g'/>|<xsl:call-template name='t'><xsl:with-param name='p' select='1'/>"
              "</xsl:call-template>|<xsl:call-template name='t'/>|<xsl:call-template name='u'>"
              "<xsl:with-param name='q' select='2'/></xsl:call-template></xsl:template>"
              "<xsl:template name='t'><xsl:param name='p'><xsl:message>default</xsl:message>d</xsl:param>"
              "<xsl:value-of select='$p'/></xsl:template>"
              "<xsl:template name='u'><xsl:param name='q' select='$missing'/><xsl:value-of select='$q'/></xsl:template>");
    Job job;
    // The value from the host must be in place before the run. If the default of g were evaluated
    // all the same, $missing would fail.
    engineAddParam(job.s, *job.p, "g", "host");
    std::string out;
    EXPECT_EQ(job.transform(stylesheet, kSource, out), 0u) << job.error();
    // In order: the host's value for g, the value passed to t, the default of t when nothing is
    // passed, and the value passed to u, whose own default would also fail.
    EXPECT_EQ(out, "host|1|d|2");
    ASSERT_EQ(job.s.count(MT_WARNING, 89), 1) << "only the call without a value makes the default";
    EXPECT_EQ(job.s.messages[0].arg1, "default");
}

TEST(Executor, TemplateLimitsWithAndWithoutAHandler)
{
    // Three templates are active at the deepest point: the root rule, a and b. A limit of 2 is
    // therefore passed on entering b, and a limit of 3 is just enough.
    const std::string nested = sheet(T("<xsl:call-template name='a'/>") +
                                     "<xsl:template name='a'><xsl:call-template name='b'/></xsl:template>"
                                     "<xsl:template name='b'>b</xsl:template>");
    {
        Job job;
        std::string out;
        // The same limit of 2 that is refused in the next block. Without a handler it has no
        // effect.
        job.s.setLiveLimit(3, 2);
        EXPECT_EQ(job.transform(nested, kSource, out), 0u) << "no handler, no counting";
    }
    {
        Job job;  // the base situation's handler answers 0: a refusal
        std::string out;
        job.s.setLimitHandlerPresent(1);
        job.s.setLiveLimit(3, 2);
        EXPECT_EQ(job.transform(nested, kSource, out), 109u);
    }
    {
        Job job;
        std::string out;
        job.s.setLimitHandlerPresent(1);
        job.s.setLiveLimit(3, 3);
        EXPECT_EQ(job.transform(nested, kSource, out), 0u);
        // The limit is used up while templates are entered, so finding 3 again shows that each of
        // the three gave its level back on leaving.
        EXPECT_EQ(job.s.getLiveLimit(3), 3u) << "the depth is given back";
    }
}

// Keys and globals may depend on each other in either direction: a global can call key() before
// the xsl:key is declared, and a key's use expression can read a global. Both are therefore worked
// out on demand and not in document order.
TEST(Executor, KeysFormatsNumbersAndSorting)
{
    const std::string key = "<xsl:key name='k' match='*' use='.'/>";
    const Case cases[] = {
        {"key", key + T("<xsl:value-of select=\"count(key('k', 'one'))\"/>"), "1"},
        {"key of a node set", key + T("<xsl:for-each select=\"key('k', doc/*)\"><xsl:value-of select='.'/></xsl:for-each>"), "onetwo"},
        {"global before its key", "<xsl:variable name='g' select=\"count(key('k', 'two'))\"/>" + key + T("<xsl:value-of select='$g'/>"), "1"},
        {"key using a global", "<xsl:key name='k2' match='*' use='concat(., $s)'/><xsl:variable name='s' select=\"'!'\"/>" +
             T("<xsl:value-of select=\"count(key('k2', 'one!'))\"/>"), "1"},
        {"key name empty", key + T("<xsl:value-of select=\"key('', 'x')\"/>"), "error 100 \"\""},
        {"key unknown", key + T("<xsl:value-of select=\"key('nokey', 'x')\"/>"), "error 37 nokey"},
        {"format-number", T("<xsl:value-of select=\"format-number(1234.5, '#,##0.0')\"/>"), "1,234.5"},
        {"format-number named", "<xsl:decimal-format name='f' decimal-separator=',' grouping-separator='.'/>" +
             T("<xsl:value-of select=\"format-number(1234.5, '#.##0,0', 'f')\"/>"), "1.234,5"},
        {"format-number unknown format", T("<xsl:value-of select=\"format-number(1, '0', 'x')\"/>"), "error 41 x"},
        {"number", T("<xsl:for-each select='doc/*'><xsl:number count='*' format='(1)'/></xsl:for-each>"), "(1)(2)"},
        {"number level", T("<xsl:for-each select='doc/a'><xsl:number level='many'/></xsl:for-each>"), "error 43 many"},
        {"sort", T("<xsl:for-each select='doc/*'><xsl:sort select='.' order='descending'/><xsl:value-of select='.'/></xsl:for-each>"), "twoone"},
        {"sorted templates", T("<xsl:apply-templates select='doc/*'><xsl:sort select='name()' order='descending'/></xsl:apply-templates>") +
             "<xsl:template match='*'><xsl:value-of select='name()'/></xsl:template>", "ba"},
    };
    expectAll(cases, std::size(cases));
}

TEST(Executor, Documents)
{
    Job job;
    // Resources are held under absolute URIs, so a lookup succeeds only if the relative reference
    // was resolved against the right base.
    job.s.resources["file:///t/other.xml"] = "<o>x</o>";
    job.s.resources["file:///t/sub/a.xml"] = "<r href='b.xml'/>";
    job.s.resources["file:///t/sub/b.xml"] = "<b>in sub</b>";
    // The two references differ only in the fragment identifier. They name one document, so one
    // tree is read and the union holds one node.
    const char source[] = "<doc><ref href='other.xml'/><ref href='other.xml#f'/></doc>";
    // Here the body is an XPath expression, which the loop puts into xsl:value-of. In the row
    // about reading order, sub/b.xml is read first, so its tree comes first in document order and
    // [1] picks it, although the union names it second.
    const Case cases[] = {
        {"one document", "document('other.xml')/o", "x"},
        {"the stylesheet", "count(document('')/xsl:stylesheet)", "1"},
        {"same URI, one tree, no duplicates", "count(document(//ref/@href))", "1"},
        {"documents in the order they were read", "concat(document('sub/b.xml'), document('other.xml'), "
                                                  "(document('other.xml') | document('sub/b.xml'))[1])", "in subxin sub"},
        {"same node twice", "count(document('other.xml') | document('other.xml#g'))", "1"},
        {"relative to the node's document", "document(document('sub/a.xml')/r/@href)", "in sub"},
        {"relative to the given base", "document('b.xml', document('sub/a.xml'))", "in sub"},
        {"generate-id of another tree", "concat(generate-id(/), ' ', generate-id(document('other.xml')))", "i__b_aaaaaaaa i__b_aaaaaaaa_c"},
        {"missing", "document('none.xml')", "error 63 file:///t/none.xml"},
    };
    for (const Case& c : cases) {
        std::string out;
        // The job is shared by all rows, so an old message must not be taken for the error of this
        // one.
        job.s.messages.clear();
        const std::string text = sheet("<xsl:output method='text'/>" + T("<xsl:value-of select=\"" + c.body + "\"/>"));
        // The call document('') reads the stylesheet again by its own URI, so the text of the
        // current row has to be available there.
        job.s.resources["file:///t/main.xsl"] = text;
        const std::uint32_t code = job.transform(text, source, out);
        EXPECT_EQ(code ? "error " + job.error() : out, c.expected) << c.name;
    }
    // The flag stays set on the situation, so this comes after the loop, whose last row expects
    // error 63. With it, a missing document is an empty node set and the count is 0.
    job.s.setFlag(SITUATION_QUIET_DOCUMENT);
    std::string out;
    EXPECT_EQ(job.transform(sheet("<xsl:output method='text'/>" + T("<xsl:value-of select=\"count(document('none.xml'))\"/>")),
                            source, out), 0u);
    EXPECT_EQ(out, "0");
}

TEST(Executor, UnparsedEntityURIs)
{
    Job job;
    std::string out;
    const char source[] = "<!DOCTYPE doc [<!NOTATION gif SYSTEM 'viewer'><!ENTITY pic SYSTEM 'img/p.gif' NDATA gif>]><doc/>";
    EXPECT_EQ(job.transform(sheet("<xsl:output method='text'/>" +
                                  T("<xsl:value-of select=\"concat(unparsed-entity-uri('pic'), '|', unparsed-entity-uri('none'))\"/>")),
                            source, out), 0u) << job.error();
    EXPECT_EQ(out, "file:///t/img/p.gif|");
}

TEST(Executor, DocumentsOfAQueryComeFromTheProviderOnly)
{
    const std::string text = sheet("<xsl:output method='text'/>" + T("<xsl:value-of select=\"count(document('x.xml'))\"/>"));
    for (const bool quiet : {false, true}) {
        // A new Job for each pass, so that flags and requests of the first do not carry over.
        Job job;
        job.s.resources["file:///t/x.xml"] = "<x/>";  // never asked for
        // The quiet flag changes only how the failure is reported: an empty node set, count 0, in
        // place of error 63.
        job.s.setFlag(quiet ? SITUATION_QUERY | SITUATION_QUIET_DOCUMENT : SITUATION_QUERY);
        job.p->setQueryFlag(1);
        std::string out;
        const std::uint32_t code = job.transform(text, kSource, out);
        EXPECT_EQ(code ? "error " + job.error() : out, quiet ? "0" : "error 63 x.xml");
        // The list of requests may be empty, and back() needs an entry, so emptiness is tested
        // first.
        EXPECT_TRUE(job.s.requests.empty() || job.s.requests.back().uri != "file:///t/x.xml");
    }
}

}  // namespace

namespace {

// The sheet is compiled but no transformation is started. Instructions executed directly must then
// answer 1 and report error 1, because the state that a run sets up for them is absent.
TEST(Executor, InstructionsOutsideARunReportError1)
{
    Sheet s(sheet("<xsl:template match='/'><xsl:value-of select='1'/><xsl:call-template name='t'/></xsl:template>"
                  "<xsl:template name='t'/>"));
    ASSERT_EQ(s.result, 0) << s.error();
    Element* templ = s.at({0, 0});
    Context context;
    context.set(reinterpret_cast<NodeHandle>(&s.t->getRoot()));
    for (int i = 0; i < templ->children.count(); ++i) {
        // Cleared before each instruction, so the error of the first cannot stand in for a missing
        // one of the second.
        s.s.messages.clear();
        EXPECT_EQ(templ->children.item(i)->execute(s.s, context, 0), 1);
        EXPECT_EQ(s.error(), "1");
    }
}

}  // namespace

namespace {

// A host that binds the prefix h to a URI id of its choosing.
class HostPrefixSituation : public ProcessorSituation {
public:
    // The prefix itself is ignored: any prefix that reaches the host gets the same URI id.
    int resolveUnboundPrefix(NameId, NameId* uri) override
    {
        *uri = hostUri;
        return 0;
    }
    // With this default value the prefix stays unbound, which is why the row with u:t still ends
    // in error 24.
    NameId hostUri = kNoNameId;
};

// The output of one run of compiled over kSource, or "error CODE ARG".
std::string runCompiled(Tree* compiled, NameId hostUri = kNoNameId)
{
    // Situation and processor are new for each run, so the compiled tree is the one thing that two
    // runs share.
    HostPrefixSituation s;
    Processor* made = nullptr;
    s.createProcessor(&made);
    // Takes ownership of the raw pointer from createProcessor. Declared after s, the processor is
    // destroyed before the situation that made it.
    std::unique_ptr<Processor> p(made);
    s.hostUri = hostUri;
    MemoryDataLine source("file:///t/in.xml", kSource);
    MemoryDataLine out("file:///t/out.txt");
    if (engineTransformWithCS(s, *p, compiled, source, out)) {
        // Warnings may come before the error in the list, so the first entry of type MT_ERROR is
        // looked for.
        for (const RecordedMessage& m : s.messages)
            if (m.type == MT_ERROR)
                return "error " + std::to_string(m.code) + " " + m.arg1;
    }
    return out.written;
}

// The names of instructions answer alike at every run of one compiled
// stylesheet: names bound by prefixes by URI, errors reported at each run,
// and a prefix the host binds asked of the host of each run.
TEST(Executor, InstructionNamesAtEveryRunOfOneCompiledStylesheet)
{
    // The caller writes the names with q and the template with r, both bound to urn:q, so they
    // match by URI. The parameter is 1, the variable 1 + 1 = 2, and the rule in mode q:m adds m,
    // which gives "2m".
    const std::string named = T("<xsl:call-template name='q:t' xmlns:q='urn:q'><xsl:with-param name='q:p' select='1'/></xsl:call-template>"
                                "<xsl:apply-templates select='doc/a' mode='q:m' xmlns:q='urn:q'/>") +
                              "<xsl:template name='r:t' xmlns:r='urn:q'><xsl:param name='r:p'/><xsl:variable name='r:v' select='$r:p + 1'/>"
                              "<xsl:value-of select='$r:v'/></xsl:template>"
                              "<xsl:template match='a' mode='m:m' xmlns:m='urn:q'>m</xsl:template>";
    const Case cases[] = {
        {"names by URI", named, "2m"},
        {"unbound prefix", T("<xsl:call-template name='u:t'/>"), "error 24 u"},
        {"not a QName", T("<xsl:variable name='1v'/>"), "error 100 1v"},
        {"no such template", T("<xsl:call-template name='t'/>"), "error 52 t"},
    };
    for (const Case& c : cases) {
        Job compiler;
        Tree* compiled = compiler.compile(sheet("<xsl:output method='text'/>" + c.body));
        // Bad names and missing templates do not fail the compilation, so a tree is expected for
        // the error rows too. Their errors belong to the run.
        ASSERT_NE(compiled, nullptr) << c.name << " " << compiler.error();
        // The second run must give the same answer as the first, so a name resolved once, or an
        // error reported once, may not change what follows.
        for (int run = 0; run < 2; ++run)
            EXPECT_EQ(runCompiled(compiled), c.expected) << c.name << " run " << run;
    }

    // The template's name takes the compiling host's URI for h; a later run
    // whose host binds h elsewhere names no template.
    constexpr NameId kHostUri = 900001;
    Job compiler;
    HostPrefixSituation host;
    // Must be set before compiling, because the name of the template is resolved then and keeps
    // this id.
    host.hostUri = kHostUri;
    Processor* made = nullptr;
    host.createProcessor(&made);
    std::unique_ptr<Processor> p(made);
    MemoryDataLine line("file:///t/main.xsl",
                        sheet("<xsl:output method='text'/>" + T("<xsl:call-template name='h:t'/>") + "<xsl:template name='h:t'>t</xsl:template>"));
    Tree* compiled = nullptr;
    ASSERT_EQ(engineCompileStylesheet(host, *p, line, compiled), 0u);
    EXPECT_EQ(runCompiled(compiled, kHostUri), "t");
    // This host binds h to another id, so the call asks for a different name than the template
    // has. The error shows the local name alone.
    EXPECT_EQ(runCompiled(compiled, kHostUri + 1), "error 52 t");
    // The first binding works again, so neither the other id nor the failed lookup was kept in the
    // compiled tree.
    EXPECT_EQ(runCompiled(compiled, kHostUri), "t");
}

}  // namespace
