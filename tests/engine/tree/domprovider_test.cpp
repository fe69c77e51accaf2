// The DOM providers over own trees and the universal dispatch: navigation
// answers and their edges, document order within and across trees, string
// values, the type cache and the mask bit.
#include <gtest/gtest.h>

#include "engine/tree/domprovider.h"
#include "engine/tree/hooks.h"
#include "recording_outputter.h"
#include "tests/support/recording_situation.h"
#include "tree_fixture.h"

namespace {

// Checks node navigation, names, values, document order and copying through handles, first over
// trees built in memory, then over external nodes. A handle to an own node is the vertex address
// itself, so the cast here is all the conversion the tests need. Sample builds one small tree that
// most tests share, while FakeExternal and TableDOM play the external side with odd handles. The
// universal provider picks a side from the handle, and the counters in FakeExternal show which
// calls reached it. The last test runs the base-class walks directly on TableDOM, without the
// dispatch.
NodeHandle H(Vertex* v) { return reinterpret_cast<NodeHandle>(v); }

// The document element ends up with four children: text "x" at 0, the comment at 1, element e
// holding "y" at 2, and the processing instruction at 3. The expected counts, orders and string
// values below depend on this shape.
struct Sample {
    RecordingSituation s;
    Tree t{Str("d.xml"), 0};
    Sample()
    {
        TreeMaker m(t, s);
        // The declaration comes before start because it belongs to the element opened next, here
        // p:doc.
        m.ns("p", "urn:p")
            .start("p:doc", "urn:p")
            .att("a", "1")
            .att("p:b", "2", "urn:p")
            .text("x")
            .comment("c")
            .start("e")
            .text("y")
            .end()
            .pi("tg", "data")
            .end()
            .finish();
    }
    NodeHandle root() { return H(&t.getRoot()); }
    NodeHandle doc() { return H(childAt(t, {0})); }
    NodeHandle child(int i) { return H(childAt(t, {0, i})); }
    // Attributes are kept in their own list on the element, apart from its children, so attribute
    // 0 and child 0 are different nodes.
    NodeHandle att(int i) { return H(toE(childAt(t, {0}))->atts.item(i)); }
};

// An external provider whose nodes are small odd numbers; everything else none.
class FakeExternal : public DOMProviderExternal {
public:
    int getNodeType(NodeHandle) override
    {
        // Counting the calls lets a test tell an answer from the type cache, which leaves the
        // count alone, from one that was asked for again.
        ++typeCalls;
        return DOM_TEXT;
    }
    char* getNodeName(NodeHandle) override { return nullptr; }
    char* getNodeNameURI(NodeHandle) override { return nullptr; }
    char* getNodeNameLocal(NodeHandle) override { return nullptr; }
    const char* getNodeNameURINoCopy(NodeHandle) override { return "ext"; }
    const char* getNodeNameLocalNoCopy(NodeHandle) override { return "ext"; }
    const char* getNodeValue(NodeHandle) override { return "external"; }
    NodeHandle getNextSibling(NodeHandle) override { return 0; }
    NodeHandle getPreviousSibling(NodeHandle) override { return 0; }
    NodeHandle getNextAttrNS(NodeHandle) override { return 0; }
    NodeHandle getPreviousAttrNS(NodeHandle) override { return 0; }
    std::int32_t getChildCount(NodeHandle) override { return 0; }
    std::int32_t getAttributeCount(NodeHandle) override { return 0; }
    std::int32_t getNamespaceCount(NodeHandle) override { return 0; }
    NodeHandle getChildNo(NodeHandle, std::int32_t) override { return 0; }
    NodeHandle getAttributeNo(NodeHandle, std::int32_t) override { return 0; }
    NodeHandle getNamespaceNo(NodeHandle, std::int32_t) override { return 0; }
    NodeHandle getParent(NodeHandle) override { return 0; }
    NodeHandle getOwnerDocument(NodeHandle) override { return 0; }
    // The comparison a > b turns into 1 or 0, so the result is -1, 0 or 1 like that of the own
    // trees.
    int compareNodes(NodeHandle a, NodeHandle b) override { return a < b ? -1 : a > b; }
    // The answer is odd, so the universal provider treats the retrieved document as an external
    // node in later calls.
    NodeHandle retrieveDocument(const char*, const char*) override { return 0x11; }
    NodeHandle getNodeWithID(NodeHandle, const char*) override { return 0; }
    void freeName(NodeHandle, char*) override { ++nameFrees; }
    void freeValue(NodeHandle, const char*) override { ++valueFrees; }
    void freeNSNode(NodeHandle) override { ++nsFrees; }
    // Tests read these through the raw pointer they keep after handing the object over, which
    // works only while the provider still holds it.
    int typeCalls = 0, nameFrees = 0, valueFrees = 0, nsFrees = 0;
};

}  // namespace

TEST(DOMProviderStandard, TypesNamesAndValues)
{
    Sample x;
    DOMProviderStandard dom;
    EXPECT_EQ(dom.getNodeType(x.root()), DOM_DOCUMENT);
    EXPECT_EQ(dom.getNodeType(x.doc()), DOM_ELEMENT);
    EXPECT_EQ(dom.getNodeType(x.att(0)), DOM_ATTRIBUTE);
    EXPECT_EQ(dom.getNodeType(x.child(0)), DOM_TEXT);
    EXPECT_EQ(dom.getNodeType(x.child(1)), DOM_COMMENT);
    EXPECT_EQ(dom.getNodeType(x.child(3)), DOM_PI);
    EXPECT_EQ(dom.getNodeType(dom.getNamespaceNo(x.doc(), 0)), DOM_NAMESPACE);
    struct Case {
        NodeHandle h;
        // A null value here expects a null pointer from getNodeValue, as for the element and the
        // root. Missing names are different: they are expected as empty strings.
        const char *name, *uri, *local, *value;
    } cases[] = {
        {x.doc(), "p:doc", "urn:p", "doc", nullptr},
        {x.att(1), "p:b", "urn:p", "b", "2"},
        {x.child(0), "", "", "", "x"},
        {x.child(3), "tg", "", "tg", "data"},
        {dom.getNamespaceNo(x.doc(), 0), "p", "", "p", "urn:p"},
        {x.root(), "", "", "", nullptr},
    };
    for (const Case& c : cases) {
        // The two copying getters hand out a string that goes back through freeName with the same
        // node, while the NoCopy answer below is not given back.
        char* name = dom.getNodeName(c.h);
        EXPECT_STREQ(name, c.name);
        dom.freeName(c.h, name);
        char* uri = dom.getNodeNameURI(c.h);
        EXPECT_STREQ(uri, c.uri);
        dom.freeName(c.h, uri);
        EXPECT_STREQ(dom.getNodeNameLocalNoCopy(c.h), c.local);
        if (c.value)
            EXPECT_STREQ(dom.getNodeValue(c.h), c.value);
        else
            EXPECT_EQ(dom.getNodeValue(c.h), nullptr);
    }
}

TEST(DOMProviderStandard, NavigationAndItsEdges)
{
    Sample x;
    DOMProviderStandard dom;
    EXPECT_EQ(dom.getChildCount(x.att(0)), 0);
    EXPECT_EQ(dom.getChildCount(x.child(0)), 0);
    EXPECT_EQ(dom.getChildCount(x.child(1)), 0);
    EXPECT_EQ(dom.getAttributeCount(x.root()), 0);
    EXPECT_EQ(dom.getNamespaceCount(x.root()), 0);
    EXPECT_EQ(dom.getChildCount(x.doc()), 4);
    // The valid indexes are 0 to 3, so -1 and 4 probe just outside both ends and must give the
    // null handle.
    EXPECT_EQ(dom.getChildNo(x.doc(), -1), 0u);
    EXPECT_EQ(dom.getChildNo(x.doc(), 4), 0u);
    EXPECT_EQ(dom.getFirstChild(x.doc()), x.child(0));
    EXPECT_EQ(dom.getNextSibling(x.child(0)), x.child(1));
    EXPECT_EQ(dom.getNextSibling(x.child(3)), 0u);
    EXPECT_EQ(dom.getPreviousSibling(x.child(0)), 0u);
    // Attributes are not siblings of each other: attribute 1 follows attribute 0, yet only
    // getNextAttrNS leads there.
    EXPECT_EQ(dom.getNextSibling(x.att(0)), 0u);
    EXPECT_EQ(dom.getPreviousSibling(x.att(1)), 0u);
    EXPECT_EQ(dom.getNextAttrNS(x.att(0)), x.att(1));
    EXPECT_EQ(dom.getNextAttrNS(x.att(1)), 0u);
    EXPECT_EQ(dom.getPreviousAttrNS(x.att(1)), x.att(0));
    const NodeHandle n0 = dom.getNamespaceNo(x.doc(), 0);
    // Only p is declared in the sample, and the second node is the xml binding that is in scope as
    // well.
    EXPECT_EQ(dom.getNamespaceCount(x.doc()), 2);
    EXPECT_EQ(dom.getNextAttrNS(n0), dom.getNamespaceNo(x.doc(), 1));
    EXPECT_EQ(dom.getNextSibling(n0), 0u);
    // Attributes and namespace nodes name the element as parent although they are not counted
    // among its four children.
    EXPECT_EQ(dom.getParent(x.att(0)), x.doc());
    EXPECT_EQ(dom.getParent(n0), x.doc());
    EXPECT_EQ(dom.getParent(x.root()), 0u);
    EXPECT_EQ(dom.getOwnerDocument(x.child(2)), x.root());
    EXPECT_EQ(dom.retrieveDocument("a", "b"), 0u);
    EXPECT_EQ(dom.getNodeWithID(x.root(), "id"), 0u);
}

TEST(DOMProviderStandard, DocumentOrderWithinATree)
{
    Sample x;
    DOMProviderStandard dom;
    // Both namespace nodes are fetched once, and their handles must stay good while the whole
    // table is compared.
    const NodeHandle n0 = dom.getNamespaceNo(x.doc(), 0), n1 = dom.getNamespaceNo(x.doc(), 1);
    // root, element, its namespace nodes, its attributes, its children.
    const NodeHandle order[] = {x.root(), x.doc(), n0, n1, x.att(0), x.att(1), x.child(0), x.child(2), x.child(3)};
    const int n = static_cast<int>(sizeof order / sizeof order[0]);
    // Each pair is compared in both directions and each node with itself, 81 comparisons for nine
    // nodes. With i = 2 and j = 4, a namespace node against an attribute, -1 is expected, and the
    // swapped pair must give 1.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            EXPECT_EQ(dom.compareNodes(order[i], order[j]), i < j ? -1 : i > j) << i << " " << j;
}

TEST(DOMProviderStandard, NodesOfTwoTreesNeverCompareEqual)
{
    RecordingSituation s;
    // Two trees with the same name leave only their addresses to order them by. Which address is
    // lower is up to the allocator, so the expected sign is worked out from the pointers below.
    auto a = std::make_unique<Tree>(Str("same.xml"), 0);
    auto b = std::make_unique<Tree>(Str("same.xml"), 0);
    Tree c(Str("other.xml"), 0);
    DOMProviderStandard dom;
    const NodeHandle ra = H(&a->getRoot()), rb = H(&b->getRoot()), rc = H(&c.getRoot());
    EXPECT_NE(dom.compareNodes(ra, rb), 0);
    // Swapping the arguments must flip the sign, or sorting nodes of both trees would have no
    // consistent order.
    EXPECT_EQ(dom.compareNodes(ra, rb), -dom.compareNodes(rb, ra));
    EXPECT_EQ(dom.compareNodes(ra, rb), a.get() < b.get() ? -1 : 1);
    EXPECT_EQ(dom.compareNodes(rc, ra), -1);  // "other.xml" before "same.xml"
    EXPECT_EQ(dom.compareNodes(ra, ra), 0);
}

TEST(DOMProviderStandard, StringValuesAndPatternCollection)
{
    Sample x;
    DOMProviderStandard dom;
    DStr v;
    dom.appendStringValue(x.root(), v);
    // The root's value joins the text "x" with the "y" inside e, and the comment and the
    // processing instruction add nothing.
    EXPECT_EQ(text(v), "xy");
    // Values are appended to what the buffer already holds, so without this the next result would
    // read "xy2".
    v.empty();
    dom.appendStringValue(x.att(1), v);
    EXPECT_EQ(text(v), "2");

    struct Texts : TreeExpression {
        int matchesPattern(Situation&, Context& c, int& matched) override
        {
            // The context holds plain handles, so the current one is cast back to a vertex, which
            // works only for nodes of own trees.
            matched = reinterpret_cast<Vertex*>(c.current())->kind() == VT_TEXT;
            return 0;
        }
        int evaluateToString(Situation&, Context&, DStr&) override { return 0; }
    } texts;
    Context found;
    ASSERT_EQ(dom.collectMatchingNodes(x.s, x.root(), texts, found), 0);
    // The second match is the "y" inside e. The element itself does not match, so the walk must go
    // on below nodes that fail to match.
    ASSERT_EQ(found.getSize(), 2);
    EXPECT_EQ(found[0], x.child(0));
}

TEST(DOMProviderUniversal, DispatchesByBitZeroAndOrdersExternalFirst)
{
    Sample x;
    DOMProviderUniversal dom;
    // 0x11 has bit zero set, which sends it to the external side, while vertex addresses have that
    // bit clear because of their alignment.
    EXPECT_EQ(dom.getNodeType(0x11), DOM_NONE);  // no external provider
    FakeExternal* ext = new FakeExternal;
    // The provider takes ownership of the object here, so the test must not delete ext and uses it
    // only to read the counters.
    dom.setExternalProvider(ext);
    EXPECT_EQ(dom.getNodeType(0x11), DOM_TEXT);
    EXPECT_EQ(dom.getNodeType(x.doc()), DOM_ELEMENT);
    // External nodes come before own ones whichever argument is first. When both are external, as
    // with 0x11 and 0x21 below, the external provider's own comparison decides.
    EXPECT_EQ(dom.compareNodes(0x11, x.root()), -1);
    EXPECT_EQ(dom.compareNodes(x.root(), 0x11), 1);
    EXPECT_EQ(dom.compareNodes(0x11, 0x21), -1);
    // The fake would answer "ext", but its node is a text node and the universal provider gives
    // null instead.
    EXPECT_EQ(dom.getNodeNameLocalNoCopy(0x11), nullptr);
    EXPECT_STREQ(dom.getNodeNameLocalNoCopy(x.doc()), "doc");
    EXPECT_EQ(dom.retrieveDocument("u", "b"), 0x11u);
    dom.freeName(0x11, nullptr);
    EXPECT_EQ(ext->nameFrees, 0);  // names stay the client's while option bit 0 is clear
    dom.setOptions(1);
    dom.freeName(0x11, nullptr);
    EXPECT_EQ(ext->nameFrees, 1);
    // The handle belongs to an own tree, so the external provider must not be asked to free
    // anything, even with option bit 0 set.
    dom.freeValue(x.child(0), "x");
    EXPECT_EQ(ext->valueFrees, 0);
    DStr v;
    // The external value is copied into the buffer and then given back, which is why valueFrees
    // goes from 0 to 1.
    dom.appendStringValue(0x11, v);
    EXPECT_EQ(text(v), "external");
    EXPECT_EQ(ext->valueFrees, 1);
}

TEST(DOMProviderUniversal, TypeCacheIsEmptiedWhereNodesMayChange)
{
    DOMProviderUniversal dom;
    FakeExternal* ext = new FakeExternal;
    dom.setExternalProvider(ext);
    // The first call asks the external provider and the second is answered from the cache, so
    // typeCalls stays at 1.
    dom.getNodeType(0x31);
    dom.getNodeType(0x31);
    EXPECT_EQ(ext->typeCalls, 1);
    // A freed handle may be used again for another kind of node, so its cached type must go. The
    // call is also passed on to the external provider, without option bit 0 being needed as it is
    // for names.
    dom.freeNSNode(0x31);
    dom.getNodeType(0x31);
    EXPECT_EQ(ext->typeCalls, 2);
    // Changing the mask bit empties the cache too, so the same handle is looked up a third time.
    dom.setMaskBit(3);
    dom.getNodeType(0x31);
    EXPECT_EQ(ext->typeCalls, 3);
    dom.clearTypeCache();
    dom.getNodeType(0x31);
    EXPECT_EQ(ext->typeCalls, 4);
    EXPECT_EQ(ext->nsFrees, 1);
}

TEST(DOMProviderUniversal, MaskBitAboveThirtyIsRefused)
{
    DOMProviderUniversal dom;
    FakeExternal* ext = new FakeExternal;
    dom.setExternalProvider(ext);
    // 30 is the highest bit accepted. The refused 31 answers 1 and must leave the earlier value in
    // place in both the universal and the external provider.
    EXPECT_EQ(dom.setMaskBit(30), 0);
    EXPECT_EQ(ext->getMaskBit(), 30u);
    EXPECT_EQ(dom.setMaskBit(31), 1);
    EXPECT_EQ(dom.getMaskBit(), 30u);
    EXPECT_EQ(ext->getMaskBit(), 30u);
    dom.setOptions(5);
    FakeExternal* second = new FakeExternal;
    dom.setExternalProvider(second);  // the first is deleted
    // A provider set later receives the mask bit and options already chosen, so the order of these
    // calls does not matter. After the replacement ext points to a deleted object and must not be
    // read.
    EXPECT_EQ(second->getMaskBit(), 30u);
    EXPECT_EQ(second->getOptions(), 5u);
    dom.setExternalProvider(nullptr);
    EXPECT_EQ(dom.getExternalProvider(), nullptr);
}

TEST(DOMProviderUniversal, CopiesOwnVerticesThroughTheirOperations)
{
    Sample x;
    DOMProviderUniversal dom;
    RecordingOutputter out;
    // For an attribute, beginCopy already writes the complete attribute with its value and end.
    // For the element passed to finishCopy only the end event appears.
    ASSERT_EQ(dom.beginCopy(x.s, x.att(0), out, 0), 0);
    // The copied e declares nothing itself, yet the p binding of its parent is written with it, so
    // the copy keeps the namespaces in scope.
    ASSERT_EQ(dom.copyNode(x.s, x.child(2), out, 0), 0);
    ASSERT_EQ(dom.finishCopy(x.s, x.doc(), out, 0), 0);
    EXPECT_EQ(out.events, (std::vector<std::string>{"attr a", "text 1", "/attr", "start e", "ns p=urn:p",
                                                    "ns xml=http://www.w3.org/XML/1998/namespace hidden",
                                                    "text y", "/e", "/p:doc {urn:p}"}));
}

namespace {

// A host DOM of a few nodes: handle 2k + 1 is node k.
class TableDOM : public FakeExternal {
public:
    struct Node {
        int type;
        // Index of the parent in nodes, or -1 for a node without one.
        int parent;
        std::vector<int> children, spaces, atts;
        std::string value;
    };
    std::vector<Node> nodes;
    // Appends a node and returns its index. The parent must be added first, and the order of calls
    // becomes document order among nodes of the same list.
    int add(int type, int parent, const char* value = "")
    {
        // The push comes before the reference to the parent is taken, because growing the vector
        // may move its elements and leave an earlier reference dangling.
        nodes.push_back({type, parent, {}, {}, {}, value});
        const int k = static_cast<int>(nodes.size()) - 1;
        if (parent >= 0) {
            Node& p = nodes[static_cast<std::size_t>(parent)];
            (type == DOM_ATTRIBUTE ? p.atts : type == DOM_NAMESPACE ? p.spaces : p.children).push_back(k);
        }
        return k;
    }
    // Node 0 becomes handle 1 and node 3 becomes 7. Handles are thus odd and never 0, which stands
    // for no node.
    static NodeHandle h(int k) { return static_cast<NodeHandle>(2 * k + 1); }
    // Reverses h, so 7 gives (7 - 1) / 2 = 3. There is no range check, so x must come from h and
    // must not be 0.
    Node& n(NodeHandle x) { return nodes[(x - 1) / 2]; }
    // An index outside the list gives the null handle. The negative test comes first, since the
    // cast to an unsigned size would turn -1 into a huge index.
    static NodeHandle at(const std::vector<int>& list, std::int32_t i)
    {
        return i >= 0 && i < static_cast<std::int32_t>(list.size()) ? h(list[static_cast<std::size_t>(i)]) : 0;
    }
    int getNodeType(NodeHandle x) override { return n(x).type; }
    // The pointer belongs to the stored string and is good only until nodes are added or changed,
    // so callers must not release it themselves.
    const char* getNodeValue(NodeHandle x) override { return n(x).value.c_str(); }
    // getChildCount still gives the inherited 0 here, so a walk over this table has to step until
    // it gets a null handle rather than count.
    NodeHandle getChildNo(NodeHandle x, std::int32_t i) override { return at(n(x).children, i); }
    NodeHandle getAttributeNo(NodeHandle x, std::int32_t i) override { return at(n(x).atts, i); }
    NodeHandle getNamespaceNo(NodeHandle x, std::int32_t i) override { return at(n(x).spaces, i); }
    std::int32_t getAttributeCount(NodeHandle x) override { return static_cast<std::int32_t>(n(x).atts.size()); }
    std::int32_t getNamespaceCount(NodeHandle x) override { return static_cast<std::int32_t>(n(x).spaces.size()); }
    NodeHandle getParent(NodeHandle x) override { return n(x).parent < 0 ? 0 : h(n(x).parent); }
    // Searches the parent's child list for the node and returns the entry after it. Attributes and
    // namespace nodes are not in that list and answer 0 at once.
    NodeHandle getNextSibling(NodeHandle x) override
    {
        const Node& self = n(x);
        if (self.parent < 0 || self.type == DOM_ATTRIBUTE || self.type == DOM_NAMESPACE)
            return 0;
        const std::vector<int>& siblings = nodes[static_cast<std::size_t>(self.parent)].children;
        // Writing i + 1 < size avoids the wrap-around of size - 1 on an empty list. It also leaves
        // out the last child, which then falls through to 0.
        for (std::size_t i = 0; i + 1 < siblings.size(); ++i)
            if (h(siblings[i]) == x)
                return h(siblings[i + 1]);
        return 0;
    }
};

// Matches nodes whose value is "m"; fails on the value "fail".
struct ValuePattern : TreeExpression {
    // Must be set before matching, since the pattern looks up the values through it. The pointer
    // is not owned.
    TableDOM* dom;
    int matchesPattern(Situation& s, Context& c, int& matched) override
    {
        const std::string v = dom->n(c.current()).value;
        // The failing path reports one error and returns before matched is set, so a caller must
        // look at the return value first.
        if (v == "fail") {
            s.reportMessage(MT_ERROR, 1, Str(), Str());
            return 1;
        }
        matched = v == "m";
        return 0;
    }
    int evaluateToString(Situation&, Context&, DStr&) override { return 0; }
};

}  // namespace

TEST(DOMProvider, SharedWalksOverAHostDOM)
{
    TableDOM dom;
    const int doc = dom.add(DOM_DOCUMENT, -1);
    const int a = dom.add(DOM_ELEMENT, doc, "m");
    dom.add(DOM_NAMESPACE, a, "urn:x");
    const int att = dom.add(DOM_ATTRIBUTE, a, "m");
    dom.add(DOM_TEXT, a, "one ");
    const int b = dom.add(DOM_ELEMENT, a, "fail");
    dom.add(DOM_TEXT, b, "m");  // under a failing node: not collected
    const int c = dom.add(DOM_ELEMENT, a, "");
    const int deep = dom.add(DOM_CDATA, c, "m");
    dom.add(DOM_COMMENT, a, "m");
    DStr v;
    dom.appendStringValue(TableDOM::h(doc), v);
    // The text "one " is followed by the "m" below b and the CDATA "m" below c. The values stored
    // on elements, the attribute and the comment stay out.
    EXPECT_EQ(text(v), "one mm");

    RecordingSituation s;
    ValuePattern pattern;
    pattern.dom = &dom;
    Context found;
    // The qualified name calls the base-class walk itself, not an override. The pattern fails at
    // b, below the start node, which skips that subtree but still gives 0 as the result.
    ASSERT_EQ(dom.DOMProvider::collectMatchingNodes(s, TableDOM::h(doc), pattern, found), 0);
    std::vector<NodeHandle> got;
    for (int i = 0; i < found.getSize(); ++i)
        got.push_back(found[i]);
    // The last entry is the comment, the node added last. The attribute comes after its element
    // and before anything found among the children.
    EXPECT_EQ(got, (std::vector<NodeHandle>{TableDOM::h(a), TableDOM::h(att), TableDOM::h(deep),
                                            TableDOM::h(static_cast<int>(dom.nodes.size()) - 1)}));
    EXPECT_EQ(dom.nsFrees, 1);  // the unmatched namespace node is given back
    EXPECT_EQ(s.count(MT_ERROR, 1), 1);
    Context none;
    // The start node itself fails here, and then the walk answers 1 instead of carrying on.
    EXPECT_EQ(dom.DOMProvider::collectMatchingNodes(s, TableDOM::h(b), pattern, none), 1);
}
