// The DOM client over the stand-in DOM component: typed construction, the
// empty-wrapper errors, owner documents and a refetch after re-registration.
#include "component/dom/nodedom.h"

#include "tests/component/dom/dom_fixture.h"

#include <typeinfo>

namespace {

using namespace MOK_T_NMT;

// Checks the wrapper classes by building nodes directly in StandInDOM, wrapping their containers
// and comparing what the wrappers answer with what the component knows. Doc supplies a document
// with one root element and releases its container on leaving scope. Wrappers hold references of
// their own, so the tests release the containers they made and use reference and leak counts to
// find one too many or too few.
struct Doc {
    kyr::host::StandInDOM& dom;
    // Member initializers run in declaration order and each one uses the member before it, so doc,
    // d and root must stay in this order.
    MOKContainer doc = dom.newDocument();
    KYRDOMNode d = dom.nodeOf(doc);
    KYRDOMNode root = dom.appendElement(d, "", "root");
    ~Doc() { MOK_T_NMT::host::containerRelease(doc); }
};

TEST_F(DOMHostTest, TypedConstructionPicksTheWrapperAndTableOfTheNodeType)
{
    Doc s{*dom};
    dom->setAttribute(s.root, "", "a", "1");
    dom->setAttribute(s.root, "http://www.w3.org/2000/xmlns/", "xmlns:p", "urn:p");
    struct Case {
        KYRDOMNode node;
        // The exact dynamic type expected from typed construction.
        const std::type_info& wrapper;
        bool classTable;
    };
    const KYRDOMProviderRegistry* r = dom->registry();
    KYRDOMNode attr = 0, ns = 0;
    // Attribute and namespace nodes are not children, so they are fetched through the navigation
    // record. Index 0 gives a and the declaration of p.
    reinterpret_cast<KYRDOMRegIndexProc>(r->procs[KYRDOM_getAttributeNo])(r->instance, s.root, 0, &attr);
    reinterpret_cast<KYRDOMRegIndexProc>(r->procs[KYRDOM_getNamespaceNo])(r->instance, s.root, 0, &ns);
    const Case cases[] = {
        {s.root, typeid(CKYRElementDOM), true},
        {attr, typeid(CKYRAttrDOM), true},
        {dom->appendText(s.root, "t"), typeid(CKYRTextDOM), true},
        {dom->appendCDATA(s.root, "c"), typeid(CKYRCDATASectionDOM), true},
        {dom->appendComment(s.root, "c"), typeid(CKYRCommentDOM), true},
        {dom->appendPI(s.root, "p", "d"), typeid(CKYRProcessingInstructionDOM), true},
        {s.d, typeid(CKYRDocumentDOM), true},
        {ns, typeid(CKYRXPathNamespaceDOM), true},
    };
    for (const Case& c : cases) {
        MOKContainer bare = dom->containerFor(c.node);
        std::unique_ptr<CKYRNodeDOM> w = newTypedNodeDOM(bare);
        // Through a reference to a polymorphic object typeid gives the dynamic type, so the
        // subclass is compared and not the pointer's declared type.
        const CKYRNodeDOM& made = *w;
        EXPECT_EQ(typeid(made), c.wrapper) << dom->typeOf(c.node);
        EXPECT_EQ(w->container(), bare);  // over the given container
        EXPECT_EQ(w->classTable() != nullptr, c.classTable);
        EXPECT_EQ(w->getNodeType(), dom->typeOf(c.node));
        // The cast answers with a reference of its own, which is released separately from bare.
        MOKContainer cast = newTypedNodeContainer(bare, 2);
        EXPECT_EQ(dom->nodeOf(cast), c.node) << dom->typeOf(c.node);
        MOK_T_NMT::host::containerRelease(cast);
        MOK_T_NMT::host::containerRelease(bare);
    }
    // Without the node factory typed construction gives an empty wrapper and the cast 0.
    MOKContainer rootC = dom->containerFor(s.root);
    broker->hideProcedure("KYRNewNodeDOM_GetNodeFunc");
    broker->setUnregisterCount(broker->unregisterCount() + 1);  // the cached factory table is refetched
    EXPECT_TRUE(newTypedNodeDOM(rootC)->empty());
    EXPECT_EQ(newTypedNodeContainer(rootC, 2), nullptr);
    broker->clearFaults();
    // The table fetched while the procedure was hidden is cached too. Without a second change of
    // the count the wrapper would stay empty after the fault is cleared.
    broker->setUnregisterCount(broker->unregisterCount() + 1);
    EXPECT_FALSE(newTypedNodeDOM(rootC)->empty());
    MOK_T_NMT::host::containerRelease(rootC);
}

TEST_F(DOMHostTest, EmptyWrappersNameTheirClass)
{
    const ErrorText node{"KYR: CKYRNodeDOM or subclass is invalid", "KYR", 3};
    EXPECT_EQ(thrownBy([] { CKYRNodeDOM().getNodeType(); }), node);
    // An inherited method gives the message of the base class, even on a CKYRTextDOM. Methods that
    // a subclass adds, such as setAttribute, name that subclass.
    EXPECT_EQ(thrownBy([] { CKYRTextDOM().getNodeHandle(); }), node);
    EXPECT_EQ(thrownBy([] { CKYRElementDOM().setAttribute("a", "b"); }),
              (ErrorText{"KYR: CKYRElementDOM is invalid", "KYR", 3}));
    EXPECT_EQ(thrownBy([] { CKYRAttrDOM().setValue("v"); }), (ErrorText{"KYR: CKYRAttrDOM is invalid", "KYR", 3}));
    EXPECT_EQ(thrownBy([] { CKYRDocumentDOM().createTextNode("t"); }),
              (ErrorText{"KYR: CKYRDocumentDOM is invalid", "KYR", 3}));
    CKYRDocumentDOM out;
    EXPECT_EQ(thrownBy([&] { CKYRNodeDOM().getOwnerDocument(out); }), node);
    // A container of another class has no table here.
    MOKContainer str = newStringUTF8("x").release();
    // The constructor throws, so the test still holds its reference to the string and releases it
    // itself.
    EXPECT_EQ(thrownBy([&] { CKYRNodeDOM w(str); }).message, "invalid container");
    MOK_T_NMT::host::containerRelease(str);
}

TEST_F(DOMHostTest, OwnerDocumentAndParentAndAReRegisteredFactory)
{
    {
        Doc s{*dom};
        CKYRElementDOM root(dom->containerFor(s.root));
        MOK_T_NMT::host::containerRelease(root.container());  // the wrapper keeps its own reference
        CKYRDocumentDOM owner;
        ASSERT_TRUE(root.getOwnerDocument(owner));
        EXPECT_EQ(dom->nodeOf(owner.container()), s.d);
        CKYRDocumentDOM docW(s.doc);
        // A document has no owner document. The call answers false and must leave its argument
        // alone, which a copy of docW makes visible.
        CKYRDocumentDOM untouched = docW;
        EXPECT_FALSE(docW.getOwnerDocument(untouched));
        EXPECT_EQ(untouched.container(), s.doc);
        CKYRNodeDOM parent;
        ASSERT_TRUE(root.getParentNode(parent));
        EXPECT_TRUE(parent.operatorEquals(docW));
        // The four are the containers of s, root, owner and parent. docW and untouched add none,
        // since they share the container of s.
        EXPECT_EQ(dom->documentRefs(s.d), 4);  // docW shares the document's container
    }
    EXPECT_EQ(dom->leaks().documents, 0u);

    CKYRDocumentDOM made(1, nullptr);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(dom->typeOf(dom->nodeOf(made.container())), 9u);
    // While the interfaces are unregistered, construction gives an empty wrapper instead of
    // throwing, and it works again once they are back.
    dom->unregisterInterfaces();
    EXPECT_TRUE(CKYRDocumentDOM(1, nullptr).empty());
    dom->registerInterfaces();
    EXPECT_FALSE(CKYRDocumentDOM(1, nullptr).empty());
}

}  // namespace
