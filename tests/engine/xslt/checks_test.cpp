// The checks of XSLT elements while a stylesheet is built: attributes (also
// forwards-compatible, in namespaces, match patterns), top-level elements,
// content with leading children, and the simplified-stylesheet flag.
#include <gtest/gtest.h>

#include "checks_fixture.h"
#include "engine/xslt/compiledexpression.h"
#include "tests/support/test_memory.h"

namespace {

// One stylesheet and the first error its build must report. An empty error also demands that the
// build succeeds, see FirstError.
struct CheckCase {
    const char* name;
    std::string stylesheet;  // the whole text
    const char* error;       // "code arg1 arg2" of the first error, "" for none
};

// Puts body into a template matching the root, so its first node is reached with at({0, 0, 0}):
// stylesheet, template, node. The version lands on the stylesheet element, which is how a case
// turns forwards-compatible processing on for everything in body.
std::string inTemplate(const std::string& body, const std::string& version = "1.0")
{
    return sheet("<xsl:template match='/'>" + body + "</xsl:template>", version);
}

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

// Shared by the three tables below. The error is compared as a whole string, so a case fixes the
// code, the arguments and their order, and an error that comes earlier than the intended one fails
// the case.
TEST_P(CheckTest, FirstError)
{
    const CheckCase& c = GetParam();
    Sheet p(c.stylesheet);
    EXPECT_EQ(p.error(), c.error);
    // The result must agree with the messages: 1 when an error is expected, 0 when none is. A
    // build that fails without a message, or reports an error and still succeeds, is caught here.
    EXPECT_EQ(p.result, *c.error ? 1 : 0);
}

// GoogleTest takes only letters, digits and underscores in these names and needs them unique
// within one instantiation, so a new row must keep to that.
std::string caseName(const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; }

// Rows often come in pairs that differ in one point. With version 1.1 the unknown foo is let pass,
// yet a missing select still gives 8 under 2.0. xsl:version='2.0' on the literal out lets foo pass
// in its content, while the same attribute on xsl:template, or f:version on either, leaves it at
// 9. A variable in a template's match gives 23 even deep in nested predicates, but the match of
// xsl:key accepts one.
const CheckCase kAttributeCases[] = {
    {"ValueOfWithoutSelect", inTemplate("<xsl:value-of/>"), "8"},
    {"ValueOfWithSelect", inTemplate("<xsl:value-of select='1'/>"), ""},
    {"UnexpectedAttribute", inTemplate("<xsl:value-of select='1' foo='x'/>"), "9 foo"},
    {"UnexpectedKnownName", inTemplate("<xsl:value-of select='1' match='x'/>"), "9 match"},
    {"UnexpectedIgnoredForwardsCompatible", inTemplate("<xsl:value-of select='1' foo='x'/>", "1.1"), ""},
    {"ForwardsCompatibleStillNeedsRequired", inTemplate("<xsl:value-of foo='x'/>", "2.0"), "8"},
    {"AttributeInNamespaceIgnored", inTemplate("<xsl:value-of xmlns:f='urn:f' select='1' f:foo='x'/>"), ""},
    // An attribute in a namespace is no XSLT attribute: f:select neither
    // satisfies select nor is compiled.
    {"SelectInNamespaceIsNotSelect", inTemplate("<xsl:value-of xmlns:f='urn:f' f:select='$$'/>"), "8"},
    {"XslPrefixedAttributeOnXslElementIgnored", inTemplate("<xsl:value-of xsl:select='1'/>"), "8"},
    {"VersionInNamespaceOnlyIsMissing",
     "<xsl:stylesheet " + xslns() + " xmlns:f='urn:f' f:version='1.0'><xsl:template/></xsl:stylesheet>", "8"},
    {"VersionInNamespaceGivesNoForwardsCompatibility",
     "<xsl:stylesheet " + xslns() + " xmlns:f='urn:f' version='1.0'><xsl:template f:version='2.0'>"
     "<xsl:value-of select='1' foo='x'/></xsl:template></xsl:stylesheet>",
     "9 foo"},
    {"ForwardsCompatibleFromLiteralXslVersion",
     inTemplate("<out xsl:version='2.0'><xsl:value-of select='1' foo='x'/></out>"), ""},
    {"LiteralVersionInOtherNamespaceIgnored",
     inTemplate("<out xmlns:f='urn:f' f:version='2.0'><xsl:value-of select='1' foo='x'/></out>"), "9 foo"},
    {"XslVersionOnXslElementGivesNoForwardsCompatibility",
     sheet("<xsl:template xsl:version='2.0'><xsl:value-of select='1' foo='x'/></xsl:template>"), "9 foo"},
    {"NamespacedVersionLeavesUnknownInstructionAnError",
     "<xsl:stylesheet " + xslns() + " xmlns:f='urn:f' version='1.0' f:version='2.0'><xsl:template><xsl:frob/>"
     "</xsl:template></xsl:stylesheet>",
     "7"},
    {"ForwardsCompatibleStylesheetIgnoresItsUnknownAttribute",
     "<xsl:stylesheet " + xslns() + " version='2.0' default-mode='m'><xsl:template/></xsl:stylesheet>", ""},
    {"MatchIsVariable", sheet("<xsl:template match='$v'/>"), "23"},
    {"MatchVariableInPredicate", sheet("<xsl:template match='a[@b = $v]'/>"), "23"},
    {"MatchVariableInNestedPredicate", sheet("<xsl:template match='a | b/c[d[$v]]'/>"), "23"},
    {"MatchVariableStartingAPath", sheet("<xsl:template match='$v/a'/>"), "23"},
    {"MatchOtherFilterIsNoPattern", sheet("<xsl:template match='(a)/b'/>"), "22"},
    {"MatchWithCurrentIsNoPattern", sheet("<xsl:template match='a[current()]'/>"), "22"},
    {"MatchWithParentAxis", sheet("<xsl:template match='a/..'/>"), "21"},
    {"MatchWithoutVariable", sheet("<xsl:template match='a[@b = 1] | b//c'/>"), ""},
    {"KeyMatchWithVariableStandsAsPattern", sheet("<xsl:key name='k' match='a[$v]' use='.'/>"), ""},
    {"SelectSyntaxError", inTemplate("<xsl:value-of select='1 +'/>"), "11"},
    {"TestCompiled", inTemplate("<xsl:if test='q:x'/>"), "24 q"},
    {"LiteralValueNotCompiled", sheet("<xsl:template match='/' mode='q:x'/>"), ""},
    {"KeyNeedsAllThree", sheet("<xsl:key name='k' match='a'/>"), "8"},
    {"NamespaceAliasNeedsBoth", sheet("<xsl:namespace-alias stylesheet-prefix='a'/>"), "8"},
    {"StylesheetWithoutVersion", "<xsl:stylesheet " + xslns() + "/>", "8"},
    {"TransformUnexpectedAttribute", "<xsl:transform " + xslns() + " version='1.0' bad='1'/>", "9 bad"},
    {"AvtAttributeOfElement", inTemplate("<xsl:element name='{1 +}'/>"), "11"},
};
INSTANTIATE_TEST_SUITE_P(Attributes, CheckTest, ::testing::ValuesIn(kAttributeCases), caseName);

// The same complete xsl:key is an error inside a template and ignored inside foreign top-level
// data, so the parent decides. The argument is the local name of the misplaced element.
// xsl:template is refused as document element too, since it needs a stylesheet element around it.
const CheckCase kToplevelCases[] = {
    {"KeyInTemplate", inTemplate("<xsl:key name='k' match='a' use='.'/>"), "30 key"},
    {"OutputInLiteral", inTemplate("<out><xsl:output/></out>"), "30 output"},
    {"TemplateInTemplate", inTemplate("<xsl:template/>"), "30 template"},
    {"TopLevelVariableAndParam", sheet("<xsl:variable name='v'/><xsl:param name='p'/>"), ""},
    {"KeyInForeignDataIgnored", sheet("<f:data xmlns:f='urn:f'><xsl:key name='k' match='a' use='.'/></f:data>"), ""},
    {"TemplateAsDocumentElement", "<xsl:template " + xslns() + "/>", "30 template"},
};
INSTANTIATE_TEST_SUITE_P(Toplevel, CheckTest, ::testing::ValuesIn(kToplevelCases), caseName);

// The arguments show which kind of child was refused. 26 and 27 name only the parent, as the child
// is text or an element outside the XSLT namespace; 28 names parent and child, as in choose
// otherwise; 29 is for an element inside xsl:text. Order counts as well: xsl:sort may lead the
// content of xsl:for-each but not follow a literal element, and in xsl:choose nothing may follow
// xsl:otherwise. Whitespace alone still counts as empty content.
const CheckCase kContentCases[] = {
    {"ApplyImportsWithText", inTemplate("<xsl:apply-imports>x</xsl:apply-imports>"), "26 apply-imports"},
    {"ValueOfWithElement", inTemplate("<xsl:value-of select='1'><e/></xsl:value-of>"), "26 value-of"},
    {"EmptyWhitespaceOnly", inTemplate("<xsl:value-of select='1'>  </xsl:value-of>"), ""},
    {"ChooseOtherwiseFirst", inTemplate("<xsl:choose><xsl:otherwise/></xsl:choose>"), "28 choose otherwise"},
    {"ChooseWhenOtherwiseWhen",
     inTemplate("<xsl:choose><xsl:when test='1'/><xsl:otherwise/><xsl:when test='1'/></xsl:choose>"),
     "28 choose when"},
    {"ChooseTwoOtherwise", inTemplate("<xsl:choose><xsl:when test='1'/><xsl:otherwise/><xsl:otherwise/></xsl:choose>"),
     "28 choose otherwise"},
    {"ChooseWhenWhenOtherwise",
     inTemplate("<xsl:choose><xsl:when test='1'/><xsl:when test='2'/><xsl:otherwise/></xsl:choose>"), ""},
    {"ChooseWithText", inTemplate("<xsl:choose>x<xsl:when test='1'/></xsl:choose>"), "27 choose"},
    {"ChooseWithIf", inTemplate("<xsl:choose><xsl:when test='1'/><xsl:if test='1'/></xsl:choose>"), "28 choose if"},
    {"ForEachSortAfterLiteral", inTemplate("<xsl:for-each select='a'><e/><xsl:sort/></xsl:for-each>"),
     "28 for-each sort"},
    {"ForEachSortFirst", inTemplate("<xsl:for-each select='a'><xsl:sort/><xsl:sort/><e/></xsl:for-each>"), ""},
    {"ApplyTemplatesSortAndWithParamMixed",
     inTemplate("<xsl:apply-templates><xsl:with-param name='p'/><xsl:sort/><xsl:with-param name='q'/></xsl:apply-templates>"),
     ""},
    {"ApplyTemplatesWithText", inTemplate("<xsl:apply-templates>x</xsl:apply-templates>"), "27 apply-templates"},
    {"ApplyTemplatesWithLiteral", inTemplate("<xsl:apply-templates><e/></xsl:apply-templates>"), "27 apply-templates"},
    {"CallTemplateSort", inTemplate("<xsl:call-template name='n'><xsl:sort/></xsl:call-template>"),
     "28 call-template sort"},
    {"TextWithElement", inTemplate("<xsl:text>a<e/></xsl:text>"), "29 text"},
    {"TextWithXslElement", inTemplate("<xsl:text><xsl:value-of select='1'/></xsl:text>"), "29 text"},
    {"TextWithText", inTemplate("<xsl:text>a b</xsl:text>"), ""},
    {"TemplateParamAfterInstruction", sheet("<xsl:template><xsl:param name='a'/><e/><xsl:param name='b'/></xsl:template>"),
     "28 template param"},
    {"AttributeSetWithLiteral", sheet("<xsl:attribute-set name='s'><xsl:attribute name='a'/><e/></xsl:attribute-set>"),
     "27 attribute-set"},
    {"AttributeSetWithIf", sheet("<xsl:attribute-set name='s'><xsl:if test='1'/></xsl:attribute-set>"),
     "28 attribute-set if"},
    {"SortInTemplateBody", inTemplate("<xsl:sort/>"), "28 template sort"},
    {"WhenOutsideChoose", inTemplate("<xsl:when test='1'/>"), "28 template when"},
    {"WithParamOutsideCall", inTemplate("<e/><xsl:with-param name='p'/>"), "28 template with-param"},
    // The top level: foreign elements stand whatever their prefix; elements
    // in no namespace, text and instructions do not.
    {"TopLevelIf", sheet("<xsl:if test='1'/>"), "28 stylesheet if"},
    {"TopLevelUnprefixedXslIf", sheet("<if xmlns='" + std::string(kXsltNamespace) + "' test='1'/>"), "28 stylesheet if"},
    {"TopLevelNoNamespaceElement", sheet("<data/>"), "27 stylesheet"},
    {"TopLevelDefaultNamespaceForeign", sheet("<data xmlns='urn:f'><x/>text</data>"), ""},
    {"TopLevelPrefixedForeign", sheet("<f:data xmlns:f='urn:f'>text</f:data>"), ""},
    {"TopLevelText", sheet("text"), "27 stylesheet"},
    {"TopLevelWithParam", sheet("<xsl:with-param name='p'/><xsl:template/>"), ""},
    {"TransformTopLevelCallTemplate", "<xsl:transform " + xslns() + " version='1.0'><xsl:call-template name='n'/></xsl:transform>",
     "28 transform call-template"},
    {"ImportAfterTemplateIsNoContentError", sheet("<xsl:template/><xsl:import href='x.xsl'/>"), ""},
    {"ForwardsCompatibleUnknownInstruction",
     inTemplate("<xsl:frobnicate a='1'><xsl:fallback>x</xsl:fallback></xsl:frobnicate>", "2.0"), ""},
    {"ForwardsCompatibleUnknownTopLevelElement", sheet("<xsl:frob/><xsl:template/>", "1.1"), ""},
    {"UnknownInstructionWithoutForwardsCompatibility", inTemplate("<xsl:frobnicate/>"), "7"},
};
INSTANTIATE_TEST_SUITE_P(Content, CheckTest, ::testing::ValuesIn(kContentCases), caseName);

TEST(Checks, ErrorIsPlacedAtTheElementUnderExamination)
{
    Sheet p(sheet("\n<xsl:template match='/'>\n  <xsl:choose>\n    <xsl:otherwise/>\n  </xsl:choose>\n</xsl:template>"));
    const RecordedMessage* m = p.firstError();
    // Stops the test here when there was no error, since the lines below dereference m.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->code, 28);
    EXPECT_EQ(m->file, kSheetBase);
    EXPECT_EQ(m->line, 3u);  // the xsl:choose, not its child
}

TEST(Checks, UnexpectedAttributeNamedAsWritten)
{
    // A prefixed name in no namespace cannot arise; the local name stands alone.
    Sheet p(inTemplate("<xsl:copy-of select='.' use-attribute-sets='s'/>"));
    // The argument is the full hyphenated name. The attribute is known to XSLT, but xsl:copy-of
    // does not take it, so being a known name does not help it.
    EXPECT_EQ(p.error(), "9 use-attribute-sets");
}

TEST(Checks, CompiledValuesAreHeldByTheirAttributes)
{
    // Two top-level elements, so that at({0, 0}) is the template and at({0, 1}) the key.
    Sheet p(sheet("<xsl:template match='a|b' mode='m'><xsl:value-of select='1+1'/></xsl:template>"
                  "<xsl:key name='k' match='c' use='d'/>"));
    ASSERT_EQ(p.result, 0) << p.error();
    Element* tmpl = p.at({0, 0});
    const Expression* match = attributeExpression(*tmpl, XSLA_MATCH);
    ASSERT_NE(match, nullptr);
    // The kind proves that the whole value a|b was compiled, not just its first step.
    EXPECT_EQ(match->kind, EX_UNION);
    EXPECT_EQ(attributeExpression(*tmpl, XSLA_MODE), nullptr);  // a literal stays text
    const Expression* select = attributeExpression(*p.at({0, 0, 0}), XSLA_SELECT);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->kind, EX_PLUS);
    Element* key = p.at({0, 1});
    EXPECT_NE(attributeExpression(*key, XSLA_MATCH), nullptr);
    EXPECT_NE(attributeExpression(*key, XSLA_USE), nullptr);
    // The name of a key is kept as text, like mode above, while its match and use are both
    // compiled.
    EXPECT_EQ(attributeExpression(*key, XSLA_NAME), nullptr);
}

TEST(Checks, CompiledPatternMatchesThroughTheTreeExpression)
{
    // The stylesheet's own tree serves as the source document: the two out elements in the
    // template body are the nodes that the template's pattern is tried on. Only the first has the
    // attribute a.
    Sheet p(sheet("<xsl:template match='out[@a]'><out a='1'/><out/></xsl:template>"));
    ASSERT_EQ(p.result, 0) << p.error();
    TreeExpression* pattern = p.at({0, 0})->getAttExpr(XSLA_MATCH);
    ASSERT_NE(pattern, nullptr);
    // One entry for each out element, in document order: out[@a] takes the first and not the
    // second.
    const int expected[] = {1, 0};
    for (int i = 0; i < 2; ++i) {
        Context one(reinterpret_cast<NodeHandle>(p.at({0, 0, i})));
        one.set(reinterpret_cast<NodeHandle>(p.at({0, 0, i})));
        // Starts at a value that is neither answer, so a call that returns 0 without setting
        // matched cannot pass for a result.
        int matched = -1;
        ASSERT_EQ(pattern->matchesPattern(p.s, one, matched), 0);
        EXPECT_EQ(matched, expected[i]) << i;
    }
    // The same pattern applied to the whole tree from its root. It must find exactly the one node
    // that matched above, which also shows that no other element of the stylesheet is collected.
    Context all;
    ASSERT_EQ(p.t->getRoot().collectMatches(p.s, *pattern, all), 0);
    EXPECT_EQ(all.getSize(), 1);
}

TEST(Checks, AttributeSetNamesMadeOnDemand)
{
    Sheet p(sheet("<xsl:template/>"));
    Element* tmpl = p.at({0, 0});
    // With 0 the call only looks and gives null while no list exists. With 1 it makes an empty
    // list, and the last lookup with 0 must return that same list, so it was stored and not made
    // anew.
    EXPECT_EQ(tmpl->getAttSetNames(0), nullptr);
    QNameList* names = tmpl->getAttSetNames(1);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->count(), 0);
    EXPECT_EQ(tmpl->getAttSetNames(0), names);
}

TEST(Checks, XsltAttributeCodesFollowTheNamespaceRule)
{
    // On an XSLT element only attributes in no namespace get a code; on a literal element only
    // those in the XSLT namespace do. The same name select therefore has a code on xsl:value-of
    // and none on out.
    Sheet p(inTemplate("<xsl:value-of xmlns:f='urn:f' select='1' f:select='2' xsl:test='3'/>"
                       "<out xsl:use-attribute-sets='s' f:select='1' xmlns:f='urn:f' select='2'/>"));
    ASSERT_EQ(p.result, 0) << p.error();
    Element* valueOf = p.at({0, 0, 0});
    // Namespace declarations are not counted among the attributes: xmlns:f is written first, yet
    // index 0 is select, 1 is f:select and 2 is xsl:test.
    EXPECT_EQ(valueOf->atts.att(0)->code, XSLA_SELECT);
    EXPECT_EQ(valueOf->atts.att(1)->code, XSLA_NONE);
    EXPECT_EQ(valueOf->atts.att(2)->code, XSLA_NONE);
    Element* out = p.at({0, 0, 1});
    // Here the order is xsl:use-attribute-sets, f:select, select, again without the declaration.
    EXPECT_EQ(out->atts.att(0)->code, XSLA_USE_ATTRIBUTE_SETS);
    EXPECT_EQ(out->atts.att(1)->code, XSLA_NONE);
    EXPECT_EQ(out->atts.att(2)->code, XSLA_NONE);
}

}  // namespace

namespace {

// Sets the tree's simplified-stylesheet pending flag once the stylesheet
// element is checked, as the loading of a literal-result-element module does
// before the module's document element is copied in.
class PendingAfterStylesheet : public StylesheetHooks {
public:
    int checkElement(Situation& situation, XSLElement& element) override
    {
        // The normal check runs first and its failure is passed on, so the flag is not set for a
        // stylesheet element that was refused.
        if (StylesheetHooks::checkElement(situation, element))
            return 1;
        // Restricted to the stylesheet element, since setting the flag again at later elements
        // would mark content that does not belong to the module.
        if (element.op == XSL_STYLESHEET)
            element.tree->simplifiedPending = 1;
        return 0;
    }
};

// The module and the elements after it are joined into one stylesheet, so after shows whether the
// flag still has an effect once the module is finished.
struct SimplifiedCase {
    const char* name;
    const char* module;  // copied in as a literal-result-element module
    const char* after;   // top-level elements after it
    const char* error;
};

// A missing attribute gives 80 in place of 8 only at the first XSLT element of the module. In the
// second row the first xsl:value-of is complete, so the second one gives the plain 8. In the third
// the module has no XSLT element at all, and the incomplete xsl:key behind it must give 8: the
// flag may not outlast the module.
const SimplifiedCase kSimplifiedCases[] = {
    {"MissingAttributeInModuleIs80", "<out xsl:version='1.0'><xsl:value-of/></out>", "", "80"},
    {"OnlyTheFirstXslElementSpeaksFor80", "<out xsl:version='1.0'><xsl:value-of select='1'/><xsl:value-of/></out>", "",
     "8"},
    {"ModuleWithoutXslElementsLeavesNoFlag", "<out xsl:version='1.0'/>", "<xsl:key name='k'/>",
     "8"},
    {"WellFormedModule", "<out xsl:version='1.0'><xsl:value-of select='1'/></out>", "<xsl:template/>", ""},
};

class SimplifiedTest : public ::testing::TestWithParam<SimplifiedCase> {};

TEST_P(SimplifiedTest, FlagProtocol)
{
    const SimplifiedCase& c = GetParam();
    // Static, so the hooks outlive the tree that is given them. The class adds no fields, so
    // sharing one object between the cases carries nothing over. Sheet cannot be used here because
    // it installs the standard hooks.
    static PendingAfterStylesheet hooks;
    RecordingSituation s;
    Tree t(Str(kSheetBase), 1);
    t.setHooks(hooks);
    MemoryDataLine line("main.xsl", sheet(std::string(c.module) + c.after));
    TreeBuilder builder(s);
    Str base(kSheetBase);
    const int result = builder.parseDataLine(s, &t, &line, &base);
    std::string error;
    // Keeps the first error only. Code and arguments are joined without blanks, unlike
    // Sheet::error(), so a row with arguments would have to be written that way.
    for (const RecordedMessage& m : s.messages)
        if (m.type == MT_ERROR && error.empty())
            error = std::to_string(m.code) + m.arg1 + m.arg2;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(result, *c.error ? 1 : 0);
    // Holds for failed builds as well: whatever way the build ends, the situation must not be left
    // in the simplified state.
    EXPECT_EQ(s.isSimplifiedStylesheet(), 0);
    // Only a successful build is looked into, as a failed one need not have the wrapper.
    if (!*c.error) {
        // The module stands wrapped in a template matching the root.
        Element* wrapper = toE(toD(t.getRoot().children.item(0))->children.item(0));
        // Must come before the cast below, which is valid only for an element of the XSLT kind;
        // the assertion leaves the test otherwise.
        ASSERT_TRUE(wrapper->type & VT_XSL_FLAG);
        EXPECT_EQ(static_cast<XSLElement*>(wrapper)->op, XSL_TEMPLATE);
        // The module's text contains no match attribute, so this expression can only come from the
        // wrapper made during the build.
        EXPECT_NE(attributeExpression(*wrapper, XSLA_MATCH), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Simplified, SimplifiedTest, ::testing::ValuesIn(kSimplifiedCases),
                         [](const ::testing::TestParamInfo<SimplifiedCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(ChecksHostile, CompilingLeaksNothingWhenAllocationsFail)
{
    // The text takes in a union pattern with a predicate, a function call, an attribute value
    // template with doubled braces and a variable in a test. The last template's match='$w' is
    // refused, so even a run in which no allocation fails goes through the error path and must
    // release what was compiled before it.
    const std::string text = sheet("<xsl:template match='a[@b]|c//d' mode='m'><xsl:value-of select='concat(1, \"x\")'/>"
                                   "<out a='x{1+1}y{{z}}'/><xsl:if test='$v'/></xsl:template>"
                                   "<xsl:template match='$w'/>");
    // The Sheet is built and destroyed within the callback, so its tree and messages are gone when
    // each run ends. The build result is not looked at, because it depends on which allocation
    // failed. The text is made outside and merely reused.
    forEveryFailingAllocation([&] { Sheet p(text); });
}

}  // namespace
