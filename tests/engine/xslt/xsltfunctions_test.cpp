// The XSLT functions of stylesheet expressions that need no run: names,
// availability, system properties, generate-id() and the argument checks.
#include <string>

#include <gtest/gtest.h>

#include "engine/xslt/compiledexpression.h"
#include "engine/xslt/stylesheet.h"
#include "engine/xslt/xsltfunctions.h"
#include "tests/engine/xslt/checks_fixture.h"

namespace {

// Evaluates XPath expressions against a small stylesheet and compares each outcome as text, then
// checks the ids generateId() builds for nodes of several forms. The fixture holds one parsed
// sheet and its situation for the length of a test. eval() compiles an expression against the
// stylesheet element, runs it at the chosen node, and turns either the result or the last recorded
// message into a string. The sheet must have loaded first, because eval() reaches into its tree.
class XsltFunctionsTest : public ::testing::Test {
protected:
    // The stylesheet element binds e: to the engine's extension namespace.
    Sheet sheet_{sheet("<xsl:template match='/'><a/><b/></xsl:template>").insert(15,
        std::string(" xmlns:e='") + kEngineExtensionNamespace + "' xmlns:c='" + kComponentExtensionNamespace + "'")};

    Element& stylesheet() { return *sheet_.at({0}); }

    // The value at node as text ("'s'", "?b", a number, or "error CODE ARG").
    std::string eval(const char* text, NodeHandle node = 0)
    {
        RecordingSituation& s = sheet_.s;
        // The situation is shared by the evaluations of a test, so messages of an earlier failure
        // must go before back() reads the latest one.
        s.messages.clear();
        CompiledExpression compiled(stylesheet(), EX_NONE);
        if (compiled.expression().parse(s, Str(text), 0))
            return "parse error";
        Context context(node ? node : reinterpret_cast<NodeHandle>(&stylesheet()));
        context.set(node ? node : reinterpret_cast<NodeHandle>(&stylesheet()));
        Expression result(&compiled.owner(), EX_NONE);
        if (compiled.expression().evaluate(s, result, context, 0)) {
            if (s.messages.empty())
                return "error without message";
            const RecordedMessage& m = s.messages.back();
            return "error " + std::to_string(m.code) + (m.arg1.empty() ? "" : " " + m.arg1);
        }
        Str value;
        result.toString(s, value);
        std::string v(value.length() ? static_cast<const char*>(value) : "");
        // The marks keep types apart: a boolean true reads ?true, a string 1 reads '1' and a
        // number 1 stays bare.
        return result.type == VT_BOOLEAN ? "?" + v : result.type == VT_STRING ? "'" + v + "'" : v;
    }
};

TEST_F(XsltFunctionsTest, NamesPropertiesAndAvailability)
{
    ASSERT_EQ(sheet_.result, 0) << sheet_.error();
    // xsl:version is expected as a number, c:version as a quoted string. An unbound prefix reports
    // 24 with the prefix; a malformed name reports 100 with the name. 49 answers both a missing
    // argument and one too many.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"system-property('xsl:version')", "1"},
        {"system-property('xsl:vendor')", "'kyrtransformer'"},
        {"system-property('xsl:vendor-url')", "''"},
        {"system-property('xsl:other')", "''"},
        {"system-property('version')", "''"},
        {"system-property('e:version')", "'1.0.2'"},
        {"system-property('c:contributor')", "'Norvo Systems Incorporated'"},
        {"system-property('c:library')", "'KYR XSLT/KYR DOM'"},
        {"system-property('c:version')", "'3.3.001'"},
        {"system-property('')", "error 100 \"\""},
        {"system-property('1a')", "error 100 1a"},
        {"system-property('no:version')", "error 24 no"},
        {"system-property()", "error 49"},
        {"function-available('concat')", "?true"},
        {"function-available('key')", "?true"},
        {"function-available('xsl:concat')", "?false"},
        {"function-available('foo')", "?false"},
        {"element-available('xsl:if')", "?true"},
        {"element-available('xsl:template')", "?true"},
        {"element-available('xsl:fallback')", "?true"},
        {"element-available('if')", "?false"},
        {"element-available('xsl:foo')", "?false"},
        {"element-available('e:if')", "?false"},
        {"unparsed-entity-uri('x')", "''"},
        {"generate-id(1)", "error 50"},
        {"generate-id(/..)", "''"},
        {"generate-id(., .)", "error 49"},
        {"current(1, 2) = .", "?true"},
        {"key('k', 'x')", "error 51 key"},
        {"format-number(1, '0')", "error 51 format-number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.text), c.expected) << c.text;
}

TEST_F(XsltFunctionsTest, FunctionAvailabilityUnderAQueryContext)
{
    // The same key() that is available in the table above must now be reported as missing, while
    // document() stays. The flag ends with this test's own fixture.
    sheet_.s.setFlag(SITUATION_QUERY_CONTEXT);
    EXPECT_EQ(eval("function-available('key')"), "?false");
    EXPECT_EQ(eval("function-available('format-number')"), "?false");
    EXPECT_EQ(eval("function-available('document')"), "?true");
}

TEST(GenerateId, FormsOfOwnTreesNamespaceNodesAndHostNodes)
{
    Tree source(Str("file:///s.xml"), 0);
    RootNode& root = source.getRoot();
    // Hex digits map to letters, 0 to a up to F to p. The stamp is padded to eight digits, so 0x12
    // is 00000012 and gives aaaaaabc.
    root.stamp = 0x12;
    root.type = VT_ELEMENT | VT_DADDY_FLAG;  // the form of an element with stamp 0x12
    Str id;
    generateId(reinterpret_cast<NodeHandle>(&root), id);
    EXPECT_STREQ(static_cast<const char*>(id), "i__c_aaaaaabc");

    // A non-zero tree number is appended without padding: 0x2B gives cl.
    source.generateIdNumber = 0x2B;
    generateId(reinterpret_cast<NodeHandle>(&root), id);
    EXPECT_STREQ(static_cast<const char*>(id), "i__c_aaaaaabc_cl");

    // A namespace node ends with its own index, here 3 as d, after the number of its tree.
    NmSpace ns(source, kNoNameId, kNoNameId, 0, 0);
    ns.stamp = 0x12;
    ns.index = 3;
    generateId(reinterpret_cast<NodeHandle>(&ns), id);
    EXPECT_STREQ(static_cast<const char*>(id), "i__h_aaaaaabc_cl_d");
    source.generateIdNumber = 0;
    generateId(reinterpret_cast<NodeHandle>(&ns), id);
    EXPECT_STREQ(static_cast<const char*>(id), "i__h_aaaaaabc_d");
    root.type = VT_ROOT | VT_DADDY_FLAG;

    // This number points at no node, so it must not be followed. Its sixteen digits are spelled
    // out directly: 1 gives b, F gives p, and the last 1 gives b again.
    generateId(NodeHandle(0x123456789ABCDEF1u), id);
    EXPECT_STREQ(static_cast<const char*>(id), "i__bcdefghijklmnopb");
}

TEST_F(XsltFunctionsTest, GenerateIdTellsNodesApart)
{
    Element& templ = *sheet_.at({0, 0});
    const NodeHandle a = reinterpret_cast<NodeHandle>(templ.children.item(0));
    const NodeHandle b = reinterpret_cast<NodeHandle>(templ.children.item(1));
    // Each eval() compiles afresh, so equal ids must come from the node and not from the
    // expression.
    EXPECT_EQ(eval("generate-id()", a), eval("generate-id()", a));
    EXPECT_NE(eval("generate-id()", a), eval("generate-id()", b));
    // Five characters of i__c_ and eight of the stamp make 13, which also shows that this tree
    // adds no number part.
    EXPECT_EQ(eval("string-length(generate-id())", a), "13");
    // A stylesheet made by the factory carries the number 1.
    std::unique_ptr<Tree> made(Stylesheet::createTree(Str(kSheetBase)));
    EXPECT_EQ(made->generateIdNumber, 1u);
}

}  // namespace
