// Trees built from an outputter's events through the tree builder's table:
// result-tree fragments (kind 3, hidden bindings kept, line 0) and module
// elements copied into a tree being built (kind 1, their own positions and
// base URI).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/tree/outputevents.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/tree/vertex.h"
#include "tests/engine/output/output_fixture.h"
#include "tests/engine/tree/tree_fixture.h"

namespace {

// Serialises a tree by copying its root through an outputter.
std::string serialised(Tree& tree)
{
    OutputSituation situation;
    MemoryDataLine line("~OUTPUT");
    OutputDefinition definition;
    // Without the declaration the result starts at the root element, which keeps the expected
    // strings short.
    definition.setStringItem(situation, XSLA_OMIT_XML_DECLARATION, Str("yes"), 0);
    OutputterObj out;
    out.initialise(situation, &line, &definition);
    out.beginOutput(situation);
    EXPECT_EQ(tree.getRoot().copy(situation, out), 0);
    // The output has to be ended before line.written is read, or buffered text could be left out
    // of the result.
    out.endOutput(situation);
    return line.written;
}

// "prefix=hidden " for each binding declared on the element, by prefix.
std::string hiddenFlags(Tree& tree, Element& element)
{
    std::vector<std::string> flags;
    NSList& declared = element.declaredNamespaces();
    for (int i = 0; i < declared.count(); ++i) {
        NmSpace* n = toNS(declared.item(i));
        // Each entry ends in a space, the last one too, so the expected strings look like "p=0 q=1
        // ".
        flags.push_back(text(tree.idToStr(n->prefix)) + "=" + std::to_string(n->hidden) + " ");
    }
    // Sorting makes the result independent of the order in which the element stores its
    // declarations.
    std::sort(flags.begin(), flags.end());
    std::string all;
    for (const std::string& f : flags)
        all += f;
    return all;
}

// The sequence holds one binding flagged as hidden (q), an attribute with a prefix and one
// without, two text events in a row, and a child that declares a default namespace. Both kinds of
// builder get the same events, so differences in the trees come from the kind alone.
void sampleEvents(Events& e)
{
    e.el("p:a", "urn:p").ns("p", "urn:p").ns("q", "urn:q", 1).att("p:x", "1", "urn:p").att("y", "2");
    e.text("t<").text("u").comment("c").pi("t", "d").el("b").ns("", "urn:d").end().end();
}

TEST(TreeFromOutput, FragmentKeepsHiddenBindingsAndLineZero)
{
    RecordingSituation s;
    Tree tree(Str("fragment"), 0);
    TreeBuilder builder(s);
    OutputDefinition definition;
    OutputterObj out;
    // No data line is given because the events are to end up in the tree. Attaching the builder
    // below provides their destination.
    out.initialise(s, nullptr, &definition);
    s.setCopyLine(9);
    ASSERT_EQ(builder.attachToOutputter(s, &tree, &out, SAX_FRAGMENT_BUILDER), 0);
    Events e(out, s);
    sampleEvents(e);
    EXPECT_EQ(e.failures, 0);
    EXPECT_EQ(out.endOutput(s), 0);
    tree.flushPendingText();
    EXPECT_TRUE(s.messages.empty());

    // The binding for q is absent here because it is hidden, though the tree still holds it, as
    // the last check shows. The text events "t<" and "u" come out side by side as "t&lt;u".
    EXPECT_EQ(serialised(tree), "<p:a xmlns:p=\"urn:p\" p:x=\"1\" y=\"2\">t&lt;u<!--c--><?t d?><b xmlns=\"urn:d\"/></p:a>");
    Element* a = toE(childAt(tree, {0}));
    EXPECT_EQ(a->line, 0u);
    EXPECT_EQ(a->column, 0u);
    EXPECT_EQ(hiddenFlags(tree, *a), "p=0 q=1 ");
}

TEST(TreeFromOutput, StylesheetKindMakesEveryBindingVisible)
{
    RecordingSituation s;
    Tree tree(Str("copied"), 0);
    TreeBuilder builder(s);
    OutputDefinition definition;
    OutputterObj out;
    out.initialise(s, nullptr, &definition);
    // Only the builder kind differs from the fragment test, and it turns the flag of q from 1 to
    // 0.
    ASSERT_EQ(builder.attachToOutputter(s, &tree, &out, SAX_STYLESHEET_BUILDER), 0);
    Events e(out, s);
    sampleEvents(e);
    out.endOutput(s);
    EXPECT_EQ(hiddenFlags(tree, *toE(childAt(tree, {0}))), "p=0 q=0 ");
}

TEST(TreeFromOutput, SubtreeTakesCopyPositionsAndNamesItsBase)
{
    RecordingSituation s;
    Tree tree(Str("main.xml"), 0);
    TreeBuilder builder(s);
    OutputDefinition definition;
    // Both outputters feed the same builder and tree: outer is attached for the whole document,
    // module only between the begin and end calls of the subtree.
    OutputterObj outer, module;
    outer.initialise(s, nullptr, &definition);
    module.initialise(s, nullptr, &definition);
    ASSERT_EQ(builder.attachToOutputter(s, &tree, &outer, SAX_FRAGMENT_BUILDER), 0);
    // The importing document's own element, as its parse would send it.
    const char* none[] = {nullptr};
    // The table takes the builder as its first argument and the attributes as name and value
    // pointers closed by a null, so an element without attributes still needs the array with its
    // null. The element main is left open, so what follows goes inside it.
    TreeBuilder::outputEventTable().startElement(&builder, nullptr, "main", none);

    // The 0 goes with the null source tree and null namespace list: no prefix scope is asked for.
    // The end call must be given the same value.
    ASSERT_EQ(builder.beginOutputSubtree(s, &module, Str("file:///module.xml"), 0, nullptr, nullptr), 0);
    // The positions must be set before startElement, since the element takes the values that are
    // current when it is created.
    s.setCopyLine(7);
    s.setCopyColumn(3);
    module.startElement(s, makeName("copied"));
    module.endElement(s, makeName("copied"));
    // A repeated attribute cannot come through an outputter; sent directly.
    const char* twice[] = {"x", "1", "x", "2", nullptr};
    // The array repeats x, which leads to error 77. The call comes before the subtree is ended, so
    // the message should name the module and not main.xml.
    TreeBuilder::outputEventTable().startElement(&builder, nullptr, "bad", twice);
    ASSERT_EQ(builder.endOutputSubtree(s, &module, 0), 0);

    // Child 0 of the tree is main, and its first child is the copied element, which shows that the
    // subtree went under the element still open.
    Element* copied = toE(toD(childAt(tree, {0}))->children.item(0));
    EXPECT_EQ(copied->line, 7u);
    EXPECT_EQ(copied->column, 3u);
    ASSERT_TRUE(s.hasMessage(MT_ERROR, 77));
    EXPECT_EQ(s.messages[0].file, "file:///module.xml");
    EXPECT_EQ(s.messages[0].arg1, "x");
    // The copy line is still 7 from above, so the error for the second element carries it too.
    EXPECT_EQ(s.messages[0].line, 7u);
}

}  // namespace

namespace {

TEST(TreeFromOutput, SubtreePrefixScopeLastsUntilTheEnd)
{
    RecordingSituation s;
    Tree source(Str("module.xml"), 0);
    TreeMaker m(source, s);
    // The prefix is declared on root itself, so the list of namespaces taken from root on the next
    // line contains p.
    m.ns("p", "urn:p").start("root").end().finish();
    NSList& inScope = toE(childAt(source, {0}))->namespaces();

    Tree tree(Str("main.xml"), 0);
    TreeBuilder builder(s);
    OutputDefinition definition;
    OutputterObj outer, module;
    outer.initialise(s, nullptr, &definition);
    module.initialise(s, nullptr, &definition);
    ASSERT_EQ(builder.attachToOutputter(s, &tree, &outer, SAX_FRAGMENT_BUILDER), 0);
    // The depth is noted after the outer attach and compared relatively, so the test does not
    // depend on how many scopes a tree starts with.
    const int depth = tree.prefixScopeDepth();
    // The id is taken from the destination tree because that tree's prefix lookup is what the test
    // queries, not the source's.
    const NameId p = tree.cstrToId("p");
    // The 1 asks for a prefix scope filled from the given namespace list, so p resolves in the
    // destination tree although no element there declares it.
    ASSERT_EQ(builder.beginOutputSubtree(s, &module, Str("module.xml"), 1, &source, &inScope), 0);
    EXPECT_EQ(tree.prefixScopeDepth(), depth + 1);
    EXPECT_EQ(tree.findPrefixURI(p), tree.cstrToId("urn:p"));
    module.startElement(s, makeName("copied"));
    module.endElement(s, makeName("copied"));
    // Passing 1 again makes the end call remove the scope that the begin call added. A 0 here
    // would not match it.
    ASSERT_EQ(builder.endOutputSubtree(s, &module, 1), 0);
    EXPECT_EQ(tree.prefixScopeDepth(), depth);
    // The prefix was unknown to the tree outside the subtree, so after the end the lookup must
    // give kNoNameId again and not the module's URI.
    EXPECT_EQ(tree.findPrefixURI(p), kNoNameId);
    EXPECT_TRUE(s.messages.empty());
}

}  // namespace
