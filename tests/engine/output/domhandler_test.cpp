// The external DOM provider over a fake host DOM: handle encoding, the
// table check, user-data forms, name releases, and copying to an outputter
// (namespace nodes first, hidden XML namespace, deep documents).
#include "engine/output/domhandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/tree/tree.h"
#include "tests/engine/output/fake_dom.h"
#include "tests/engine/output/output_fixture.h"
#include "tests/engine/tree/tree_fixture.h"

namespace {

using namespace fakedom;

// Drives the external DOM provider with a callback table over a fake host DOM and checks the
// handles, release counters and output that result. ProviderRun ties one fake DOM, its table and
// the provider together, and CopyTarget supplies an outputter that writes into memory. A typical
// test builds nodes, turns them into handles with the provider's mask bit, copies them and
// compares the text from done. The fake DOM is also reached through the shared pointer current, so
// it has to be set before callbacks run and only one run can be active at a time.
struct ProviderRun {
    FakeDOM dom;
    // The provider is given this member's address. One test clears entries after the provider
    // exists, and its zero counters depend on those later edits being seen.
    DOMHandler table = plainTable();
    std::unique_ptr<DOMProviderExternal> provider;
    ProviderRun()
    {
        current = &dom;
        provider.reset(makeDOMHandlerProvider(&table, &dom));
    }
    // This body runs before the members are destroyed, so current is already null when the
    // provider goes.
    ~ProviderRun() { current = nullptr; }
    // Uses the mask bit in force at the time of the call, so a handle made before setMaskBit would
    // be encoded under the old bit.
    NodeHandle handle(const FakeNode* n) const { return encodeExternalNode(value(n), provider->getMaskBit()); }
};

// Copies through an outputter over a memory line.
struct CopyTarget {
    OutputSituation situation;
    MemoryDataLine line{"~OUTPUT"};
    OutputDefinition definition;
    // Declared last because it is given pointers to line and definition: members are destroyed in
    // reverse order, so both outlive it.
    OutputterObj out;
    CopyTarget()
    {
        out.initialise(situation, &line, &definition);
        out.beginOutput(situation);
    }
    std::string done()
    {
        // Output has to be ended before the text is read. EXPECT is needed here, since a fatal
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(out.endOutput(situation), 0);
        return line.written;
    }
};

TEST(ExternalHandles, EncodeAndDecodeThroughTheMaskBit)
{
    struct Case {
        std::uintptr_t node;
        // A bit position, not a mask: 4 stands for the value 0x10.
        std::uint32_t maskBit;
        NodeHandle encoded;
        std::uintptr_t decoded;
    };
    // Bit 0 marks the handle, and its former value moves to the mask bit: 0x1001 with bit 4
    // becomes 0x1011, and decoding moves it back to give 0x1001. Zero stays zero, so "no node"
    // survives. The long value shows that the bits above 31 must pass through unchanged.
    const Case cases[] = {
        {0x1000, 0, 0x1001, 0x1000},
        {0x1001, 4, 0x1011, 0x1001},
        {0x1011, 4, 0x1011, 0x1001},  // the client's own bit 4 is lost
        {0, 4, 0, 0},
        {0x7FFFFFFF00000000u, 30, 0x7FFFFFFF00000001u, 0x7FFFFFFF00000000u},
        {0x40000001, 30, 0x40000001, 0x00000001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeExternalNode(c.node, c.maskBit), c.encoded) << std::hex << c.node;
        EXPECT_EQ(decodeExternalNode(c.encoded, c.maskBit), c.decoded) << std::hex << c.node;
    }
}

TEST(ExternalTable, EntriesZeroToSeventeenAreRequired)
{
    DOMHandler full = plainTable();
    EXPECT_TRUE(isUsableDOMHandler(full));
    DOMHandler optionalMissing = full;
    // These five entries may all be null at once and the table still counts as usable.
    optionalMissing.retrieveDocument = nullptr;
    optionalMissing.getNodeWithID = nullptr;
    optionalMissing.freeNSNode = nullptr;
    optionalMissing.freeValue = nullptr;
    optionalMissing.freeName = nullptr;
    EXPECT_TRUE(isUsableDOMHandler(optionalMissing));
    DOMHandler siblingMissing = full;
    siblingMissing.getNextSibling = nullptr;
    EXPECT_FALSE(isUsableDOMHandler(siblingMissing));
    // A refused table yields a null provider, so a caller has to test the result before using it.
    EXPECT_EQ(makeDOMHandlerProvider(&siblingMissing, nullptr), nullptr);
    // Either form of an entry meets the requirement, so the user-data form alone makes the table
    // usable again. A lambda without captures converts to the plain function pointer the entry
    // holds.
    siblingMissing.getNextSiblingData = [](std::uintptr_t, void*) -> std::uintptr_t { return 0; };
    EXPECT_TRUE(isUsableDOMHandler(siblingMissing));
    DOMHandler compareMissing = full;
    compareMissing.compareNodes = nullptr;
    EXPECT_FALSE(isUsableDOMHandler(compareMissing));
    EXPECT_EQ(makeDOMHandlerProvider(nullptr, nullptr), nullptr);
}

TEST(ExternalTable, MissingOptionalEntriesAnswerNoneAndSkipReleases)
{
    ProviderRun run;
    run.table.retrieveDocument = nullptr;
    run.table.getNodeWithID = nullptr;
    run.table.freeValue = nullptr;
    run.table.freeNSNode = nullptr;
    run.table.freeName = nullptr;
    // Without bit 0 names are not released at all, and the zero for freedNames would say nothing
    // about the missing entry.
    run.provider->setOptions(1);
    FakeNode* doc = sampleDocument(run.dom);
    EXPECT_EQ(run.provider->retrieveDocument("a.xml", "b.xml"), 0u);
    EXPECT_EQ(run.provider->getNodeWithID(run.handle(doc), "x"), 0u);
    CopyTarget target;
    // With the full table, copying this document releases seven values and two namespace nodes, so
    // the null entries really are reached here.
    EXPECT_EQ(run.provider->copyNode(target.situation, run.handle(doc), target.out, 0), 0);
    target.done();
    EXPECT_EQ(run.dom.freedValues + run.dom.freedNames + run.dom.freedNamespaces, 0);
}

TEST(ExternalTable, UserDataFormsReceiveTheRegisteredData)
{
    FakeDOM dom;
    current = &dom;
    DOMHandler table = plainTable();
    // With the plain form gone, an answer can only come through the user-data form.
    table.getNodeType = nullptr;
    table.getNodeTypeData = [](std::uintptr_t n, void* data) {
        static_cast<FakeDOM*>(data)->userDataSeen.push_back(n);
        return node(n)->type;
    };
    table.freeName = nullptr;
    table.freeNameData = [](std::uintptr_t, char*, void* data) { ++static_cast<FakeDOM*>(data)->freedNames; };
    std::unique_ptr<DOMProviderExternal> provider(makeDOMHandlerProvider(&table, &dom));
    ASSERT_NE(provider, nullptr);
    FakeNode* e = dom.make(DOM_ELEMENT, "x:e", "urn:x");
    // Encoded by hand with mask bit 0, as there is no ProviderRun here to ask for the provider's
    // bit.
    NodeHandle h = encodeExternalNode(value(e), 0);
    EXPECT_EQ(provider->getNodeType(h), DOM_ELEMENT);
    ASSERT_EQ(dom.userDataSeen.size(), 1u);
    // The callback has to receive the decoded node, not the handle with its bit 0 set.
    EXPECT_EQ(dom.userDataSeen[0], value(e));
    provider->setOptions(1);
    // The string handed back is the one getNodeName returned for the same node; option bit 0 must
    // be on for the release to reach the callback.
    provider->freeName(h, provider->getNodeName(h));
    EXPECT_EQ(dom.freedNames, 1);
    // The fake DOM ends with this scope, so current must not go on pointing at it.
    current = nullptr;
}

TEST(ExternalNavigation, AnswersEncodedHandles)
{
    ProviderRun run;
    // Comes before the first handle, because every comparison below relies on both sides being
    // encoded with the same bit.
    run.provider->setMaskBit(3);
    FakeNode* doc = sampleDocument(run.dom);
    FakeNode* r = doc->children[0];
    NodeHandle hr = run.handle(r);
    EXPECT_EQ(hr & 1, 1u);
    EXPECT_EQ(run.provider->getParent(hr), run.handle(doc));
    EXPECT_EQ(run.provider->getChildNo(hr, 3), run.handle(r->children[3]));
    // The children are numbered from 0 to 3, and an index past the end answers 0 instead of a
    // handle.
    EXPECT_EQ(run.provider->getChildNo(hr, 4), 0u);
    EXPECT_EQ(run.provider->getAttributeCount(hr), 2);
    // The value arrives raw; "<" turns into "&lt;" only when the outputter writes it.
    EXPECT_STREQ(run.provider->getNodeValue(run.provider->getAttributeNo(hr, 1)), "2<");
    // Null although this element is written as p:r with a declaration for urn:p, so callers must
    // be ready for no answer.
    EXPECT_EQ(run.provider->getNodeNameURINoCopy(hr), nullptr);
    EXPECT_EQ(run.provider->getOwnerDocument(hr), run.handle(doc));
}

TEST(ExternalNames, ReleasedOnlyWithOptionBit0)
{
    ProviderRun run;
    FakeNode* e = run.dom.make(DOM_ELEMENT, "e", "urn:e");
    EQName name;
    getNodeEQName(*run.provider, run.handle(e), name);
    EXPECT_EQ(run.dom.freedNames, 0);
    EXPECT_TRUE(name.prefix == "");
    EXPECT_TRUE(name.local == "e");
    EXPECT_TRUE(name.uri == "urn:e");
    run.provider->setOptions(1);
    getNodeEQName(*run.provider, run.handle(e), name);
    // The first call released nothing, so both releases belong to the second one, made with bit 0
    // set.
    EXPECT_EQ(run.dom.freedNames, 2);
}

TEST(ExternalCopy, DocumentCopiesNamespacesFirstAndTheXmlNamespaceHidden)
{
    ProviderRun run;
    FakeNode* doc = sampleDocument(run.dom);
    CopyTarget target;
    EXPECT_EQ(run.provider->copyNode(target.situation, run.handle(doc), target.out, 0), 0);
    EXPECT_EQ(target.done(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                             "<p:r xmlns:p=\"urn:p\" a=\"1\" p:b=\"2&lt;\">t&amp;<!--c--><?pi d?><e/></p:r>");
    // Both namespace nodes are given back, including the XML one that never appears in the output.
    EXPECT_EQ(run.dom.freedNamespaces, 2);
    // Attribute values 2, text 1, comment 1, PI 1, namespace URIs 2.
    EXPECT_EQ(run.dom.freedValues, 7);
    // Option bit 0 was not set in this run.
    EXPECT_EQ(run.dom.freedNames, 0);
}

TEST(ExternalCopy, BeginAndFinishWriteOnlyTheElementItself)
{
    ProviderRun run;
    FakeNode* doc = sampleDocument(run.dom);
    CopyTarget target;
    NodeHandle r = run.handle(doc->children[0]);
    // The namespace declaration belongs to the begin step, but attributes and children do not. As
    // nothing is written between the two calls, the element closes as an empty tag.
    EXPECT_EQ(run.provider->beginCopy(target.situation, r, target.out, 0), 0);
    EXPECT_EQ(run.provider->finishCopy(target.situation, r, target.out, 0), 0);
    EXPECT_EQ(target.done(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:r xmlns:p=\"urn:p\"/>");
}

TEST(ExternalCopy, FailingOutputterEndsTheCopy)
{
    ProviderRun run;
    FakeNode* doc = sampleDocument(run.dom);
    CopyTarget target;
    // Left open on purpose, so that the first element of the copy is what fails.
    target.out.startComment(target.situation);
    // An element inside a comment is error 59.
    EXPECT_EQ(run.provider->copyNode(target.situation, run.handle(doc->children[0]), target.out, 0), 1);
    // Pins the reason, since a return of 1 alone could come from another failure.
    EXPECT_TRUE(target.situation.hasMessage(MT_ERROR, 59));
}

TEST(ExternalCopyHostile, DeepDocumentNeedsNoNativeRecursion)
{
    ProviderRun run;
    FakeNode* doc = run.dom.make(DOM_DOCUMENT);
    FakeNode* parent = doc;
    const int depth = 100000;
    // Each new element becomes the parent of the next, giving one chain; a copy that called itself
    // per level would need 100000 stack frames.
    for (int i = 0; i < depth; ++i)
        parent = run.dom.child(parent, run.dom.make(DOM_ELEMENT, "d"));
    run.dom.child(parent, run.dom.make(DOM_TEXT, "", "", "x"));
    SAXRecorder recorder;
    SAXHandler table = SAXRecorder::table();
    OutputSituation situation;
    OutputDefinition definition;
    OutputterObj out;
    // No data line is given, because the events go to the SAX recorder set before the output
    // begins.
    out.initialise(situation, nullptr, &definition);
    out.setSAXHandler(&table, &recorder, SAX_HOST_BRIDGE);
    out.beginOutput(situation);
    EXPECT_EQ(run.provider->copyNode(situation, run.handle(doc), out, 0), 0);
    out.endOutput(situation);
    // One line each for the start and end of the document, one per element start and end, and one
    // for the text: 200003 in all. Index 0 is the document, so the text sits at depth + 1 and the
    // last element end at 2 * depth + 1. ASSERT stops the test before a short list is indexed.
    ASSERT_EQ(recorder.lines.size(), static_cast<std::size_t>(2 * depth + 3));
    EXPECT_EQ(recorder.lines[depth + 1], "chars x");
    EXPECT_EQ(recorder.lines[2 * depth + 1], "end d");
}

}  // namespace

namespace {

// The same document as an own tree and as a fake host DOM (namespace nodes
// innermost first, as own trees list them) serialises to the same bytes.
TEST(ExternalCopy, HostDOMAndOwnTreeSerialiseAlike)
{
    RecordingSituation s;
    Tree tree(Str("same.xml"), 0);
    TreeMaker m(tree, s);
    m.ns("p", "urn:p").start("p:r", "urn:p").att("a", "1 > 0").att("p:b", "\"2\"", "urn:p");
    m.text("t&").comment("c--").pi("pi", "d");
    m.ns("", "urn:d").start("e", "urn:d").start("f", "urn:d").text("x").end().end();
    m.start("g").end().end().finish();

    ProviderRun run;
    FakeDOM& dom = run.dom;
    const char* xmlNs = "http://www.w3.org/XML/1998/namespace";
    FakeNode* doc = dom.make(DOM_DOCUMENT);
    FakeNode* r = dom.child(doc, dom.make(DOM_ELEMENT, "p:r", "urn:p"));
    dom.ns(r, "p", "urn:p");
    dom.ns(r, "xml", xmlNs);
    dom.attribute(r, "a", "1 > 0");
    dom.attribute(r, "p:b", "\"2\"", "urn:p");
    dom.child(r, dom.make(DOM_TEXT, "", "", "t&"));
    dom.child(r, dom.make(DOM_COMMENT, "", "", "c--"));
    dom.child(r, dom.make(DOM_PI, "pi", "", "d"));
    FakeNode* e = dom.child(r, dom.make(DOM_ELEMENT, "e", "urn:d"));
    FakeNode* f = dom.child(e, dom.make(DOM_ELEMENT, "f", "urn:d"));
    // The host lists every namespace in scope on each element, so f repeats what e has already
    // declared. The copy must drop such repeats: the expected text has xmlns="urn:d" on e alone.
    for (FakeNode* n : {e, f}) {
        dom.ns(n, "", "urn:d");
        dom.ns(n, "p", "urn:p");
        dom.ns(n, "xml", xmlNs);
    }
    dom.child(f, dom.make(DOM_TEXT, "", "", "x"));
    FakeNode* g = dom.child(r, dom.make(DOM_ELEMENT, "g"));
    dom.ns(g, "p", "urn:p");
    dom.ns(g, "xml", xmlNs);

    CopyTarget own, host;
    EXPECT_EQ(tree.getRoot().copy(own.situation, own.out), 0);
    EXPECT_EQ(run.provider->copyNode(host.situation, run.handle(doc), host.out, 0), 0);
    // A ">" stays as it is in an attribute, while quotes are escaped. Each hyphen of "c--" is
    // followed by a space, as a comment may neither contain "--" nor end in a hyphen.
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:r xmlns:p=\"urn:p\" a=\"1 > 0\" "
                           "p:b=\"&quot;2&quot;\">t&amp;<!--c- - --><?pi d?><e xmlns=\"urn:d\"><f>x</f></e><g/></p:r>";
    // Both are compared with the literal and not with each other, so an error common to both paths
    // still fails.
    EXPECT_EQ(own.done(), expected);
    EXPECT_EQ(host.done(), expected);
}

}  // namespace

namespace {

// The situation's own provider: a callback table is installed, refused or
// removed, and host handles then reach the host DOM through it.
TEST(SituationDOM, HandlerTableInstalledRefusedAndRemoved)
{
    FakeDOM dom;
    current = &dom;
    FakeNode* doc = sampleDocument(dom);
    DOMHandler table = plainTable();
    OutputSituation situation;
    DOMProviderUniversal* universal = situation.getDOMProvider();
    ASSERT_NE(universal, nullptr);
    EXPECT_EQ(situation.getDOMProvider(), universal);

    ASSERT_EQ(situation.setDOMHandler(&table, &dom), 0);
    DOMProviderExternal* installed = universal->getExternalProvider();
    ASSERT_NE(installed, nullptr);
    // Built with the situation's current mask bit and used before that bit changes below;
    // afterwards it would be decoded wrongly.
    NodeHandle h = encodeExternalNode(value(doc->children[0]), situation.getTQPMaskBit());
    DOMProvider& provider = domProviderOf(situation);
    EXPECT_EQ(provider.getNodeType(h), DOM_ELEMENT);
    EXPECT_EQ(provider.getChildCount(h), 4);

    DOMHandler broken = table;
    broken.getParent = nullptr;
    EXPECT_EQ(situation.setDOMHandler(&broken, &dom), 1);
    // A refused table leaves the earlier provider in place, the very same object.
    EXPECT_EQ(universal->getExternalProvider(), installed);

    // Bit 31 is refused, while 4 is accepted and passed on to the provider already installed.
    EXPECT_EQ(situation.setTQPMaskBit(31), 1);
    EXPECT_EQ(situation.setTQPMaskBit(4), 0);
    EXPECT_EQ(installed->getMaskBit(), 4u);
    situation.setTQPOptions(1);
    EXPECT_EQ(installed->getOptions(), 1u);

    // A null table means removal and counts as success; installed is not used after this point.
    EXPECT_EQ(situation.setDOMHandler(nullptr, nullptr), 0);
    EXPECT_EQ(universal->getExternalProvider(), nullptr);
    // The situation keeps the mask bit itself, so the setting outlasts the provider that was
    // removed.
    EXPECT_EQ(situation.getTQPMaskBit(), 4);
    current = nullptr;
}

}  // namespace
