// The engine's external DOM provider over a host DOM component's navigation
// record: each navigation operation calls the record's procedure of the same
// name with the record's instance; node handles pass unchanged.
#pragma once

#include "engine/tree/domprovider.h"
#include "kyr/dom.h"

namespace MOK_T_NMT {

class QORINDOMProvider : public DOMProviderExternal {
public:
    // Checks and copies the record; its failures are CMOKError ("KYR", 6).
    explicit QORINDOMProvider(const KYRDOMProviderRegistry* registry);

    int getNodeType(NodeHandle h) override;
    char* getNodeName(NodeHandle h) override;
    char* getNodeNameURI(NodeHandle h) override;
    char* getNodeNameLocal(NodeHandle h) override;
    const char* getNodeNameURINoCopy(NodeHandle) override { return nullptr; }
    const char* getNodeNameLocalNoCopy(NodeHandle) override { return nullptr; }
    const char* getNodeValue(NodeHandle h) override;
    NodeHandle getNextSibling(NodeHandle h) override;
    NodeHandle getPreviousSibling(NodeHandle h) override;
    NodeHandle getNextAttrNS(NodeHandle h) override;
    NodeHandle getPreviousAttrNS(NodeHandle h) override;
    std::int32_t getChildCount(NodeHandle h) override;
    std::int32_t getAttributeCount(NodeHandle h) override;
    std::int32_t getNamespaceCount(NodeHandle h) override;
    NodeHandle getChildNo(NodeHandle h, std::int32_t index) override;
    NodeHandle getAttributeNo(NodeHandle h, std::int32_t index) override;
    NodeHandle getNamespaceNo(NodeHandle h, std::int32_t index) override;
    NodeHandle getParent(NodeHandle h) override;
    NodeHandle getOwnerDocument(NodeHandle h) override;
    int compareNodes(NodeHandle h1, NodeHandle h2) override;
    NodeHandle retrieveDocument(const char* uri, const char* baseUri) override;
    NodeHandle getNodeWithID(NodeHandle document, const char* id) override;
    // Names the record hands out are never released through it.
    void freeName(NodeHandle, char*) override {}
    void freeValue(NodeHandle h, const char* value) override;
    void freeNSNode(NodeHandle h) override;
    // The shared copies of external nodes, through the navigation operations.
    int beginCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type) override;
    int finishCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type) override;
    int copyNode(Situation& situation, NodeHandle h, OutputterEvents& out, int type) override;

private:
    template <class P>
    P proc(int index, const char* name) const;

    void* instance_;
    MOKProc procs_[KYR_DOM_REGISTRY_PROCS];  // in record order
};

}  // namespace MOK_T_NMT
