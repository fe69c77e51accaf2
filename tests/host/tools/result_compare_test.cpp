// The conformance runner's comparison: XML results as trees, text and html
// results with white space folded, and the kind of result a case has.
#include "tests/host/tools/result_compare.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The fields are C strings, so the std::string that compareResults receives ends at the first zero
// byte; a case cannot hold a result with such a byte inside it.
struct CompareCase {
    const char* name;
    ResultKind kind;
    const char* expected;
    const char* actual;
    const char* difference;  // "" when the results are the same, else a text the account contains
};

// The order within a case matters: with expected and actual swapped, "missing attribute y" would
// become "unexpected attribute y". A place in a tree is a path of sibling positions counted from
// 1, so "/1:a/2:c" is the second child, c, of the first top-level node, a. Places in text count
// from 0 in the folded form: "First,Second" and "First,Secnod" share the nine characters
// "First,Sec", so they differ at character 9.
const CompareCase kCases[] = {
    // Same trees in another form.
    {"attribute order", ResultKind::xml, "<a x='1' y='2'/>", "<a y=\"2\" x=\"1\"></a>", ""},
    {"indentation between elements", ResultKind::xml, "<a>\n  <b/>\n  <!--c-->\n</a>", "<a><b/><!--c--></a>", ""},
    {"declaration and its absence", ResultKind::xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", "<a/>", ""},
    {"standalone declaration", ResultKind::xml, "<?xml version='1.0' standalone='yes'?><a/>", "<a/>", ""},
    {"prefix choice", ResultKind::xml, "<p:a xmlns:p='u'><p:b/></p:a>", "<a xmlns='u'><q:b xmlns:q='u'/></a>", ""},
    {"attribute prefix choice", ResultKind::xml, "<a p:x='1' xmlns:p='u'/>", "<a q:x='1' xmlns:q='u'/>", ""},
    {"cdata as text", ResultKind::xml, "<a><![CDATA[<x>&]]></a>", "<a>&lt;x&gt;&amp;</a>", ""},
    {"latin-1 against utf-8", ResultKind::xml, "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>",
     "<?xml version='1.0' encoding='UTF-8'?><a>\xC3\xA9</a>", ""},
    {"content of several elements", ResultKind::xml, "<?xml version='1.0'?>text<a/><b/>", "text<a/><b/>", ""},
    {"text alone", ResultKind::xml, "<?xml version='1.0' encoding='UTF-8'?>\n  hello", "\n  hello", ""},
    {"document type spacing", ResultKind::xml, "<!DOCTYPE a SYSTEM 'a.dtd'><a/>", "<!DOCTYPE  a\n SYSTEM 'a.dtd'>\n<a/>",
     ""},

    // Differences.
    {"attribute value", ResultKind::xml, "<a x='1'/>", "<a x='2'/>", "attribute x expected \"1\", found \"2\""},
    {"missing attribute", ResultKind::xml, "<a x='1' y='2'/>", "<a x='1'/>", "missing attribute y"},
    {"extra attribute", ResultKind::xml, "<a/>", "<a z=''/>", "unexpected attribute z"},
    {"namespace URI of an element", ResultKind::xml, "<p:a xmlns:p='u'/>", "<p:a xmlns:p='v'/>",
     "expected element {u}a, found element {v}a"},
    {"namespace URI of an attribute", ResultKind::xml, "<a p:x='1' xmlns:p='u'/>", "<a x='1'/>",
     "missing attribute {u}x"},
    {"default namespace undeclared", ResultKind::xml, "<a xmlns='u'><b xmlns=''/></a>", "<a xmlns='u'><b/></a>",
     "expected element b, found element {u}b"},
    {"used namespace inherited through a prefix", ResultKind::xml, "<a xmlns='u'><b xmlns=''/></a>",
     "<p:a xmlns:p='u'><b/></p:a>", ""},
    {"used namespace shadowed as the default", ResultKind::xml, "<o xmlns='t'><p:f xmlns:p='u'/></o>",
     "<o xmlns='t'><f xmlns='u'/></o>", ""},
    {"unused namespace beside a used one", ResultKind::xml, "<p:a xmlns:p='u'><b/></p:a>",
     "<p:a xmlns:p='u' xmlns:q='v'><b/></p:a>", "/1:{u}a: namespaces in scope expected u, found u v"},
    {"extra namespace in scope", ResultKind::xml, "<a/>", "<a xmlns:p='u'/>",
     "namespaces in scope expected (none), found u"},
    {"white space alone in an element", ResultKind::xml, "<a> </a>", "<a/>", "missing text \" \""},
    {"text beside elements", ResultKind::xml, "<a>x<b/></a>", "<a>y<b/></a>", "expected text \"x\", found \"y\""},
    {"element against text", ResultKind::xml, "<a><b/></a>", "<a>b</a>", "expected element b, found text \"b\""},
    {"missing child", ResultKind::xml, "<a><b/><c/></a>", "<a><b/></a>", "/1:a/2:c: missing element c"},
    {"extra top-level element", ResultKind::xml, "<a/>", "<a/><b/>", "unexpected element b"},
    {"comment text", ResultKind::xml, "<a><!--c--></a>", "<a><!--d--></a>", "expected comment \"c\", found \"d\""},
    {"processing instruction data", ResultKind::xml, "<a><?t d?></a>", "<a><?t e?></a>", "found \"e\""},
    {"processing instruction target", ResultKind::xml, "<a><?t d?></a>", "<a><?u d?></a>",
     "expected processing instruction t, found processing instruction u"},
    {"document type missing", ResultKind::xml, "<!DOCTYPE a SYSTEM 'a.dtd'><a/>", "<a/>", "document type expected"},
    {"result not well-formed", ResultKind::xml, "<a/>", "<a>", "result is not well-formed: 1:"},
    {"html result where xml is expected", ResultKind::xml, "<a><br/></a>", "<a><br></a>", "not well-formed"},

    // An expected result that is not well-formed is read as text.
    {"expected not well-formed, same text", ResultKind::xml, "a & b", "a  &\nb", ""},
    {"expected not well-formed, other text", ResultKind::xml, "a & b", "a & c", "read as text"},

    // Text and html.
    {"text white space folded", ResultKind::text, "a  b\n", "\t a b", ""},
    {"text white space is not removed", ResultKind::text, "ab", "a b", "text differs at character 1"},
    {"text exact otherwise", ResultKind::text, "First,Second", "First,Secnod", "text differs at character 9"},
    {"html layout between tags", ResultKind::html, "<HTML>\n<P>x</P>\n</HTML>", "<HTML> <P>x</P></HTML>", ""},
    {"html text keeps its spaces", ResultKind::html, "<P>a b</P>", "<P>ab</P>", "text differs at character 4"},
    {"html space beside text", ResultKind::html, "<P> a</P>", "<P>a</P>", "text differs at character 3"},
    {"html document type name in either case", ResultKind::html, "<!DOCTYPE HTML PUBLIC \"-//x\"><P/>",
     "<!DOCTYPE html PUBLIC \"-//x\"><P/>", ""},
    {"html tags are text", ResultKind::html, "<HTML><BR></HTML>", "<HTML><BR/></HTML>", "text differs"},
};

// A failed expectation does not stop the loop, so one run reports every case that fails. The
// case's name is streamed into the message because the cases share the same source lines.
TEST(ResultCompare, Cases)
{
    for (const CompareCase& c : kCases) {
        std::string difference = compareResults(c.kind, c.expected, c.actual);
        // Cases without a difference need their own check. Searching for an empty text succeeds at
        // position 0 in whatever string is searched, so the find below would accept any account
        // for them and they could never fail.
        if (*c.difference == '\0')
            EXPECT_EQ(difference, "") << c.name;
        else
            EXPECT_NE(difference.find(c.difference), std::string::npos) << c.name << ": " << difference;
    }
}

// Checks the tree itself, which the comparison cases see only through their accounts. The input
// mixes a default namespace, a prefixed one and white space around the only child element.
TEST(ResultCompare, ReadsTreesWithNamespacesByUri)
{
    ResultDocument doc;
    std::string error;
    // The ASSERT forms here and below end the test on failure, since the lines after them index
    // into the document and its vectors.
    ASSERT_TRUE(readXmlResult("<?xml version='1.0'?>\n<r xmlns='d' xmlns:p='u' p:x='1' y='2'> <p:e>t</p:e> </r>", doc,
                              error))
        << error;
    // The line break between the XML declaration and r leaves no text node at the top level.
    ASSERT_EQ(doc.children.size(), 1u);
    const ResultNode& r = doc.children[0];
    EXPECT_EQ(r.name, "{d}r");
    // The start tag holds four items, but the two xmlns declarations are not attributes; they show
    // up in the namespaces instead.
    ASSERT_EQ(r.attributes.size(), 2u);
    // Attributes sort by expanded name, not by source order or prefix. The source has p:x first,
    // yet "y" precedes "{u}x" because the character y comes before the opening brace in ASCII.
    EXPECT_EQ(r.attributes[0].first, "y");
    EXPECT_EQ(r.attributes[1].first, "{u}x");
    // An unprefixed attribute such as y takes no namespace from the default declaration, but d is
    // still in scope on the element and is listed.
    EXPECT_EQ(r.namespaces, (std::vector<std::string>{"d", "u"}));
    // The single spaces before and after p:e are dropped as layout, so the element is the only
    // child.
    ASSERT_EQ(r.children.size(), 1u);
    EXPECT_EQ(r.children[0].name, "{u}e");
    ASSERT_EQ(r.children[0].children.size(), 1u);
    EXPECT_EQ(r.children[0].children[0].value, "t");
}

TEST(ResultCompare, FoldsWhiteSpace)
{
    // The run of space, CR, LF, LF and space in the middle becomes one space, while the runs at
    // the ends vanish.
    EXPECT_EQ(foldWhiteSpace(" \t a \r\n\n b  "), "a b");
    // Text of white space alone folds to nothing, not to one space.
    EXPECT_EQ(foldWhiteSpace("   "), "");
    EXPECT_EQ(foldWhiteSpace("a\xC2\xA0 b"), "a\xC2\xA0 b");  // a no-break space is not white space
}

// Stylesheets written to a temporary directory.
class ResultKindTest : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time out of each other's directory.
    // GoogleTest builds a new fixture object for each test, so the directory is made anew every
    // time.
    ResultKindTest() : dir_(std::filesystem::temp_directory_path() / ("kyr-kind-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(dir_);
    }
    // Removes the modules too, so a test cannot pick up a stylesheet left by the one before it.
    ~ResultKindTest() override { std::filesystem::remove_all(dir_); }

    // Writes a stylesheet module of that body; answers its path.
    std::string module(const char* name, const std::string& body)
    {
        std::string path = (dir_ / name).string();
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before the path goes to resultKindOf. The wrapper declares the xsl
        // prefix, so a body need only declare other prefixes. A second module of the same name
        // replaces the first.
        std::ofstream(path) << "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                            << body << "</xsl:stylesheet>";
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(ResultKindTest, MethodOfTheStylesheet)
{
    EXPECT_EQ(resultKindOf(module("t.xsl", "<xsl:output method='text'/>"), "<a/>"), ResultKind::text);
    // The expected result "x" does not start with an html element, so html can only come from the
    // stylesheet.
    EXPECT_EQ(resultKindOf(module("h.xsl", "<xsl:output method='html'/>"), "x"), ResultKind::html);
    // The reverse check: by its expected result alone this case would be html, and the declared
    // method overrides that.
    EXPECT_EQ(resultKindOf(module("x.xsl", "<xsl:output method='xml'/>"), "<HTML/>"), ResultKind::xml);
    EXPECT_EQ(resultKindOf(module("e.xsl", "<xsl:output method='e:m' xmlns:e='urn:e'/>"), "x"), ResultKind::xml);
    // With two xsl:output elements in one module, the later method wins.
    EXPECT_EQ(resultKindOf(module("l.xsl", "<xsl:output method='html'/><xsl:output method='text'/>"), "x"),
              ResultKind::text);
    // An xsl:output inside a comment does not count, and one without a method leaves the choice to
    // the expected result.
    EXPECT_EQ(resultKindOf(module("i.xsl", "<!-- <xsl:output method='text'/> --><xsl:output indent='yes'/>"), "<a/>"),
              ResultKind::xml);
}

TEST_F(ResultKindTest, MethodFromIncludesAndImports)
{
    // These two are written first because the modules below name them by relative href, which
    // resolves within the same directory.
    module("text.xsl", "<xsl:output method='text'/>");
    module("html.xsl", "<xsl:output method='html'/>");
    EXPECT_EQ(resultKindOf(module("inc.xsl", "<xsl:include href='text.xsl'/>"), "<a/>"), ResultKind::text);
    // The later import has the higher precedence.
    EXPECT_EQ(resultKindOf(module("imp.xsl", "<xsl:import href='text.xsl'/><xsl:import href='html.xsl'/>"), "<a/>"),
              ResultKind::html);
    // The module's own output wins over its imports.
    EXPECT_EQ(resultKindOf(module("own.xsl", "<xsl:import href='html.xsl'/><xsl:output method='xml'/>"), "<a/>"),
              ResultKind::xml);
    // A module that includes itself ends.
    EXPECT_EQ(resultKindOf(module("self.xsl", "<xsl:include href='self.xsl'/>"), "<a/>"), ResultKind::xml);
}

TEST_F(ResultKindTest, DefaultFromTheExpectedResult)
{
    std::string plain = module("plain.xsl", "");
    // White space before the element is skipped, and upper case counts as html too.
    EXPECT_EQ(resultKindOf(plain, "\n<HTML><BODY/></HTML>"), ResultKind::html);
    // The expected result need not be well-formed; an opening tag is enough.
    EXPECT_EQ(resultKindOf(plain, "<html>"), ResultKind::html);
    // The whole element name must match, not just its first four letters.
    EXPECT_EQ(resultKindOf(plain, "<htmlx/>"), ResultKind::xml);
    // With an XML declaration in front, the result no longer starts with the html element, so it
    // counts as xml.
    EXPECT_EQ(resultKindOf(plain, "<?xml version='1.0'?><html/>"), ResultKind::xml);
    // A stylesheet that does not exist is no error here: the kind falls back to the expected
    // result.
    EXPECT_EQ(resultKindOf((dir_ / "missing.xsl").string(), "<a/>"), ResultKind::xml);
}

}  // namespace
