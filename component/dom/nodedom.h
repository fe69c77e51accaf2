// Client wrappers of the host DOM component's containers: each holds one
// reference with the Node method table and the table of its class, fetched
// through the class's helper singleton; typed construction and the casts
// through the factory interfaces.
#pragma once

#include "component/broker/containerbase.h"
#include "component/dom/names.h"
#include "kyr/dom.h"

#include <memory>

namespace MOK_T_NMT {

struct ZKYRNodeDOM;
class CKYRDocumentDOM;
class CKYRElementDOM;
class CKYRAttrDOM;
class CKYRTextDOM;
class CKYRCommentDOM;

class CKYRNodeDOM : public TMOKContainerBase<ZKYRNodeDOM> {
public:
    CKYRNodeDOM() = default;
    // Takes a reference of its own and the Node table for it.
    explicit CKYRNodeDOM(MOKContainer container);
    CKYRNodeDOM(const CKYRNodeDOM& other) { *this = other; }
    CKYRNodeDOM& operator=(const CKYRNodeDOM& other);
    virtual ~CKYRNodeDOM() = default;

    // Takes over the caller's reference (null gives an empty wrapper).
    void adopt(MOKContainer container);
    // Gives this wrapper the table of a class for its container; none: "invalid container".
    void attachClass(DOMClass c);
    bool empty() const { return !container_.get(); }
    // Gives the reference to the caller; the wrapper is empty then.
    MOKContainer release()
    {
        table_ = classTable_ = nullptr;
        return container_.release();
    }
    MOKVTabGeneric* classTable() const { return classTable_; }

    std::uint32_t getNodeType() const;
    // False when there is no owner document; out stays as it was.
    bool getOwnerDocument(CKYRDocumentDOM& out) const;
    bool getParentNode(CKYRNodeDOM& out) const;
    void appendChild(const CKYRNodeDOM& child);
    bool operatorEquals(const CKYRNodeDOM& other) const;
    KYRDOMNode getNodeHandle() const;
    KYRDOMProviderRegistry* getNodeMethodsHandle() const;

protected:
    virtual const char* invalidText() const;
    // The container, or the empty-wrapper error of the class.
    MOKContainer checked() const;
    template <class P>
    P nodeMethod(std::size_t i) const;
    template <class P>
    P classMethod(std::size_t i) const;

    MOKVTabGeneric* classTable_ = nullptr;
};

class CKYRElementDOM : public CKYRNodeDOM {
public:
    CKYRElementDOM() = default;
    explicit CKYRElementDOM(MOKContainer container);
    // The attribute this one replaces is released.
    void setAttributeNode(const CKYRAttrDOM& attribute);
    void setAttributeNS(const char* uri, const char* qname, const char* value);
    void setAttribute(const char* name, const char* value);

protected:
    const char* invalidText() const override;
};

class CKYRAttrDOM : public CKYRNodeDOM {
public:
    CKYRAttrDOM() = default;
    explicit CKYRAttrDOM(MOKContainer container);
    void setValue(const char* value);

protected:
    const char* invalidText() const override;
};

class CKYRDocumentDOM : public CKYRNodeDOM {
public:
    CKYRDocumentDOM() = default;
    explicit CKYRDocumentDOM(MOKContainer container);
    // A new document through the factory; empty without factory or document.
    CKYRDocumentDOM(std::uint32_t value, void* pointer);

    bool getDocumentElement(CKYRElementDOM& out) const;
    CKYRElementDOM createElementNS(const char* uri, const char* qname) const;
    CKYRAttrDOM createAttributeNS(const char* uri, const char* qname) const;
    CKYRTextDOM createTextNode(const char* text) const;
    CKYRCommentDOM createComment(const char* text) const;

protected:
    const char* invalidText() const override;
};

class CKYRDocFragmentDOM : public CKYRNodeDOM {
public:
    using CKYRNodeDOM::CKYRNodeDOM;
};
class CKYRProcessingInstructionDOM : public CKYRNodeDOM {
public:
    using CKYRNodeDOM::CKYRNodeDOM;
};
class CKYRRefEntityDOM : public CKYRNodeDOM {
public:
    using CKYRNodeDOM::CKYRNodeDOM;
};
class CKYRXPathNamespaceDOM : public CKYRNodeDOM {
public:
    using CKYRNodeDOM::CKYRNodeDOM;
};
class CKYRCharacterDataDOM : public CKYRNodeDOM {
public:
    using CKYRNodeDOM::CKYRNodeDOM;
};
class CKYRTextDOM : public CKYRCharacterDataDOM {
public:
    using CKYRCharacterDataDOM::CKYRCharacterDataDOM;
};
class CKYRCommentDOM : public CKYRCharacterDataDOM {
public:
    using CKYRCharacterDataDOM::CKYRCharacterDataDOM;
};
class CKYRCDATASectionDOM : public CKYRTextDOM {
public:
    using CKYRTextDOM::CKYRTextDOM;
};

// The wrapper of the container's node type, over the container, with both
// tables; other types become a bare node over a new container, and without
// the node factory the wrapper is empty.
std::unique_ptr<CKYRNodeDOM> newTypedNodeDOM(MOKContainer container);
// A new container of the node's class (New, NewText, NewCDATASection or
// NewComment); 0 without the node factory or the class's factory.
MOKContainer newTypedNodeContainer(MOKContainer node, std::int32_t flag);

}  // namespace MOK_T_NMT
