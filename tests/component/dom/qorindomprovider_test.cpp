// The external DOM provider over the stand-in component's navigation record:
// the record's checks, the missing-procedure texts, the free procedures by
// name and the refusal of values that are no node handle.
#include "component/dom/qorindomprovider.h"

#include "tests/component/dom/dom_fixture.h"

namespace {

using namespace MOK_T_NMT;

TEST_F(DOMHostTest, ProviderChecksTheRecord)
{
    KYRDOMProviderRegistry r = *dom->registry();
    EXPECT_EQ(thrownBy([] { QORINDOMProvider p(nullptr); }), (ErrorText{"NULL arg to QORINDOMProvider ctor", "KYR", 6}));
    const ErrorText mismatch{"KYRDOMProviderRegistry struct mismatch", "KYR", 6};
    r.version = 124;
    EXPECT_EQ(thrownBy([&] { QORINDOMProvider p(&r); }), mismatch);
    r.version = 125;
    r.size = 199;
    EXPECT_EQ(thrownBy([&] { QORINDOMProvider p(&r); }), mismatch);
    r.size = 200;
    EXPECT_EQ(thrownBy([&] { QORINDOMProvider p(&r); }).code, -1);
    r.instance = nullptr;
    EXPECT_EQ(thrownBy([&] { QORINDOMProvider p(&r); }),
              (ErrorText{"NULL KYRDOMProvider instance in KYRDOMProviderRegistry", "KYR", 6}));
}

TEST_F(DOMHostTest, ProviderForwardsAndRefuses)
{
    MOKContainer doc = dom->newDocument();
    const KYRDOMNode d = dom->nodeOf(doc);
    const KYRDOMNode root = dom->appendElement(d, "urn:x", "x:root");
    dom->setAttribute(root, "", "a", "v");
    QORINDOMProvider p(dom->registry());
    EXPECT_EQ(p.getNodeType(root), 1);
    EXPECT_EQ(p.getChildNo(d, 0), root);
    EXPECT_STREQ(p.getNodeNameURI(root), "urn:x");
    const NodeHandle a = p.getAttributeNo(root, 0);
    EXPECT_STREQ(p.getNodeValue(a), "v");
    EXPECT_EQ(p.getNodeNameURINoCopy(root), nullptr);
    // freeValue and freeNSNode reach the procedures of their own names.
    p.freeValue(a, "v");
    EXPECT_EQ(dom->calls("registry:freeValue"), 1u);
    EXPECT_EQ(dom->calls("registry:freeNSNode"), 0u);
    p.freeNSNode(p.getNamespaceNo(root, 0));
    EXPECT_EQ(dom->calls("registry:freeNSNode"), 1u);
    p.freeName(root, nullptr);
    // An error answered by a procedure is thrown with its component.
    dom->failProcedure("registry:getParent");
    EXPECT_EQ(thrownBy([&] { p.getParent(root); }).component, "KYRDOM");
    dom->clearFaults();

    // A missing procedure: the "OZM" text of its operation.
    KYRDOMProviderRegistry r = *dom->registry();
    r.procs[KYRDOM_getNodeWithID] = nullptr;
    r.procs[KYRDOM_freeNSNode] = nullptr;
    QORINDOMProvider q(&r);
    EXPECT_EQ(thrownBy([&] { q.getNodeWithID(d, "i"); }),
              (ErrorText{"KYR: Not implemented: KYRDOMProvider::getNodeWithID", "OZM", 0}));
    EXPECT_EQ(thrownBy([&] { q.freeNSNode(root); }),
              (ErrorText{"KYR: Not implemented: KYRDOMProvider::freeNSNode", "OZM", 0}));
    q.freeValue(a, "v");

    // A node value with bit 0 clear is refused; 0 and 1 are no node.
    static KYRDOMNode answer = 0;
    r.procs[KYRDOM_getParent] = reinterpret_cast<MOKProc>(+[](void*, KYRDOMNode, KYRDOMNode* out) -> MOKError {
        *out = answer;
        return nullptr;
    });
    QORINDOMProvider odd(&r);
    for (KYRDOMNode value : {KYRDOMNode(0), KYRDOMNode(1), KYRDOMNode(7)}) {
        answer = value;
        EXPECT_EQ(odd.getParent(root), value);
    }
    answer = 4;
    EXPECT_EQ(thrownBy([&] { odd.getParent(root); }),
              (ErrorText{"QORINDOMProvider: node value is not a node handle", "KYR", 6}));
    MOK_T_NMT::host::containerRelease(doc);
}

}  // namespace
