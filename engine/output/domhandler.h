// DOMHandler, the client's table of navigation callbacks over a host DOM, and
// DOMHandlerProvider, the external DOM provider that answers through it; plus
// the copying of external nodes to an outputter, which every provider over a
// host DOM shares.
#pragma once

#include <cstdint>

#include "engine/base/names.h"
#include "engine/tree/domprovider.h"

// Nodes passed to and answered by the callbacks are the client's own values
// (0 for none), never the engine's encoded handles. Texts are zero-terminated
// UTF-8. Entry k + 23 (the ...Data forms) is called only when entry k is null,
// with the registered user data last.
struct DOMHandler {
    // 0-22: plain callbacks.
    int (*getNodeType)(std::uintptr_t node);
    char* (*getNodeName)(std::uintptr_t node);
    char* (*getNodeNameURI)(std::uintptr_t node);
    char* (*getNodeNameLocal)(std::uintptr_t node);
    char* (*getNodeValue)(std::uintptr_t node);
    std::uintptr_t (*getNextSibling)(std::uintptr_t node);
    std::uintptr_t (*getPreviousSibling)(std::uintptr_t node);
    std::uintptr_t (*getNextAttrNS)(std::uintptr_t node);
    std::uintptr_t (*getPreviousAttrNS)(std::uintptr_t node);
    int (*getChildCount)(std::uintptr_t node);
    int (*getAttributeCount)(std::uintptr_t node);
    int (*getNamespaceCount)(std::uintptr_t node);
    std::uintptr_t (*getChildNo)(std::uintptr_t node, int index);
    std::uintptr_t (*getAttributeNo)(std::uintptr_t node, int index);
    std::uintptr_t (*getNamespaceNo)(std::uintptr_t node, int index);
    std::uintptr_t (*getParent)(std::uintptr_t node);
    std::uintptr_t (*getOwnerDocument)(std::uintptr_t node);
    int (*compareNodes)(std::uintptr_t node1, std::uintptr_t node2);
    std::uintptr_t (*retrieveDocument)(const char* uri, const char* baseUri);
    std::uintptr_t (*getNodeWithID)(std::uintptr_t document, const char* id);
    void (*freeNSNode)(std::uintptr_t node);
    void (*freeValue)(std::uintptr_t node, char* value);
    void (*freeName)(char* name);

    // 23-45: the same with the user data.
    int (*getNodeTypeData)(std::uintptr_t node, void* userData);
    char* (*getNodeNameData)(std::uintptr_t node, void* userData);
    char* (*getNodeNameURIData)(std::uintptr_t node, void* userData);
    char* (*getNodeNameLocalData)(std::uintptr_t node, void* userData);
    char* (*getNodeValueData)(std::uintptr_t node, void* userData);
    std::uintptr_t (*getNextSiblingData)(std::uintptr_t node, void* userData);
    std::uintptr_t (*getPreviousSiblingData)(std::uintptr_t node, void* userData);
    std::uintptr_t (*getNextAttrNSData)(std::uintptr_t node, void* userData);
    std::uintptr_t (*getPreviousAttrNSData)(std::uintptr_t node, void* userData);
    int (*getChildCountData)(std::uintptr_t node, void* userData);
    int (*getAttributeCountData)(std::uintptr_t node, void* userData);
    int (*getNamespaceCountData)(std::uintptr_t node, void* userData);
    std::uintptr_t (*getChildNoData)(std::uintptr_t node, int index, void* userData);
    std::uintptr_t (*getAttributeNoData)(std::uintptr_t node, int index, void* userData);
    std::uintptr_t (*getNamespaceNoData)(std::uintptr_t node, int index, void* userData);
    std::uintptr_t (*getParentData)(std::uintptr_t node, void* userData);
    std::uintptr_t (*getOwnerDocumentData)(std::uintptr_t node, void* userData);
    int (*compareNodesData)(std::uintptr_t node1, std::uintptr_t node2, void* userData);
    std::uintptr_t (*retrieveDocumentData)(const char* uri, const char* baseUri, void* userData);
    std::uintptr_t (*getNodeWithIDData)(std::uintptr_t document, const char* id, void* userData);
    void (*freeNSNodeData)(std::uintptr_t node, void* userData);
    void (*freeValueData)(std::uintptr_t node, char* value, void* userData);
    void (*freeNameData)(std::uintptr_t node, char* name, void* userData);
};

// Whether a table can serve navigation: entries 0 to 17 each need their plain
// or their user-data form; 18 to 22 may lack both (no documents by URI or by
// ID, no releases).
bool isUsableDOMHandler(const DOMHandler& table);

// The client value of a node carried in an engine handle with its bit 0 at
// position maskBit (0 to 30), and back; 0 stays 0.
NodeHandle encodeExternalNode(std::uintptr_t node, std::uint32_t maskBit);
std::uintptr_t decodeExternalNode(NodeHandle handle, std::uint32_t maskBit);

// The expanded name of an external node from its qualified name and URI,
// both released through the provider afterwards.
void getNodeEQName(DOMProvider& provider, NodeHandle h, EQName& name);

// Copying an external node to an outputter through any provider's
// navigation (type 0 asks the provider). Answer 0, or 1 when an outputter
// event failed; what was written stays written. copyExternalNode walks the
// subtree with a stack of its own, so the host DOM's depth costs no native
// stack.
int beginExternalCopy(DOMProvider& provider, Situation& situation, NodeHandle h, OutputterEvents& out, int type);
int finishExternalCopy(DOMProvider& provider, Situation& situation, NodeHandle h, OutputterEvents& out, int type);
int copyExternalNode(DOMProvider& provider, Situation& situation, NodeHandle h, OutputterEvents& out, int type);

// The external provider over a DOMHandler table (neither owned).
class DOMHandlerProvider : public DOMProviderExternal {
public:
    DOMHandlerProvider(const DOMHandler& table, void* userData) : table_(&table), userData_(userData) {}

    int getNodeType(NodeHandle h) override;
    char* getNodeName(NodeHandle h) override;
    char* getNodeNameURI(NodeHandle h) override;
    char* getNodeNameLocal(NodeHandle h) override;
    // External names are never lent.
    const char* getNodeNameURINoCopy(NodeHandle h) override;
    const char* getNodeNameLocalNoCopy(NodeHandle h) override;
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
    // Only while option bit 0 is set; otherwise the client keeps its names.
    void freeName(NodeHandle h, char* name) override;
    void freeValue(NodeHandle h, const char* value) override;
    void freeNSNode(NodeHandle h) override;
    int beginCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type) override;
    int finishCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type) override;
    int copyNode(Situation& situation, NodeHandle h, OutputterEvents& out, int type) override;

private:
    std::uintptr_t decode(NodeHandle h) const { return decodeExternalNode(h, maskBit_); }
    NodeHandle encode(std::uintptr_t node) const { return encodeExternalNode(node, maskBit_); }

    const DOMHandler* table_;
    void* userData_;
};

// The provider that Situation::setDOMHandler installs: one over table, or null for a
// table that isUsableDOMHandler refuses.
DOMProviderExternal* makeDOMHandlerProvider(const DOMHandler* table, void* userData);
