// The stand-in DOM component reached the way the library reaches it: its
// registered procedures over containers, and its navigation record.
#include "host/dom.h"

#include "kyr/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kyr::host::StandInBroker;
using kyr::host::StandInDOM;

// Texts for the methods that take strings: containers whose instance is a
// std::string, read through a c_str procedure registered for the test.
struct TestStrings {
    StandInBroker& broker;
    // The atoms come from broker, which must stay declared above them because members are
    // initialised in declaration order. The destructor deletes both.
    MOKStringAtom cls = broker.newAtom(KYR_STRING_CLASS);
    MOKStringAtom iface = broker.newAtom(KYR_STRING_INTERFACE);
    std::vector<MOKContainer> made;

    // Goes through the current broker, since a registered procedure has no TestStrings to hand.
    // The pointer written to out belongs to the std::string in the container and lives no longer
    // than it. On a getInstance error out stays unwritten.
    static MOKError cStr(const char** out, MOKContainer c)
    {
        void* instance = nullptr;
        if (MOKError e = StandInBroker::current()->getInstance(&instance, c))
            return e;
        *out = static_cast<std::string*>(instance)->c_str();
        return nullptr;
    }
    static void destroy(void* instance) { delete static_cast<std::string*>(instance); }

    explicit TestStrings(StandInBroker& b) : broker(b)
    {
        broker.registerProc(KYR_STRING_INTERFACE, "c_str", "KYRString_c_strMeth", reinterpret_cast<MOKProc>(cStr));
    }
    ~TestStrings()
    {
        // Containers go first, while the atoms they were made with and the interface registration
        // still exist.
        for (MOKContainer c : made)
            broker.releaseContainer(c);
        broker.deleteAtom(cls);
        broker.deleteAtom(iface);
        broker.unregisterInterface(KYR_STRING_INTERFACE);
    }
    // Makes a container that owns a fresh copy of the text. The answer is borrowed from made and
    // holds until this object ends, which is why tests can write text("urn:a") straight into an
    // argument list and release nothing.
    MOKContainer operator()(const std::string& text)
    {
        MOKContainer c = nullptr;
        EXPECT_EQ(broker.newFullContainer(&c, new std::string(text), cls, destroy, iface), nullptr);
        made.push_back(c);
        return c;
    }
};

// Resolves a method by container, method name and procedure name. P isn't checked against the
// procedure, so the caller must name the right pointer type. The atoms serve the lookup alone.
template <typename P>
P method(StandInBroker& broker, MOKContainer c, const char* name, const char* proc)
{
    MOKStringAtom m = broker.newAtom(name);
    MOKStringAtom p = broker.newAtom(proc);
    MOKProc out = nullptr;
    // A method the container lacks comes back as a null procedure without an error. Tests of
    // missing methods rely on this when they compare the result with nullptr.
    EXPECT_EQ(broker.getMethod(&out, c, m, p, 0), nullptr);
    broker.deleteAtom(m);
    broker.deleteAtom(p);
    return reinterpret_cast<P>(out);
}

template <typename P>
P factory(const char* iface, const char* name, const char* proc)
{
    return reinterpret_cast<P>(StandInBroker::lookup(iface, name, proc));
}

class StandInDOMTest : public ::testing::Test {
protected:
    // Runs after a test body while dom and broker still exist. A document or container left
    // unreleased shows up here, so a test has to release its own before it returns.
    void TearDown() override
    {
        EXPECT_TRUE(dom.leaks().clean()) << dom.leaks().describe();
    }
    // broker must stay above dom: dom is constructed from it and, members being destroyed in
    // reverse order, ends before it.
    StandInBroker broker;
    StandInDOM dom{broker};
};

TEST_F(StandInDOMTest, BuildsADocumentThroughItsMethodsAndCountsItsReferences)
{
    // Asked only after the inner block has closed, because the string containers in text are
    // released when that block ends.
    auto leaks = [&] {
        return broker.leaks();
    };
    {
        TestStrings text(broker);
        auto create = factory<KYRDOMCreateDocumentFunc>("ZKYRNewDocumentDOMInterface", "CreateDocument",
                                                        "KYRNewDocumentDOM_CreateDocumentFunc");
        ASSERT_NE(create, nullptr);
        MOKContainer doc = nullptr;
        ASSERT_EQ(create(&doc, 1, nullptr), nullptr);
        const KYRDOMNode docNode = dom.nodeOf(doc);
        EXPECT_EQ(dom.typeOf(docNode), 9u);
        EXPECT_EQ(dom.documentRefs(docNode), 1);

        auto createElementNS = method<KYRDOMDocumentCreateNSMeth>(broker, doc, "createElementNS",
                                                                   "KYRDocumentDOM_createElementNSMeth");
        auto createAttributeNS = method<KYRDOMDocumentCreateNSMeth>(broker, doc, "createAttributeNS",
                                                                     "KYRDocumentDOM_createAttributeNSMeth");
        auto createText = method<KYRDOMDocumentCreateTextMeth>(broker, doc, "createTextNode",
                                                              "KYRDocumentDOM_createTextNodeMeth");
        auto createComment = method<KYRDOMDocumentCreateTextMeth>(broker, doc, "createComment",
                                                                 "KYRDocumentDOM_createCommentSectionMeth");
        // Node methods answer over a document container too.
        auto append = method<KYRDOMNodeAppendChildMeth>(broker, doc, "appendChild", "KYRNodeDOM_appendChildMeth");
        ASSERT_TRUE(createElementNS && createAttributeNS && createText && createComment && append);

        MOKContainer root = nullptr, attr = nullptr, child = nullptr, tx = nullptr, cm = nullptr;
        ASSERT_EQ(createElementNS(&root, doc, text("urn:a"), text("a:root")), nullptr);
        ASSERT_EQ(append(nullptr, doc, root), nullptr);
        auto setAttrNS = method<KYRDOMElementSetAttributeNSMeth>(broker, root, "setAttributeNS",
                                                                 "KYRElementDOM_setAttributeNSMeth");
        auto setAttr = method<KYRDOMElementSetAttributeMeth>(broker, root, "setAttribute", "KYRElementDOM_setAttributeMeth");
        auto setNode = method<KYRDOMElementSetAttributeNodeMeth>(broker, root, "setAttributeNode",
                                                                 "KYRElementDOM_setAttributeNodeMeth");
        ASSERT_TRUE(setAttrNS && setAttr && setNode);
        ASSERT_EQ(setAttrNS(root, text("http://www.w3.org/2000/xmlns/"), text("xmlns:a"), text("urn:a")), nullptr);
        ASSERT_EQ(setAttr(root, text("xmlns"), text("urn:d")), nullptr);
        ASSERT_EQ(createAttributeNS(&attr, doc, text(""), text("x")), nullptr);
        auto setValue = method<KYRDOMAttrSetValueMeth>(broker, attr, "setValue", "KYRAttrDOM_setValueMeth");
        ASSERT_NE(setValue, nullptr);
        ASSERT_EQ(setValue(attr, text("1<\"")), nullptr);
        // Starts as a non-null dummy, so that the null check proves setNode wrote an answer when
        // no attribute was replaced.
        MOKContainer replaced = reinterpret_cast<MOKContainer>(1);
        ASSERT_EQ(setNode(&replaced, root, attr), nullptr);
        EXPECT_EQ(replaced, nullptr);
        ASSERT_EQ(createElementNS(&child, doc, text(""), text("b")), nullptr);
        ASSERT_EQ(append(nullptr, root, child), nullptr);
        ASSERT_EQ(createText(&tx, doc, text("t&")), nullptr);
        ASSERT_EQ(append(nullptr, child, tx), nullptr);
        ASSERT_EQ(createComment(&cm, doc, text("c")), nullptr);
        ASSERT_EQ(append(nullptr, doc, cm), nullptr);
        EXPECT_EQ(dom.serialize(docNode),
                  "<a:root xmlns:a=\"urn:a\" xmlns=\"urn:d\" x=\"1&lt;&quot;\"><b>t&amp;</b></a:root><!--c-->");

        // A second attribute of the same name replaces the first, which comes back.
        MOKContainer attr2 = nullptr;
        ASSERT_EQ(createAttributeNS(&attr2, doc, text(""), text("x")), nullptr);
        // replaced becomes a reference of its own, separate from attr though both stand for one
        // node. Nodes are therefore compared instead of containers, and both containers are
        // released later.
        ASSERT_EQ(setNode(&replaced, root, attr2), nullptr);
        EXPECT_EQ(dom.nodeOf(replaced), dom.nodeOf(attr));

        // Appending a node of another document, or to a text node, is refused as a "KYRDOM" error.
        MOKContainer other = dom.newDocument();
        // child belongs to doc, so a different document must refuse it. The caller owns the
        // returned error and releases it.
        MOKError e = append(nullptr, other, child);
        ASSERT_NE(e, nullptr);
        broker.releaseError(e);
        e = append(nullptr, tx, cm);
        ASSERT_NE(e, nullptr);
        broker.releaseError(e);

        // Owner document and parent answer new references.
        auto owner = method<KYRDOMNodeGetOwnerDocumentMeth>(broker, child, "getOwnerDocument",
                                                            "KYRNodeDOM_getOwnerDocumentMeth");
        auto parent = method<KYRDOMNodeGetParentNodeMeth>(broker, child, "getParentNode", "KYRNodeDOM_getParentNodeMeth");
        auto equals = method<KYRDOMNodeOperatorEqualsMeth>(broker, child, "operatorEquals", "KYRNodeDOM_operatorEqualsMeth");
        char found = 0;
        MOKContainer ownerDoc = nullptr, up = nullptr;
        // The flag tells whether there is an owner: 'T' for a node inside a document, 0 for the
        // document itself.
        ASSERT_EQ(owner(&found, child, &ownerDoc), nullptr);
        EXPECT_EQ(found, 'T');
        ASSERT_EQ(parent(&up, child), nullptr);
        char same = 0;
        ASSERT_EQ(equals(&same, up, root), nullptr);
        EXPECT_EQ(same, 'T');
        ASSERT_EQ(equals(&same, ownerDoc, doc), nullptr);
        EXPECT_EQ(same, 'T');
        // ownerDoc has to keep the container from the first call when the answer is that there is
        // no owner. The loop below releases it once, and the count of 1 after that depends on it.
        ASSERT_EQ(owner(&found, doc, &ownerDoc), nullptr);
        EXPECT_EQ(found, 0);

        // Nine containers, among them attr and replaced for one node. Once they are gone, doc is
        // the one reference left to its document.
        for (MOKContainer c : {root, attr, child, tx, cm, attr2, replaced, ownerDoc, up})
            broker.releaseContainer(c);
        EXPECT_EQ(dom.documentRefs(docNode), 1);
        broker.releaseContainer(other);
        broker.releaseContainer(doc);
        EXPECT_EQ(dom.leaks().documents, 0u);
    }
    EXPECT_EQ(leaks().containers, 0u) << leaks().describe();
}

// A document of every node kind, built directly, with its navigation record.
struct Sample {
    // The members below build the tree as they are initialised, so their order is the document
    // order. The children of root end up as text 0, cdata 1, comment 2, pi 3 and last 4.
    // Reordering the members would change the indexes the tests use.
    StandInDOM& dom;
    // There is no destructor to release this container; a test that makes a Sample does so at its
    // end.
    MOKContainer doc = dom.newDocument();
    KYRDOMNode d = dom.nodeOf(doc);
    KYRDOMNode root = dom.appendElement(d, "urn:a", "p:root");
    KYRDOMNode text = dom.appendText(root, "x");
    KYRDOMNode cdata = dom.appendCDATA(root, "<y>");
    KYRDOMNode comment = dom.appendComment(root, "c");
    KYRDOMNode pi = dom.appendPI(root, "t", "data");
    KYRDOMNode last = dom.appendElement(root, "", "last");
    explicit Sample(StandInDOM& dm) : dom(dm)
    {
        dom.setAttribute(root, "http://www.w3.org/2000/xmlns/", "xmlns:p", "urn:a");
        dom.setAttribute(root, "", "one", "1");
        dom.setAttribute(root, "urn:a", "p:two", "2");
        dom.setID(last, "L");
    }
};

TEST_F(StandInDOMTest, NavigationRecordAnswersEveryAxis)
{
    Sample s(dom);
    // The record is a table of untyped procedures. proc fetches one by index and the helpers below
    // cast it, so an index must go to the helper whose type fits it.
    const KYRDOMProviderRegistry* reg = dom.registry();
    EXPECT_EQ(reg->version, 125u);
    EXPECT_EQ(reg->size, 200u);
    void* in = reg->instance;
    auto proc = [&](int i) { return reg->procs[i]; };
    auto type = [&](KYRDOMNode n) {
        // Starts with a value that no check expects, so an answer that isn't written makes the
        // check fail. The other helpers do the same with 99, 7, 9 and "unset".
        uint32_t t = 99;
        EXPECT_EQ(reinterpret_cast<KYRDOMRegTypeProc>(proc(KYRDOM_getNodeType))(in, n, &t), nullptr);
        return t;
    };
    auto nodeOp = [&](int i, KYRDOMNode n) {
        KYRDOMNode out = 7;
        EXPECT_EQ(reinterpret_cast<KYRDOMRegNodeProc>(proc(i))(in, n, &out), nullptr);
        return out;
    };
    auto count = [&](int i, KYRDOMNode n) {
        uint32_t out = 99;
        EXPECT_EQ(reinterpret_cast<KYRDOMRegCountProc>(proc(i))(in, n, &out), nullptr);
        return out;
    };
    auto nth = [&](int i, KYRDOMNode n, uint32_t k) {
        KYRDOMNode out = 7;
        EXPECT_EQ(reinterpret_cast<KYRDOMRegIndexProc>(proc(i))(in, n, k, &out), nullptr);
        return out;
    };
    auto text = [&](int i, KYRDOMNode n) {
        const char* out = "unset";
        EXPECT_EQ(reinterpret_cast<KYRDOMRegTextProc>(proc(i))(in, n, &out), nullptr);
        return out ? std::string(out) : std::string("(null)");
    };
    auto compare = [&](KYRDOMNode a, KYRDOMNode b) {
        int32_t out = 9;
        EXPECT_EQ(reinterpret_cast<KYRDOMRegCompareProc>(proc(KYRDOM_compareNodes))(in, a, b, &out), nullptr);
        return out;
    };

    for (KYRDOMNode n : {s.d, s.root, s.text, s.cdata, s.comment, s.pi})
        EXPECT_EQ(n & 1, 1u);
    // The numbers are the DOM node type constants: 9 document, 1 element, 3 text, 4 CDATA section,
    // 8 comment, 7 processing instruction. The namespace node tested further down is 13.
    EXPECT_EQ(type(s.d), 9u);
    EXPECT_EQ(type(s.root), 1u);
    EXPECT_EQ(type(s.text), 3u);
    EXPECT_EQ(type(s.cdata), 4u);
    EXPECT_EQ(type(s.comment), 8u);
    EXPECT_EQ(type(s.pi), 7u);
    EXPECT_EQ(count(KYRDOM_getChildCount, s.root), 5u);
    // Indexes start at 0, so with five children 4 is the last one. Index 5 answers handle 0, which
    // means no node, and isn't an error.
    EXPECT_EQ(nth(KYRDOM_getChildNo, s.root, 4), s.last);
    EXPECT_EQ(nth(KYRDOM_getChildNo, s.root, 5), 0u);
    EXPECT_EQ(nodeOp(KYRDOM_getNextSibling, s.text), s.cdata);
    EXPECT_EQ(nodeOp(KYRDOM_getPreviousSibling, s.text), 0u);
    EXPECT_EQ(nodeOp(KYRDOM_getParent, s.pi), s.root);
    EXPECT_EQ(nodeOp(KYRDOM_getParent, s.d), 0u);
    EXPECT_EQ(nodeOp(KYRDOM_getOwnerDocument, s.pi), s.d);
    // Namespace declarations are namespace nodes, not attributes.
    EXPECT_EQ(count(KYRDOM_getAttributeCount, s.root), 2u);
    const KYRDOMNode one = nth(KYRDOM_getAttributeNo, s.root, 0);
    const KYRDOMNode two = nth(KYRDOM_getAttributeNo, s.root, 1);
    EXPECT_EQ(text(KYRDOM_getNodeName, two), "p:two");
    EXPECT_EQ(text(KYRDOM_getNodeNameURI, two), "urn:a");
    EXPECT_EQ(text(KYRDOM_getNodeNameLocal, two), "two");
    EXPECT_EQ(text(KYRDOM_getNodeValue, one), "1");
    EXPECT_EQ(text(KYRDOM_getNodeValue, s.root), "(null)");
    EXPECT_EQ(text(KYRDOM_getNodeName, s.pi), "t");
    EXPECT_EQ(text(KYRDOM_getNodeValue, s.pi), "data");
    EXPECT_EQ(nodeOp(KYRDOM_getNextAttrNS, one), two);
    EXPECT_EQ(nodeOp(KYRDOM_getPreviousAttrNS, one), 0u);
    EXPECT_EQ(nodeOp(KYRDOM_getParent, one), s.root);
    // p and xml in scope on root; last inherits both.
    EXPECT_EQ(count(KYRDOM_getNamespaceCount, s.root), 2u);
    EXPECT_EQ(count(KYRDOM_getNamespaceCount, s.last), 2u);
    const KYRDOMNode ns = nth(KYRDOM_getNamespaceNo, s.root, 0);
    EXPECT_EQ(type(ns), 13u);
    EXPECT_EQ(text(KYRDOM_getNodeName, ns), "p");
    EXPECT_EQ(text(KYRDOM_getNodeValue, ns), "urn:a");
    EXPECT_EQ(nodeOp(KYRDOM_getParent, ns), s.root);
    // Document order: element, its namespaces, its attributes, its children.
    EXPECT_EQ(compare(s.root, ns), -1);
    EXPECT_EQ(compare(ns, one), -1);
    EXPECT_EQ(compare(two, s.text), -1);
    EXPECT_EQ(compare(s.last, s.pi), 1);
    EXPECT_EQ(compare(s.pi, s.pi), 0);
    KYRDOMNode byID = 7;
    EXPECT_EQ(reinterpret_cast<KYRDOMRegIDProc>(proc(KYRDOM_getNodeWithID))(in, s.d, "L", &byID), nullptr);
    EXPECT_EQ(byID, s.last);
    // byID still holds s.last from the first lookup, so 0 proves that an unknown ID overwrites it.
    EXPECT_EQ(reinterpret_cast<KYRDOMRegIDProc>(proc(KYRDOM_getNodeWithID))(in, s.d, "M", &byID), nullptr);
    EXPECT_EQ(byID, 0u);
    // Passes a literal, so freeValue mustn't deallocate what it gets. The counters below show that
    // both calls arrived.
    EXPECT_EQ(reinterpret_cast<KYRDOMRegFreeValueProc>(proc(KYRDOM_freeValue))(in, one, "1"), nullptr);
    EXPECT_EQ(reinterpret_cast<KYRDOMRegFreeNSProc>(proc(KYRDOM_freeNSNode))(in, ns), nullptr);
    EXPECT_EQ(dom.calls("registry:freeValue"), 1u);
    EXPECT_EQ(dom.calls("registry:freeNSNode"), 1u);

    // An unknown handle is an error, not a crash.
    KYRDOMNode out = 0;
    MOKError e = reinterpret_cast<KYRDOMRegNodeProc>(proc(KYRDOM_getParent))(in, s.root + 2, &out);
    ASSERT_NE(e, nullptr);
    broker.releaseError(e);
    broker.releaseContainer(s.doc);
}

TEST_F(StandInDOMTest, FactoryMakesTypedContainersOverOneNode)
{
    Sample s(dom);
    auto getNode = factory<KYRDOMGetNodeFunc>("ZKYRNewNodeDOMInterface", "GetNode", "KYRNewNodeDOM_GetNodeFunc");
    auto getType = factory<KYRDOMGetNodeTypeFunc>("ZKYRNewNodeDOMInterface", "GetNodeType", "KYRNewNodeDOM_GetNodeTypeFunc");
    auto newText = factory<KYRDOMNewFunc>("ZKYRNewAllCharDataDOMInterface", "NewText", "KYRNewAllCharDataDOM_NewTextFunc");
    auto newElement = factory<KYRDOMNewFunc>("ZKYRNewElementDOMInterface", "New", "KYRNewElementDOM_NewFunc");
    ASSERT_TRUE(getNode && getType && newText && newElement);
    MOKContainer rootC = dom.containerFor(s.root, true);
    MOKContainer n = nullptr, el = nullptr, tx = nullptr;
    ASSERT_EQ(getNode(&n, rootC), nullptr);
    uint32_t type = 0;
    ASSERT_EQ(getType(&type, n), nullptr);
    EXPECT_EQ(type, 1u);
    // el is made from n, a plain node container, and both stand for s.root. They differ in class,
    // which the method lookups below show: el has setAttribute, n doesn't.
    ASSERT_EQ(newElement(&el, n, 2), nullptr);
    EXPECT_EQ(dom.nodeOf(el), s.root);
    // The element container answers the Node methods and its own class's.
    EXPECT_NE(method<KYRDOMNodeGetNodeTypeMeth>(broker, el, "getNodeType", "KYRNodeDOM_getNodeTypeMeth"), nullptr);
    EXPECT_NE(method<KYRDOMElementSetAttributeMeth>(broker, el, "setAttribute", "KYRElementDOM_setAttributeMeth"), nullptr);
    EXPECT_EQ(method<KYRDOMElementSetAttributeMeth>(broker, n, "setAttribute", "KYRElementDOM_setAttributeMeth"), nullptr);
    MOKContainer textC = dom.containerFor(s.text);
    ASSERT_EQ(newText(&tx, textC, 2), nullptr);
    // s.doc and the five containers rootC, n, el, textC and tx each hold one reference to the
    // document: 1 + 5 = 6.
    EXPECT_EQ(dom.documentRefs(s.d), 6);
    for (MOKContainer c : {rootC, n, el, textC, tx})
        broker.releaseContainer(c);
    broker.releaseContainer(s.doc);
}

TEST_F(StandInDOMTest, FaultsAreInjectedAndReRegistrationWorks)
{
    Sample s(dom);
    MOKContainer rootC = dom.containerFor(s.root);
    auto handle = method<KYRDOMNodeGetNodeHandleMeth>(broker, rootC, "getNodeHandle", "KYRNodeDOM_getNodeHandleMeth");
    auto methods = method<KYRDOMNodeGetNodeMethodsHandleMeth>(broker, rootC, "getNodeMethodsHandle",
                                                              "KYRNodeDOM_getNodeMethodsHandleMeth");
    ASSERT_TRUE(handle && methods);
    KYRDOMNode h = 0;
    ASSERT_EQ(handle(&h, rootC), nullptr);
    EXPECT_EQ(h, s.root);
    dom.setNodeHandleAnswer(4);
    ASSERT_EQ(handle(&h, rootC), nullptr);
    EXPECT_EQ(h, 4u);

    KYRDOMProviderRegistry* reg = nullptr;
    // reg is fetched before the record is altered. The checks through the same pointer show that
    // the changes are made in place, so a client that already holds the record sees them.
    ASSERT_EQ(methods(&reg, rootC), nullptr);
    dom.nullRegistryEntry(KYRDOM_getNodeWithID);
    dom.setRegistryShape(124, 199);
    EXPECT_EQ(reg->procs[KYRDOM_getNodeWithID], nullptr);
    EXPECT_EQ(reg->version, 124u);

    for (const char* component : {"KYRDOM", ""}) {
        // The procedure pointer stays the same but now returns an error instead of a handle. The
        // second pass sets the fault again with another component, without clearing the first.
        dom.failProcedure("KYRNodeDOM_getNodeHandleMeth", component);
        MOKError e = handle(&h, rootC);
        ASSERT_NE(e, nullptr);
        // The component is read through the error interface, with method and procedure names from
        // the same entry of errorProcs. It is an atom, so its text is compared.
        auto componentOf = reinterpret_cast<MOKErrorGetComponentProc>(StandInBroker::lookup(
            MOK_ERROR_INTERFACE, kyr::mok::errorProcs[kyr::mok::kGetComponent].method,
            kyr::mok::errorProcs[kyr::mok::kGetComponent].proc));
        EXPECT_STREQ(broker.atomText(componentOf(e)), component);
        broker.releaseError(e);
    }
    // Undoes what was set above: the handle answer of 4, the null entry, the changed version and
    // the failing procedure.
    dom.clearFaults();
    EXPECT_NE(reg->procs[KYRDOM_getNodeWithID], nullptr);
    EXPECT_EQ(reg->version, 125u);
    ASSERT_EQ(handle(&h, rootC), nullptr);
    EXPECT_EQ(h, s.root);

    const std::uint32_t before = broker.unregisterCount();
    // rootC stays alive through this. Lookups on it answer null while the interfaces are gone and
    // work again after registerInterfaces, so a container doesn't carry its methods with it.
    dom.unregisterInterfaces();
    EXPECT_NE(broker.unregisterCount(), before);
    EXPECT_EQ(method<KYRDOMNodeGetNodeHandleMeth>(broker, rootC, "getNodeHandle", "KYRNodeDOM_getNodeHandleMeth"), nullptr);
    dom.registerInterfaces();
    EXPECT_NE(method<KYRDOMNodeGetNodeHandleMeth>(broker, rootC, "getNodeHandle", "KYRNodeDOM_getNodeHandleMeth"), nullptr);
    broker.releaseContainer(rootC);
    broker.releaseContainer(s.doc);
}

TEST_F(StandInDOMTest, LeakCheckSeesALiveDocument)
{
    // Shows that the check in TearDown can fail: one unreleased document counts as one document
    // and one container. It is released here so that TearDown passes.
    MOKContainer doc = dom.newDocument();
    EXPECT_FALSE(dom.leaks().clean());
    EXPECT_EQ(dom.leaks().documents, 1u);
    EXPECT_EQ(dom.leaks().containers, 1u);
    broker.releaseContainer(doc);
}

}  // namespace
