// Node navigation through node handles: the DOMProvider interface that all
// XPath and XSLT code reads nodes through, DOMProviderStandard over the
// engine's own vertices, the DOMProviderExternal base over a host DOM, and
// DOMProviderUniversal, which sends each handle to one of them by its bit 0.
#pragma once

#include <cstdint>

#include "engine/base/memory.h"
#include "engine/base/str.h"
#include "engine/tree/clist.h"

class OutputterEvents;
class Situation;
class TreeExpression;
struct DOMHandler;

// Node type codes.
enum DOMNodeType : int {
    DOM_NONE = 0,
    DOM_ELEMENT = 1,
    DOM_ATTRIBUTE = 2,
    DOM_TEXT = 3,
    DOM_CDATA = 4,
    DOM_PI = 7,
    DOM_COMMENT = 8,
    DOM_DOCUMENT = 9,
    DOM_NAMESPACE = 13,
};

// Names answered by getNodeName, getNodeNameURI and getNodeNameLocal are
// released with freeName, values with freeValue. Operations answering a node
// answer 0 for none; callers test for a handle greater than 1.
class DOMProvider : public Allocated {
public:
    virtual ~DOMProvider();
    virtual int getNodeType(NodeHandle h) = 0;
    // Qualified name (a processing instruction's target, a namespace node's prefix).
    virtual char* getNodeName(NodeHandle h) = 0;
    virtual char* getNodeNameURI(NodeHandle h) = 0;
    virtual char* getNodeNameLocal(NodeHandle h) = 0;
    // Texts lent by the tree, or null when the provider lends none.
    virtual const char* getNodeNameURINoCopy(NodeHandle h) = 0;
    virtual const char* getNodeNameLocalNoCopy(NodeHandle h) = 0;
    // Null for elements and documents.
    virtual const char* getNodeValue(NodeHandle h) = 0;
    virtual NodeHandle getNextSibling(NodeHandle h) = 0;
    virtual NodeHandle getPreviousSibling(NodeHandle h) = 0;
    virtual NodeHandle getNextAttrNS(NodeHandle h) = 0;
    virtual NodeHandle getPreviousAttrNS(NodeHandle h) = 0;
    virtual std::int32_t getChildCount(NodeHandle h) = 0;
    virtual std::int32_t getAttributeCount(NodeHandle h) = 0;
    virtual std::int32_t getNamespaceCount(NodeHandle h) = 0;
    virtual NodeHandle getChildNo(NodeHandle h, std::int32_t index) = 0;
    virtual NodeHandle getAttributeNo(NodeHandle h, std::int32_t index) = 0;
    virtual NodeHandle getNamespaceNo(NodeHandle h, std::int32_t index) = 0;
    virtual NodeHandle getParent(NodeHandle h) = 0;
    virtual NodeHandle getOwnerDocument(NodeHandle h) = 0;
    // -1 when h1 comes first in document order, 0 for the same node, 1.
    virtual int compareNodes(NodeHandle h1, NodeHandle h2) = 0;
    virtual NodeHandle retrieveDocument(const char* uri, const char* baseUri) = 0;
    virtual NodeHandle getNodeWithID(NodeHandle document, const char* id) = 0;
    virtual void freeName(NodeHandle h, char* name);
    virtual void freeValue(NodeHandle h, const char* value);
    virtual void freeNSNode(NodeHandle h);
    // type 0 asks getNodeType. Answer 0, or 1 after a failure.
    virtual int beginCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type);
    virtual int finishCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type);
    virtual int copyNode(Situation& situation, NodeHandle h, OutputterEvents& out, int type);
    // Appends every node of h's subtree (h, its namespace nodes, attributes,
    // children, in document order) that matches the pattern. A failed test
    // stops that node's branch; the answer is 1 only when h's own test fails.
    virtual int collectMatchingNodes(Situation& situation, NodeHandle h, TreeExpression& pattern, Context& result);

    // The XPath string value of h appended to text.
    void appendStringValue(NodeHandle h, DStr& text);
    NodeHandle getFirstChild(NodeHandle h) { return getChildNo(h, 0); }
};

class DOMProviderStandard : public DOMProvider {
public:
    int getNodeType(NodeHandle h) override;
    char* getNodeName(NodeHandle h) override;
    char* getNodeNameURI(NodeHandle h) override;
    char* getNodeNameLocal(NodeHandle h) override;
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
    void freeName(NodeHandle h, char* name) override;
    int collectMatchingNodes(Situation& situation, NodeHandle h, TreeExpression& pattern, Context& result) override;
};

// The base of providers over a host DOM (a DOMHandler table, or the host
// layer's registry). Handles of its nodes have bit 0 set; the owning
// universal provider hands down the mask bit and the option word.
class DOMProviderExternal : public DOMProvider {
public:
    virtual void setMaskBit(std::uint32_t bit) { maskBit_ = bit; }
    virtual void setOptions(std::uint32_t options) { options_ = options; }
    std::uint32_t getMaskBit() const { return maskBit_; }
    std::uint32_t getOptions() const { return options_; }

protected:
    std::uint32_t maskBit_ = 0;
    std::uint32_t options_ = 0;
};

// The situation's provider: own vertices go to the standard provider, host
// nodes to the external one (the situation installs it, over a DOMHandler
// table or as a ready object).
class DOMProviderUniversal : public DOMProvider {
public:
    DOMProviderUniversal() = default;
    ~DOMProviderUniversal() override;

    // Takes ownership; null leaves none.
    void setExternalProvider(DOMProviderExternal* provider);
    DOMProviderExternal* getExternalProvider() const { return external_; }
    // Positions 0 to 30; a larger one is refused (answer 1) and the old value stays.
    int setMaskBit(std::uint32_t bit);
    std::uint32_t getMaskBit() const { return maskBit_; }
    void setOptions(std::uint32_t options);
    std::uint32_t getOptions() const { return options_; }
    // Forgets the cached node type; the processor calls it whenever trees are freed.
    void clearTypeCache()
    {
        cachedNode_ = 0;
        cachedType_ = DOM_NONE;
    }

    int getNodeType(NodeHandle h) override;
    char* getNodeName(NodeHandle h) override;
    char* getNodeNameURI(NodeHandle h) override;
    char* getNodeNameLocal(NodeHandle h) override;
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
    void freeName(NodeHandle h, char* name) override;
    void freeValue(NodeHandle h, const char* value) override;
    void freeNSNode(NodeHandle h) override;
    int beginCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type) override;
    int finishCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type) override;
    int copyNode(Situation& situation, NodeHandle h, OutputterEvents& out, int type) override;
    int collectMatchingNodes(Situation& situation, NodeHandle h, TreeExpression& pattern, Context& result) override;

private:
    // The provider of a handle; null for an external handle without external provider.
    DOMProvider* of(NodeHandle h) { return (h & 1) ? static_cast<DOMProvider*>(external_) : &standard_; }

    std::uint32_t options_ = 0;
    std::uint32_t maskBit_ = 0;
    DOMProviderExternal* external_ = nullptr;
    DOMProviderStandard standard_;
    NodeHandle cachedNode_ = 0;
    int cachedType_ = DOM_NONE;
};

// The situation's universal provider.
DOMProvider& domProviderOf(Situation& situation);
