// The tree: construction, standard names, text joining, stamps, modules,
// prefix scopes and name conversions.
#include <gtest/gtest.h>

#include "engine/tree/xslnames.h"
#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"
#include "tree_fixture.h"

TEST(XslNames, TablesAreOrderedAndLookedUp)
{
    // The names below XSL_FORWARD must rise strictly by strcmp, which also rules out duplicates.
    for (int i = 1; i < XSL_FORWARD; ++i)
        EXPECT_LT(std::strcmp(xslOpNames[i - 1], xslOpNames[i]), 0) << xslOpNames[i];
    // The name at XSL_FORWARD must look up as XSL_NONE: that code is given to an unknown
    // instruction in forwards-compatible mode and is not reached through a name.
    for (int i = 0; i < kXslOpCount; ++i)
        EXPECT_EQ(lookupXslOp(xslOpNames[i]), i == XSL_FORWARD ? XSL_NONE : i);
    EXPECT_EQ(lookupXslOp("templates"), XSL_NONE);
    EXPECT_EQ(lookupXslOp("variable"), XSL_VARIABLE);
    for (int i = 0; i < kXslAttCount; ++i)
        EXPECT_EQ(lookupXslAttribute(xslAttNames[i]), i);
    // XSLT spells this name NaN, so the lookup has to tell upper from lower case.
    EXPECT_EQ(lookupXslAttribute("nan"), XSLA_NONE);
    EXPECT_EQ(lookupXslAttribute("version"), XSLA_VERSION);
}

TEST(Tree, StandardNamesComeFirstInEveryTree)
{
    Tree doc(Str("a.xml"), 0);
    Tree sheet(Str("b.xsl"), 1);
    EXPECT_EQ(doc.idToStr(doc.standardName(STD_XSLT_NS)), kXsltNamespace);
    EXPECT_EQ(doc.idToStr(doc.standardName(STD_STAR)), "*");
    // The two trees have separate dictionaries, yet a standard name gets the same id in both, so
    // one id can be held against names of another tree.
    for (int i = 0; i < STD_COUNT; ++i)
        EXPECT_EQ(doc.standardName(StandardName(i)), sheet.standardName(StandardName(i)));
    EXPECT_EQ(doc.getRoot().type, 0x2001u);
    EXPECT_EQ(doc.getRoot().stamp, 0u);
    EXPECT_EQ(doc.getRoot().module, doc.getCurrentModule());
    EXPECT_EQ(doc.getCurrentModule()->baseURI, "a.xml");
}

TEST(Tree, DocumentModulesExcludeOnlyTheXmlNamespace)
{
    Tree doc(Str("a.xml"), 0);
    Tree sheet(Str("b.xsl"), 1);
    // The stylesheet tree has one entry more, the XSLT namespace.
    EXPECT_EQ(doc.getCurrentModule()->excludedNS.count(), 1);
    EXPECT_EQ(sheet.getCurrentModule()->excludedNS.count(), 2);
    EXPECT_GE(sheet.getCurrentModule()->excludedNS.findIndex(sheet.standardName(STD_XSLT_NS)), 0);
    // A stylesheet tree starts this counter at 1, so dropped blank text shows there as more than
    // 1.
    EXPECT_EQ(doc.whitespaceStripped, 0u);
    EXPECT_EQ(sheet.whitespaceStripped, 1u);
}

TEST(Tree, TextGatheredAcrossBlocksAndAllocationsBehindIt)
{
    // Pieces grow the pending text in place, move it to a fresh place when
    // another allocation lies behind it or its block is full, and the flushed
    // text is exactly their concatenation; the next text starts afresh.
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.start("a");
    std::string expected;
    // Pieces of 500 to 799 bytes add up to 194850 bytes. Nine times, at i = 0, 37 and so on to
    // 296, a small allocation from the same arena follows the pending text, so the next piece
    // cannot simply extend it.
    for (int i = 0; i < 300; ++i) {
        const std::string piece(static_cast<std::size_t>(500 + i), static_cast<char>('a' + i % 26));
        m.text(piece.c_str());
        expected += piece;
        if (i % 37 == 0)
            t.getArena().allocate(24, 8);
    }
    m.start("b").end().text("after").end().finish();
    Element* a = toE(childAt(t, {0}));
    ASSERT_EQ(a->children.count(), 3);
    const Text* gathered = toText(a->children.item(0));
    EXPECT_EQ(gathered->textLength(), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(gathered->text()), expected);
    EXPECT_EQ(text(toText(a->children.item(2))->textStr()), "after");
}

TEST(Tree, SplitTextBecomesOneVertexAndStampsFollowAppending)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    // Stamps run a 1, x 2, "one two" 3, b 4, "three" 5: an attribute comes between its element and
    // the content, and two pieces of text use up a single stamp.
    m.start("a").att("x", "1").text("one ").text("two").start("b").end().text("three").end().finish();
    Element* a = toE(childAt(t, {0}));
    ASSERT_EQ(a->children.count(), 3);
    EXPECT_EQ(text(toText(a->children.item(0))->textStr()), "one two");
    EXPECT_EQ(text(toText(a->children.item(2))->textStr()), "three");
    EXPECT_EQ(a->stamp, 1u);
    EXPECT_EQ(a->atts.item(0)->stamp, 2u);
    EXPECT_EQ(a->children.item(0)->stamp, 3u);
    EXPECT_EQ(a->children.item(1)->stamp, 4u);
    EXPECT_EQ(a->children.item(2)->stamp, 5u);
    EXPECT_EQ(t.getCurrentParent(), &t.getRoot());
}

TEST(Tree, ModulesRefuseCircularInclusionOneLevelDown)
{
    RecordingSituation s;
    Tree t(Str("main.xsl"), 1);
    // At this call main.xsl is current, at the second inc.xsl with main.xsl around it, and both
    // pass. At the third the enclosing module is the first inc.xsl, which is the repetition.
    ASSERT_EQ(t.startModule(s, Str("inc.xsl"), XSL_INCLUDE, 0), 0);
    // The check starts at the enclosing module, so the module itself may
    // appear once more before the repetition is caught.
    ASSERT_EQ(t.startModule(s, Str("inc.xsl"), XSL_INCLUDE, 0), 0);
    EXPECT_EQ(t.startModule(s, Str("inc.xsl"), XSL_INCLUDE, 0), 1);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].code, 45);
    EXPECT_EQ(s.messages[0].arg1, "inc.xsl");
    // The refused call must not have entered a module: two ends for two successful starts lead
    // back to main.xsl.
    t.endModule();
    t.endModule();
    EXPECT_EQ(t.getCurrentModule()->baseURI, "main.xsl");
}

TEST(Tree, EntityModulesShareTheEnclosingModulesLists)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    SubtreeInfo* main = t.getCurrentModule();
    ASSERT_EQ(t.startModule(s, Str("e1.ent"), 36, 1), 0);
    ASSERT_EQ(t.startModule(s, Str("e2.ent"), 36, 1), 0);
    // e2.ent lies two levels below main, so lists() has to go through e1.ent as well. Both
    // entities still count as modules, hence 3.
    EXPECT_EQ(&t.getCurrentModule()->lists(), main);
    EXPECT_EQ(t.moduleCount(), 3);
}

TEST(Tree, PrefixScopeFindsInnermostBindingAndRestoresOnRemoval)
{
    Tree t(Str("a.xml"), 0);
    RecordingSituation s;
    TreeMaker m(t, s);
    const NameId p = t.cstrToId("p");
    // TreeMaker has already bound xml, so the scope now holds xml, p and the default, in that
    // order; removal works from the end.
    m.ns("p", "u1").ns("", "d");
    EXPECT_EQ(t.idToStr(t.findPrefixURI(p)), "u1");
    m.ns("p", "u2");
    EXPECT_EQ(t.idToStr(t.findPrefixURI(p)), "u2");
    // kNoNameId asked as a prefix means the default namespace; as an answer, further down, it
    // means that no binding was found.
    EXPECT_EQ(t.idToStr(t.findPrefixURI(kNoNameId)), "d");
    t.currentPrefixScope().removeLastBinding();
    EXPECT_EQ(t.idToStr(t.findPrefixURI(p)), "u1");
    t.currentPrefixScope().removeLastBinding();
    t.currentPrefixScope().removeLastBinding();
    EXPECT_EQ(t.findPrefixURI(p), kNoNameId);
    t.currentPrefixScope().removeLastBinding();  // the xml binding
    // With no binding left, and likewise with no scope left, the calls throw an int.
    EXPECT_THROW(t.currentPrefixScope().removeLastBinding(), int);
    t.popPrefixScope();
    EXPECT_THROW(t.popPrefixScope(), int);
    EXPECT_THROW(t.currentPrefixScope(), int);
}

TEST(Tree, PrefixScopeLookupCostsTheSameForManyPrefixes)
{
    Tree t(Str("a.xml"), 0);
    RecordingSituation s;
    TreeMaker m(t, s);
    // The 14286 lookups below meet a scope of 100001 bindings, xml included. Nothing measures
    // time: a walk through the bindings would take some 700 million steps and show as a slow test,
    // not as a failure.
    for (int i = 0; i < 100000; ++i)
        m.ns(("p" + std::to_string(i)).c_str(), ("u" + std::to_string(i)).c_str());
    for (int i = 0; i < 100000; i += 7)
        ASSERT_EQ(t.idToStr(t.findPrefixURI(t.cstrToId(("p" + std::to_string(i)).c_str()))),
                  ("u" + std::to_string(i)).c_str());
}

TEST(Tree, NameConversionsAndTests)
{
    Tree t(Str("a.xml"), 0);
    RecordingSituation s;
    TreeMaker m(t, s);
    QName px = m.makeName("p:x", "u");
    Str q;
    t.qnameToStr(px, q);
    EXPECT_EQ(q, "p:x");
    // q still holds "p:x", so the conversion must replace the string and not append to it.
    t.qnameToStr(m.makeName("x", ""), q);
    EXPECT_EQ(q, "x");
    EQName e;
    t.expandQName(px, e);
    EXPECT_EQ(e.uri, "u");
    EXPECT_EQ(e.prefix, "p");
    struct Case {
        const char* test;
        const char* testUri;
        const char* name;
        const char* nameUri;
        bool matches;
    } cases[] = {
        {"*", "", "x", "u", true},    {"p:*", "u", "q:y", "u", true}, {"p:*", "u", "y", "", false},
        {"x", "", "x", "", true},     {"x", "", "x", "u", false},     {"p:x", "u", "q:x", "u", true},
    };
    // Three ways of comparing must agree: ids within t, strings, and ids of another tree. Prefixes
    // play no part: p:x matches q:x when both are in u, while x in no namespace does not match x
    // in u.
    for (const Case& c : cases) {
        QName test = m.makeName(c.test, c.testUri), name = m.makeName(c.name, c.nameUri);
        EXPECT_EQ(t.cmpQNames(test, name), c.matches) << c.test << " vs " << c.name;
        EXPECT_EQ(t.cmpQNameStrings(test, c.nameUri, t.idToStr(name.local)), c.matches) << c.test;
        // The ids in other's dictionary need not equal those in t, so the comparison has to use
        // the dictionary handed in.
        Tree other(Str("b.xml"), 0);
        TreeMaker om(other, s);
        EXPECT_EQ(t.cmpQNamesForeign(test, other.dict(), om.makeName(c.name, c.nameUri)), c.matches) << c.test;
    }
}

TEST(Tree, UnparsedEntities)
{
    Tree t(Str("a.xml"), 0);
    EXPECT_EQ(t.getUnparsedEntityURI(Str("pic")), nullptr);
    t.addUnparsedEntity(Str("pic"), Str("file:///pic.png"));
    ASSERT_NE(t.getUnparsedEntityURI(Str("pic")), nullptr);
    EXPECT_EQ(*t.getUnparsedEntityURI(Str("pic")), "file:///pic.png");
}

TEST(Tree, ConstructionAndDestructionLeakNothingWhenAllocationsFail)
{
    // Everything is built inside the lambda, so a run that breaks off at an allocation unwinds the
    // tree, the maker and the situation together.
    forEveryFailingAllocation([] {
        RecordingSituation s;
        Tree t(Str("a.xml"), 0);
        TreeMaker m(t, s);
        m.ns("p", "u").start("p:a", "u").att("x", "1").text("t").start("b").end().end().finish();
    });
}

// Expanded names kept by the tree: one per prefix, uri and local triple,
// each staying in place while the table grows past its first size.
TEST(Tree, ExpandedNamesAreKeptPerNameAndStayInPlace)
{
    Tree t(Str("a.xml"), 0);
    const NameId p = t.cstrToId("p"), q = t.cstrToId("q"), u = t.cstrToId("urn:u"), v = t.cstrToId("urn:v");
    std::vector<QName> names;
    std::vector<const EQName*> first;
    // Ten local names come in four forms: q with u, p with u, q with v, and no namespace. That
    // gives 40 different triples, entries 0 to 3 being those of n0.
    for (int i = 0; i < 40; ++i) {
        QName n;
        n.local = t.cstrToId(("n" + std::to_string(i / 4)).c_str());
        n.prefix = i % 2 ? p : q;
        n.uri = i % 4 < 2 ? u : v;
        if (i % 4 == 3)
            n.prefix = n.uri = kNoNameId;  // the name in no namespace
        names.push_back(n);
        first.push_back(&t.expandedName(n));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // By now the table has its full size; equal addresses show that a reference handed out
        // early still holds.
        const EQName& e = t.expandedName(names[i]);
        EXPECT_EQ(&e, first[i]) << i;
        EXPECT_EQ(e.local, t.idToStr(names[i].local));
        EXPECT_EQ(e.prefix, t.idToStr(names[i].prefix));
        EXPECT_EQ(e.uri, t.idToStr(names[i].uri));
    }
    EXPECT_NE(first[0], first[1]);  // prefix alone differs
    EXPECT_NE(first[0], first[2]);  // uri alone differs
}
