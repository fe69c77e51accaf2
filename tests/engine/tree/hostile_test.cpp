// Trees that a hostile or merely large document makes: deep nesting walked
// and freed without native recursion, many in-scope namespaces that cost
// only where they are declared, and many attributes on one element.
#include <gtest/gtest.h>

#include "engine/tree/domprovider.h"
#include "engine/tree/hooks.h"
#include "engine/tree/treebuilder.h"
#include "recording_outputter.h"
#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"
#include "tree_fixture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Builds trees of extreme depth or width and checks that every operation copes with them. The deep
// test parses nested elements and then runs each walk over the same tree: string value, matching,
// stamping, copying and freeing. A native call per level would overflow the stack there. The
// namespace tests check that an element's full list is made only on request in ordinary trees and
// at once in stylesheet trees, with the same rules for hiding. Two macros are tested because
// compilers announce the address sanitizer in different ways.
#define KYR_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KYR_TEST_SANITIZED 1
#endif

namespace {

#ifdef KYR_TEST_SANITIZED
// The sanitizer adds memory and time to each allocation, so the depth is a fifth of the plain one.
// The expected counts are all derived from kDeep and follow it.
constexpr int kDeep = 200000;
#else
constexpr int kDeep = 1000000;
#endif

// Counts events instead of recording them.
class CountingOutputter : public RecordingOutputter {
public:
    // The comma expression raises the counter and then returns 0, meaning success. Storing a
    // string for each of a million events would cost far more than a number.
    int startElement(Situation&, const EQName&) override { return ++starts, 0; }
    int endElement(Situation&, const EQName&) override { return ++ends, 0; }
    int addNamespace(Situation&, const Str&, const Str&, std::uint32_t) override { return ++spaces, 0; }
    int writeText(Situation&, const Str&) override { return ++texts, 0; }
    long starts = 0, ends = 0, spaces = 0, texts = 0;
};

class MatchAll : public TreeExpression {
public:
    int matchesPattern(Situation&, Context&, int& matched) override
    {
        matched = 1;
        return 0;
    }
    int evaluateToString(Situation&, Context&, DStr&) override { return 0; }
};

}  // namespace

TEST(HostileTrees, DeepNestingIsBuiltWalkedAndFreedWithoutRecursion)
{
    RecordingSituation s;
    auto t = std::make_unique<Tree>(Str("deep.xml"), 0);
    {
        std::string doc;
        // Each level takes three characters for the start tag and four for the end tag, and "leaf"
        // takes the last four: 7,000,004 in a plain build.
        doc.reserve(7u * kDeep + 4);
        for (int i = 0; i < kDeep; ++i)
            doc += "<a>";
        doc += "leaf";
        for (int i = 0; i < kDeep; ++i)
            doc += "</a>";
        // The text is moved, not copied, and the enclosing block releases it together with the
        // builder before the walks begin. The tree has to stand on its own from then on.
        MemoryDataLine line("deep.xml", std::move(doc));
        TreeBuilder builder(s);
        ASSERT_EQ(builder.parseDataLine(s, t.get(), &line, nullptr), 0);
    }

    Context none;
    DStr value;
    ASSERT_EQ(t->getRoot().value(s, value, none), 0);
    EXPECT_EQ(text(value), "leaf");

    DOMProviderStandard dom;
    DStr viaDom;
    dom.appendStringValue(reinterpret_cast<NodeHandle>(&t->getRoot()), viaDom);
    EXPECT_EQ(text(viaDom), "leaf");

    {
        MatchAll all;
        Context found;
        ASSERT_EQ(t->getRoot().collectMatches(s, all, found), 0);
        // The two extra matches are the document root and the single text node, beside one match
        // for each element.
        EXPECT_EQ(found.getSize(), kDeep + 2);
        Context viaProvider;
        ASSERT_EQ(dom.collectMatchingNodes(s, reinterpret_cast<NodeHandle>(&t->getRoot()), all, viaProvider), 0);
        EXPECT_EQ(viaProvider.getSize(), found.getSize());
    }

    // Passed by reference and raised once per stamped vertex, so starting from 0 it ends at the
    // number of vertices, the same kDeep + 2 as the matches.
    std::uint32_t counter = 0;
    t->getRoot().assignStamps(counter);
    EXPECT_EQ(counter, static_cast<std::uint32_t>(kDeep + 2));

    // The innermost element still sees the xml binding made at the top.
    Vertex* deepest = &t->getRoot();
    // Follows first children in a loop, as the code under test must, and stops at the element
    // whose first child is the text.
    while (toD(deepest)->children.count() && toD(deepest)->children.item(0)->kind() == VT_ELEMENT)
        deepest = toD(deepest)->children.item(0);
    EXPECT_EQ(dom.getNamespaceCount(reinterpret_cast<NodeHandle>(deepest)), 1);

    // Copying writes every element's namespace nodes, so it comes last.
    CountingOutputter out;
    ASSERT_EQ(childAt(*t, {0})->copy(s, out), 0);
    EXPECT_EQ(out.starts, kDeep);
    EXPECT_EQ(out.ends, kDeep);
    EXPECT_EQ(out.texts, 1);
    // Freed explicitly so that the release of the whole chain is part of the test. The pointer
    // deepest dangles from here on.
    t.reset();
}

TEST(HostileTrees, ManyInScopeNamespacesCostOnlyWhereDeclared)
{
    RecordingSituation s;
    Tree t(Str("ns.xml"), 0);
    TreeMaker m(t, s);
    // The declarations pile up before start and all land on the root element.
    for (int i = 0; i < 10000; ++i)
        m.ns(("p" + std::to_string(i)).c_str(), ("urn:" + std::to_string(i)).c_str());
    m.start("root");
    for (int i = 0; i < 100000; ++i)
        m.start("c").end();
    m.end().finish();

    // Building made namespace nodes for the root's own declarations only.
    Element* root = toE(childAt(t, {0}));
    EXPECT_FALSE(root->namespacesComplete());
    // The 10,000 prefixes plus the xml binding.
    EXPECT_EQ(root->declaredNamespaces().count(), 10001);
    Element* child = toE(root->children.item(77777));
    EXPECT_EQ(child->declaredNamespaces().count(), 0);

    DOMProviderStandard dom;
    const NodeHandle h = reinterpret_cast<NodeHandle>(child);
    // This request completes the child's list: it declares nothing, yet now has nodes for all
    // 10,001 bindings in scope. The other children stay without theirs.
    ASSERT_EQ(dom.getNamespaceCount(h), 10001);
    // Innermost binding first in the order of the in-scope walk, every node
    // owned by the child, stable, after the child and before its attributes.
    const NodeHandle first = dom.getNamespaceNo(h, 0);
    EXPECT_STREQ(dom.getNodeNameLocalNoCopy(first), "p9999");
    EXPECT_STREQ(dom.getNodeValue(first), "urn:9999");
    EXPECT_STREQ(dom.getNodeNameLocalNoCopy(dom.getNamespaceNo(h, 10000)), "xml");
    EXPECT_EQ(dom.getParent(first), h);
    // Asking again must return the same node, since handles already given out point into the list.
    EXPECT_EQ(dom.getNamespaceNo(h, 0), first);
    EXPECT_EQ(dom.compareNodes(h, first), -1);
    EXPECT_EQ(dom.compareNodes(first, dom.getNamespaceNo(h, 1)), -1);
    EXPECT_EQ(dom.compareNodes(first, reinterpret_cast<NodeHandle>(root->children.item(77778))), -1);
    NmSpace* n = toNS(reinterpret_cast<Vertex*>(first));
    // The flag is clear because the binding was inherited from the root, where the same binding
    // has it set. The xml node is the one marked hidden.
    EXPECT_EQ(n->declaredHere, 0u);
    EXPECT_EQ(n->hidden, 0u);
    EXPECT_EQ(toNS(reinterpret_cast<Vertex*>(dom.getNamespaceNo(h, 10000)))->hidden, 1u);
    EXPECT_EQ(toNS(root->namespaces().item(0))->declaredHere, 1u);
    // Neighbouring empty children have consecutive stamps, so namespace nodes take no stamps of
    // their own and can be made later without renumbering the tree.
    EXPECT_EQ(root->children.item(0)->stamp + 1, root->children.item(1)->stamp);
}

TEST(HostileTrees, NearerDeclarationsHideOuterOnes)
{
    RecordingSituation s;
    Tree t(Str("ns.xml"), 0);
    TreeMaker m(t, s);
    // Gives a with p=outer and q, inside it b with p=inner, and inside that c with no
    // declarations.
    m.ns("p", "outer").ns("q", "q").start("a").ns("p", "inner").start("b").start("c").end().end().end().finish();
    DOMProviderStandard dom;
    Element* c = toE(childAt(t, {0, 0, 0}));
    // The middle element completes first; its child then reads its list.
    Element* b = toE(childAt(t, {0, 0}));
    // Three and not four, because the inner p replaces the outer one instead of standing beside
    // it.
    ASSERT_EQ(b->namespaces().count(), 3);
    const NSList& spaces = c->namespaces();
    ASSERT_EQ(spaces.count(), 3);
    std::vector<std::string> seen;
    for (int i = 0; i < spaces.count(); ++i)
        seen.push_back(text(t.idToStr(spaces.ns(i)->prefix)) + "=" + text(t.idToStr(spaces.ns(i)->uri)));
    EXPECT_EQ(seen, (std::vector<std::string>{"p=inner", "q=q", "xml=http://www.w3.org/XML/1998/namespace"}));
    // The index is the node's position in this element's list, here q after p.
    EXPECT_EQ(spaces.ns(1)->index, 1u);
}

TEST(HostileTrees, EagerCopyInStylesheetsGivesTheSameList)
{
    RecordingSituation s;
    // The second argument is 1 here, and 0 in the other trees. It makes the builder fill the lists
    // while building.
    Tree t(Str("ns.xsl"), 1);
    TreeMaker m(t, s);
    m.ns("p", "outer").ns("q", "q").start("a").ns("p", "inner").start("b").end().end().finish();
    Element* b = toE(childAt(t, {0, 0}));
    // Must be checked before namespaces() is called, as that call would complete the list by
    // itself.
    EXPECT_TRUE(b->namespacesComplete());
    const NSList& spaces = b->namespaces();
    ASSERT_EQ(spaces.count(), 3);
    EXPECT_EQ(text(t.idToStr(spaces.ns(0)->uri)), "inner");
    EXPECT_EQ(spaces.ns(0)->declaredHere, 1u);
    // The copied q is marked as inherited, just as it would be in a list made on request.
    EXPECT_EQ(spaces.ns(1)->declaredHere, 0u);
}
