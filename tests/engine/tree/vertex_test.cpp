// The vertex classes and their operations: type words, indexes, string
// values, copying, descriptions, stripping, qualified-name resolution,
// execution through the hooks, pattern collection and destruction.
#include <gtest/gtest.h>

#include "engine/tree/clist.h"
#include "engine/tree/hooks.h"
#include "engine/tree/treebuilder.h"
#include "engine/tree/xslnames.h"
#include "recording_outputter.h"
#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"
#include "tree_fixture.h"

namespace {

// Matches vertices whose local name (or text) is the given one; can fail.
class NamePattern : public TreeExpression {
public:
    explicit NamePattern(const char* local, int* deletions = nullptr) : local_(local), deletions_(deletions) {}
    // Counts its own deletion in the caller's variable, which the test can still read once the
    // pattern is gone. That variable must outlive every owner of the pattern. With a null pointer
    // nothing is counted.
    ~NamePattern() override
    {
        if (deletions_)
            ++*deletions_;
    }
    int matchesPattern(Situation& situation, Context& context, int& matched) override
    {
        // The context holds its nodes as handles, so the current one is cast back to the vertex it
        // stands for.
        Vertex* v = reinterpret_cast<Vertex*>(context.current());
        ++tests;
        // Failure needs both the flag and the name "fail", and strikes at an element only. A
        // vertex of another kind gets past this check and is compared by name as usual.
        if (failOn && v->kind() == VT_ELEMENT && local_ == "fail") {
            situation.reportMessage(MT_ERROR, 1, Str(), Str());
            return 1;
        }
        // Only the local name is compared, so an element x and an attribute x both match "x"
        // whatever their prefix or namespace.
        matched = v->tree->idToStr(v->getName().local) == local_.c_str();
        return 0;
    }
    // Appends to the string instead of replacing it, so a caller that wants the bare value must
    // pass an empty one.
    int evaluateToString(Situation&, Context&, DStr& out) override
    {
        out += "evaluated";
        return 0;
    }
    std::string local_;
    int* deletions_;
    int tests = 0;
    bool failOn = false;
};

class OutputHooks : public TreeHooks {
public:
    // Hands out the same recorder on each call, so the events of a whole execution collect in one
    // list, in order. The hooks keep ownership.
    OutputterEvents* currentOutputter(Situation&) override { return &out; }
    // The two answers are separate: the return value 0 says that nothing failed, while ran tells
    // the caller whether there was a fallback to run. A test sets the second through the field.
    int runFallback(Situation&, Element&, Context&, int, int& ran) override
    {
        ran = fallback;
        return 0;
    }
    RecordingOutputter out;
    int fallback = 0;
};

}  // namespace

// The low digit tells the kind and the high bits the class: an element is 0x2002, an XSLT element
// adds 0x4000 to give 0x6002, and an extension element adds 0x8000 to give 0xA002. The two
// attributes differ only in their code, yet 29 yields 0x4003 and 49 yields plain 3.
TEST(Vertex, TypeWordsOfTheClasses)
{
    Tree t(Str("s.xsl"), 1);
    QName n;
    struct Case {
        Vertex* v;
        std::uint32_t type;
    } cases[] = {
        {new (t.getArena()) Element(t, n), 0x2002},
        {new (t.getArena()) XSLElement(t, n, XSL_TEMPLATE), 0x6002},
        {new (t.getArena()) ExtensionElement(t, n), 0xA002},
        {new (t.getArena()) Attribute(t, n, "v", 1, 29), 0x4003},
        {new (t.getArena()) Attribute(t, n, "v", 1, 49), 3},
        {new (t.getArena()) Text(t, "x", 1), 4},
        {new (t.getArena()) ProcInstr(t, t.cstrToId("p"), Str("d")), 5},
        {new (t.getArena()) Comment(t, Str("c")), 6},
        {new (t.getArena()) NmSpace(t, kNoNameId, t.cstrToId("u"), 0, 0), 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v->type, c.type);
        // The vertices were placed in the tree's arena and never appended, so each is destroyed by
        // an explicit destructor call. A delete would be wrong, because the arena owns the memory.
        c.v->~Vertex();
    }
}

// Takes the middle one out of three children, so that d must move from index 2 to index 1.
TEST(Vertex, IndexesFollowAppendingAndRemoval)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.start("a").start("b").end().start("c").end().start("d").end().end();
    Element* a = toE(childAt(t, {0}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a->children.item(i)->index, static_cast<std::uint32_t>(i));
    // The pointer is fetched before the removal, since afterwards item(1) is the next sibling.
    // Removing only unlinks the vertex, so the test runs its destructor itself.
    Vertex* middle = a->children.item(1);
    a->children.removeVertex(1);
    middle->~Vertex();
    EXPECT_EQ(a->children.count(), 2);
    EXPECT_EQ(a->children.item(1)->index, 1u);
    EXPECT_EQ(text(t.idToStr(a->children.item(1)->getName().local)), "d");
}

TEST(Vertex, NamesOfEachKind)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.ns("p", "u").start("p:a", "u").att("p:x", "1", "u").text("t").pi("tg", "d").end();
    Element* a = toE(childAt(t, {0}));
    EXPECT_EQ(text(t.idToStr(a->getName().local)), "a");
    EXPECT_EQ(text(t.idToStr(a->atts.item(0)->getName().prefix)), "p");
    // A text has no name, which shows as kNoNameId in all three parts and not as an empty name
    // that was registered.
    const QName& tn = a->children.item(0)->getName();
    EXPECT_EQ(tn.prefix, kNoNameId);
    EXPECT_EQ(tn.uri, kNoNameId);
    EXPECT_EQ(tn.local, kNoNameId);
    EXPECT_EQ(text(t.idToStr(a->children.item(1)->getName().local)), "tg");
    // The local name of a namespace vertex is the prefix it declares. Its URI is not part of that
    // check.
    NmSpace* p = a->namespaces().ns(0);
    EXPECT_EQ(text(t.idToStr(p->getName().local)), "p");
}

TEST(Vertex, StringValuesSkipCommentsAndProcessingInstructions)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.start("a").att("x", "attval").text("one").comment("no").start("b").text("two").pi("p", "no").end().text("three").end();
    Context c;
    // The string starts with old content to show that value() replaces what it finds. The later
    // calls reuse it without emptying it for the same reason.
    DStr out("stale");
    ASSERT_EQ(t.getRoot().value(s, out, c), 0);
    EXPECT_EQ(text(out), "onetwothree");
    Element* a = toE(childAt(t, {0}));
    ASSERT_EQ(a->atts.item(0)->value(s, out, c), 0);
    EXPECT_EQ(text(out), "attval");
    // Comments are left out only when the text of an ancestor is gathered. Asked directly, the
    // comment at index 1 gives its own text.
    ASSERT_EQ(a->children.item(1)->value(s, out, c), 0);
    EXPECT_EQ(text(out), "no");
}

TEST(Vertex, CopyWritesNamespacesBeforeAttributesAndTheRootOnlyItsChildren)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.ns("p", "u").start("p:a", "u").att("x", "1 &lt;").start("b").text("t").comment("c").pi("tg", "d").end().end();
    RecordingOutputter out;
    ASSERT_EQ(t.getRoot().copy(s, out), 0);
    // The root adds no event of its own: the list begins and ends with its child. Both elements
    // write every namespace in scope, so b repeats p although only its parent declares it. The
    // attribute text "1 &lt;" passes through without being escaped again.
    EXPECT_EQ(out.events, (std::vector<std::string>{
                              "start p:a {u}", "ns p=u", "ns xml=http://www.w3.org/XML/1998/namespace hidden",
                              "attr x", "text 1 &lt;", "/attr", "start b", "ns p=u",
                              "ns xml=http://www.w3.org/XML/1998/namespace hidden", "text t", "comment", "text c",
                              "/comment", "pi tg", "text d", "/pi", "/b", "/p:a {u}"}));
}

TEST(Vertex, CopyStopsAtTheFirstFailingEvent)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.start("a").start("b").end().start("c").end().end();
    RecordingOutputter out;
    out.failAt = 2;
    // The failure travels from the element up through the root as the return value 1. With two
    // events on record nothing more was written, not even the end of the element already begun.
    EXPECT_EQ(t.getRoot().copy(s, out), 1);
    EXPECT_EQ(out.events.size(), 2u);
}

TEST(Vertex, Descriptions)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.ns("p", "u").start("p:a", "u").att("q:x", "1", "v").text("hello").end();
    Element* a = toE(childAt(t, {0}));
    DStr d;
    // An element describes itself by its start tag alone. Its attributes and namespaces are left
    // to the lists that hold them, which the next steps ask separately.
    a->describe(d, 0);
    EXPECT_EQ(text(d), "<p:a>");
    // Emptied between the steps so that each expectation sees one description and nothing from the
    // one before.
    d.empty();
    a->atts.describe(d, 0x1000);
    EXPECT_EQ(text(d), "q:x");
    d.empty();
    a->namespaces().describe(d, 0x1000);
    EXPECT_EQ(text(d), "xmlns:p=\"u\" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"");
    d.empty();
    a->children.describe(d, 0);
    EXPECT_EQ(text(d), "hello");
}

TEST(Vertex, StripRemovesWhitespaceOnlyTextAndRenumbers)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.start("a").text(" \t\n").start("b").end().text(" x ").end();
    Element* a = toE(childAt(t, {0}));
    // Of the three children only the first is all whitespace. The text " x " contains another
    // character, so it stays and moves from index 2 to index 1.
    EXPECT_EQ(a->stripWhitespace(s), 1);
    ASSERT_EQ(a->children.count(), 2);
    EXPECT_EQ(a->children.item(0)->kind(), VT_ELEMENT);
    EXPECT_EQ(a->children.item(1)->index, 1u);
    a->setPreserveSpace(1);
    EXPECT_EQ(a->stripWhitespace(s), 0);
}

// A name without a prefix takes the default namespace only when the caller asks for it: x gives
// "du" with useDefault 1 and an empty URI with 0. The prefix xmlns resolves to no URI and is no
// error. A second colon is error 25, an undeclared prefix error 24.
TEST(Vertex, ResolveQNameCases)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.ns("p", "pu").ns("", "du").start("a", "du").end();
    Element* a = toE(childAt(t, {0}));
    struct Case {
        const char* name;
        int useDefault;
        int answer;
        const char* uri;
        int code;
    } cases[] = {
        {"p:x", 0, 0, "pu", 0}, {"x", 1, 0, "du", 0}, {"x", 0, 0, "", 0},
        {"xmlns:x", 0, 0, "", 0}, {"p:x:y", 0, 1, "", 25}, {"q:x", 0, 1, "", 24},
    };
    for (const Case& c : cases) {
        // Each case must start without messages, or the count of one below would include those of
        // earlier cases.
        s.messages.clear();
        QName out;
        EXPECT_EQ(a->resolveQName(s, out, Str(c.name), c.useDefault), c.answer) << c.name;
        if (c.answer == 0) {
            EXPECT_EQ(text(t.idToStr(out.uri)), c.uri) << c.name;
        } else {
            ASSERT_EQ(s.messages.size(), 1u);
            EXPECT_EQ(s.messages[0].code, c.code);
            // Error 24 names just the prefix that was not found, q, while error 25 quotes the
            // whole name.
            EXPECT_EQ(s.messages[0].arg1, c.code == 24 ? "q" : c.name);
            EXPECT_EQ(s.messages[0].file, "a.xml");
        }
    }
}

TEST(Vertex, LiteralResultElementsExecuteThroughTheHooks)
{
    RecordingSituation s;
    Tree t(Str("s.xsl"), 1);
    OutputHooks hooks;
    // The hooks supply the outputter, so they must be set before the tree is executed. A tree
    // without them reports an error instead.
    t.setHooks(hooks);
    TreeMaker m(t, s);
    m.ns("xsl", kXsltNamespace).start("out").att("xsl:version", "1.0", kXsltNamespace, XSLA_VERSION).att("a", "1")
        .text("hi").end();
    Context c;
    ASSERT_EQ(t.getRoot().execute(s, c, 0), 0);
    // The attribute xsl:version steers the processor and is not copied, whereas a is. The XSLT
    // namespace itself still appears, marked hidden.
    EXPECT_EQ(hooks.out.events, (std::vector<std::string>{
                                    "start out", "ns xsl=http://www.w3.org/1999/XSL/Transform hidden",
                                    "ns xml=http://www.w3.org/XML/1998/namespace hidden", "attr a", "text 1", "/attr",
                                    "text hi", "/out"}));
}

TEST(Vertex, ExtensionElementRunsFallbackOrReports74)
{
    RecordingSituation s;
    Tree t(Str("s.xsl"), 1);
    OutputHooks hooks;
    t.setHooks(hooks);
    TreeMaker m(t, s);
    QName name = m.makeName("e:do", "urn:ext");
    // Built by hand, so the test must do what is otherwise the maker's work: append the vertex
    // first, then have the tree process it as a stylesheet element, and only then execute it.
    ExtensionElement* e = new (t.getArena()) ExtensionElement(t, name);
    t.appendVertex(s, e);
    t.processStylesheetElement(s, e, nullptr);
    Context c;
    // The same element is run twice, first with a fallback and then without. The first run
    // succeeds silently, which is why a single message is expected after the second.
    hooks.fallback = 1;
    EXPECT_EQ(e->execute(s, c, 0), 0);
    hooks.fallback = 0;
    EXPECT_EQ(e->execute(s, c, 0), 1);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].code, 74);
    EXPECT_EQ(s.messages[0].arg1, "e:do");
}

TEST(Vertex, ExecutionWithoutProcessorFails)
{
    RecordingSituation s;
    Tree t(Str("s.xsl"), 1);
    TreeMaker m(t, s);
    m.start("out").end();
    Context c;
    // No hooks were set on this tree, so there is nothing to write to and the execution ends with
    // error 1.
    EXPECT_EQ(t.getRoot().execute(s, c, 0), 1);
    EXPECT_TRUE(s.hasMessage(MT_ERROR, 1));
}

TEST(Vertex, CollectMatchesVisitsNodesInDocumentOrderAndStopsOnFailure)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.start("x").att("x", "1").start("y").start("x").end().end().end();
    NamePattern pattern("x");
    Context result;
    ASSERT_EQ(t.getRoot().collectMatches(s, pattern, result), 0);
    // The three matches are the outer x, its attribute x and the inner x. The y between them does
    // not match but is still descended into, and an attribute comes after its element and before
    // the children.
    ASSERT_EQ(result.getSize(), 3);
    EXPECT_EQ(result[0], reinterpret_cast<NodeHandle>(childAt(t, {0})));
    EXPECT_EQ(result[1], reinterpret_cast<NodeHandle>(toE(childAt(t, {0}))->atts.item(0)));
    EXPECT_EQ(result[2], reinterpret_cast<NodeHandle>(childAt(t, {0, 0, 0})));
    NamePattern failing("fail");
    // No element needs to be called "fail": the first element tested makes the pattern return 1,
    // and the collection must pass that on.
    failing.failOn = true;
    Context none;
    EXPECT_EQ(t.getRoot().collectMatches(s, failing, none), 1);
}

TEST(Vertex, AssignStampsRenumbersInDocumentOrder)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.start("a").att("x", "1").start("b").end().end();
    // The counter is passed by reference and ends at the next free number. From 100 the root takes
    // the first stamp, then a gets 101, its attribute 102 and b 103, which leaves 104.
    std::uint32_t counter = 100;
    t.getRoot().assignStamps(counter);
    EXPECT_EQ(counter, 104u);
    EXPECT_EQ(childAt(t, {0})->stamp, 101u);
    EXPECT_EQ(toE(childAt(t, {0}))->atts.item(0)->stamp, 102u);
    EXPECT_EQ(childAt(t, {0, 0})->stamp, 103u);
}

// Nine attributes are added singly so that their storage has to be enlarged on the way. Afterwards
// position, parent, text and lookup by name must all still agree.
TEST(Vertex, AttributesAppendedOneByOneGrowTheirBlockInOrder)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.start("a");
    const char* names[] = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"};
    // Only n7 gets a code of its own. The search by code below can therefore have just one answer,
    // index 7.
    for (const char* n : names)
        m.att(n, n, "", n[1] == '7' ? XSLA_SELECT : 49);
    m.end().finish();
    Element* a = toE(childAt(t, {0}));
    ASSERT_EQ(a->atts.count(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(a->atts.item(i)->index, static_cast<std::uint32_t>(i));
        EXPECT_EQ(a->atts.item(i)->parent, a);
        EXPECT_STREQ(a->atts.att(i)->text(), names[i]);
        EXPECT_EQ(a->atts.findIndex(a->atts.att(i)->name), i);
    }
    EXPECT_EQ(a->atts.find(XSLA_SELECT), a->atts.att(7));
    EXPECT_EQ(a->atts.find(XSLA_MATCH), nullptr);
}

TEST(Vertex, OnlyStylesheetAttributesHoldExpressions)
{
    // A document's attribute has no room for an expression: one handed to
    // it is deleted at once. The builder makes a stylesheet's attributes
    // able to hold theirs.
    int deletions = 0;
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.start("a").end();
    Attribute* plain = new (t.getArena()) Attribute(t, QName(), "v", 1, 49);
    EXPECT_FALSE(plain->canHoldExpression());
    // Ownership of the pattern passes with the call, even when the attribute cannot keep it, so
    // the test must not delete it.
    plain->setExpression(new NamePattern("a", &deletions));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(plain->expression(), nullptr);
    // This attribute belongs to no element, so it is destroyed by hand here.
    destroyVertex(plain);

    Tree sheet(Str("s.xsl"), 1);
    TreeBuilder builder(s);
    MemoryDataLine line("s.xsl", "<x a='1'/>", 1 << 30);
    ASSERT_EQ(builder.parseDataLine(s, &sheet, &line, nullptr), 0);
    // The attribute holds a plain literal and still has the room: the builder provides it for the
    // whole stylesheet, not just for values with braces.
    EXPECT_TRUE(toE(childAt(sheet, {0}))->atts.att(0)->canHoldExpression());
}

TEST(Vertex, DestructionReleasesWhatVerticesHoldOutsideTheArena)
{
    // Declared outside the inner block because the patterns write to it while the tree is torn
    // down at the end of that block.
    int deletions = 0;
    {
        RecordingSituation s;
        Tree t(Str("a.xml"), 0);
        TreeMaker m(t, s);
        m.start("a").att("x", "1").start("b").att("y", "2").end().end();
        toA(toE(childAt(t, {0}))->atts.item(0))->setExpression(new NamePattern("a", &deletions));
        toA(toE(childAt(t, {0, 0}))->atts.item(0))->setExpression(new NamePattern("b", &deletions));
        XSLElement* x = new (t.getArena()) XSLElement(t, QName(), XSL_TEXT);
        // The element takes over this string, which lives on the heap and not in the arena. The
        // counter sees only the two patterns.
        x->cachedString = new Str("kept");
        t.appendVertex(s, x);
        t.processStylesheetElement(s, x, nullptr);
    }
    EXPECT_EQ(deletions, 2);
}

// Vertices that hold nothing outside the arena go back with it in one
// release; an expression alone still makes the teardown delete it.
TEST(Vertex, DestructionReleasesAnExpressionInATreeWithoutXsltElements)
{
    int deletions = 0;
    {
        RecordingSituation s;
        Tree t(Str("a.xml"), 0);
        TreeMaker m(t, s);
        m.start("a").att("x", "1").start("b").att("y", "2").end().end();
        // Only the attribute of the nested element gets an expression, so the teardown has to go
        // below the first level to find it.
        toA(toE(childAt(t, {0, 0}))->atts.item(0))->setExpression(new NamePattern("b", &deletions));
    }
    EXPECT_EQ(deletions, 1);
}

TEST(Vertex, AttributeValueWithExpressionEvaluates)
{
    RecordingSituation s;
    Tree t(Str("a.xml"), 0);
    TreeMaker m(t, s);
    m.start("a").att("x", "{1}").end();
    Attribute* a = toA(toE(childAt(t, {0}))->atts.item(0));
    // Once an expression is set, value() evaluates it and ignores the stored text "{1}". The
    // attribute now owns the pattern.
    a->setExpression(new NamePattern("a"));
    Context c;
    DStr out;
    ASSERT_EQ(a->value(s, out, c), 0);
    EXPECT_EQ(text(out), "evaluated");
    EXPECT_EQ(toE(childAt(t, {0}))->getAttExpr(49), a->expression());
}

TEST(Vertex, EmptyTextHasLengthZero)
{
    Tree t(Str("a.xml"), 0);
    // The length decides and not the terminating zero: with length 0 none of the given characters
    // are read into the text.
    Text* x = new (t.getArena()) Text(t, "not taken", 0);
    EXPECT_EQ(x->textLength(), 0);
    EXPECT_EQ(text(x->textStr()), "");
}
