// The CKYRNodeDOM family: tables, typed construction, casts and the DOM
// methods the library calls; every error answered by the host is thrown.
#include "component/dom/nodedom.h"

#include "component/api/stringclient.h"
#include "component/broker/client.h"
#include "component/broker/error.h"
#include "component/dom/domhelpers.h"

namespace MOK_T_NMT {

namespace {
using kyr::mok::procAs;

// Wraps host DOM containers in C++ objects that call the host through cached procedure tables. A
// wrapper holds its container, the Node table for the common methods and, once attachClass has
// run, the table of its own class. A method fetches its procedure through nodeMethod or
// classMethod, which check the wrapper first, then passes the host's answer to checkHostError and
// adopts the containers it gets back. The functions at the end choose wrapper or factory from the
// node type the host reports.
MOKVTabGeneric* tableFor(DOMClass c, MOKContainer container)
{
    MOKVTabGeneric* table = domHelper(c).methodTable(container);
    if (!table)
        throwInvalidContainer();
    return table;
}

// A text for the host as a new string container (null when the factory is missing).
CKYRString text(const char* utf8) { return newStringUTF8(utf8); }
}  // namespace

// ---- CKYRNodeDOM

CKYRNodeDOM::CKYRNodeDOM(MOKContainer container)
{
    container_ = ContainerRef(container);
    table_ = tableFor(DOMClass::Node, container);
}

// Takes over the caller's reference, whatever happens. A null container makes the wrapper empty
// without an error. The class table is cleared, so attachClass has to follow before a class method
// is called.
void CKYRNodeDOM::adopt(MOKContainer container)
{
    // Held before the table lookup, so that the reference is dropped if the lookup throws. The
    // members change only afterwards, and the wrapper keeps its old node on failure.
    ContainerRef held = ContainerRef::adopt(container);
    MOKVTabGeneric* table = container ? tableFor(DOMClass::Node, container) : nullptr;
    container_ = std::move(held);
    table_ = table;
    classTable_ = nullptr;
}

CKYRNodeDOM& CKYRNodeDOM::operator=(const CKYRNodeDOM& other)
{
    if (this != &other) {
        container_ = other.container_;
        table_ = other.table_;
        classTable_ = other.classTable_;
    }
    return *this;
}

// Needs a container, since checked throws on an empty wrapper; callers with a possibly null
// container test it first.
void CKYRNodeDOM::attachClass(DOMClass c) { classTable_ = tableFor(c, checked()); }

// Virtual text for checked, so the message names the wrapper's own class even when the check runs
// in a method of the base.
const char* CKYRNodeDOM::invalidText() const { return "KYR: CKYRNodeDOM or subclass is invalid"; }
const char* CKYRElementDOM::invalidText() const { return "KYR: CKYRElementDOM is invalid"; }
const char* CKYRAttrDOM::invalidText() const { return "KYR: CKYRAttrDOM is invalid"; }
const char* CKYRDocumentDOM::invalidText() const { return "KYR: CKYRDocumentDOM is invalid"; }

MOKContainer CKYRNodeDOM::checked() const
{
    if (!container_.get())
        throwNewError(invalidText(), "KYR", 3);
    return container_.get();
}

// Fetches entry i of the Node table as type P. The cast checks nothing, so P and i must belong
// together.
template <class P>
P CKYRNodeDOM::nodeMethod(std::size_t i) const
{
    // Comes before the table is read, because an empty wrapper has no table.
    checked();
    MOKProc p = table_->procs()[i];
    if (!p)
        throwInvalidContainer();
    return procAs<P>(p);
}

template <class P>
P CKYRNodeDOM::classMethod(std::size_t i) const
{
    checked();
    // The class table is null in a wrapper made or assigned from a plain node; this then ends in
    // an exception, as does an entry the host left empty.
    MOKProc p = classTable_ ? classTable_->procs()[i] : nullptr;
    if (!p)
        throwInvalidContainer();
    return procAs<P>(p);
}

std::uint32_t CKYRNodeDOM::getNodeType() const
{
    auto m = nodeMethod<KYRDOMNodeGetNodeTypeMeth>(kNodeGetNodeType);
    std::uint32_t type = 0;
    checkHostError(m(&type, container_.get()));
    return type;
}

// Returns false and leaves out alone when the host has no owner document. The wrapper is completed
// in a local first, so an exception cannot leave out half set.
bool CKYRNodeDOM::getOwnerDocument(CKYRDocumentDOM& out) const
{
    auto m = nodeMethod<KYRDOMNodeGetOwnerDocumentMeth>(kNodeGetOwnerDocument);
    char found = 0;
    MOKContainer doc = nullptr;
    checkHostError(m(&found, container_.get(), &doc));
    // Adopted before the found flag is tested, so a container that came with a false flag is still
    // released.
    ContainerRef held = ContainerRef::adopt(doc);
    if (!found || !doc)
        return false;
    CKYRDocumentDOM made;
    made.adopt(held.release());
    made.attachClass(DOMClass::Document);
    out = made;
    return true;
}

bool CKYRNodeDOM::getParentNode(CKYRNodeDOM& out) const
{
    auto m = nodeMethod<KYRDOMNodeGetParentNodeMeth>(kNodeGetParentNode);
    MOKContainer parent = nullptr;
    checkHostError(m(&parent, container_.get()));
    if (!parent)
        return false;
    CKYRNodeDOM made;
    // No class table is attached, as the parent may be of several types; only the node methods
    // work on the result.
    made.adopt(parent);
    out = made;
    return true;
}

void CKYRNodeDOM::appendChild(const CKYRNodeDOM& child)
{
    auto m = nodeMethod<KYRDOMNodeAppendChildMeth>(kNodeAppendChild);
    MOKContainer appended = nullptr;
    checkHostError(m(&appended, container_.get(), child.checked()));
    // The host answers the appended node with a reference of its own. The temporary takes it and
    // drops it at once; without this each append would leave one behind.
    ContainerRef::adopt(appended);
}

bool CKYRNodeDOM::operatorEquals(const CKYRNodeDOM& other) const
{
    auto m = nodeMethod<KYRDOMNodeOperatorEqualsMeth>(kNodeOperatorEquals);
    char same = 0;
    checkHostError(m(&same, container_.get(), other.checked()));
    return same == KYR_TRUE;
}

// Hands the value on as it is. The caller judges it: hostDOMSource refuses 0 and 1 as null, and
// other even values as not being a node, so 6 fails and 7 passes.
KYRDOMNode CKYRNodeDOM::getNodeHandle() const
{
    auto m = nodeMethod<KYRDOMNodeGetNodeHandleMeth>(kNodeGetNodeHandle);
    KYRDOMNode handle = 0;
    checkHostError(m(&handle, container_.get()));
    return handle;
}

KYRDOMProviderRegistry* CKYRNodeDOM::getNodeMethodsHandle() const
{
    auto m = nodeMethod<KYRDOMNodeGetNodeMethodsHandleMeth>(kNodeGetNodeMethodsHandle);
    KYRDOMProviderRegistry* registry = nullptr;
    checkHostError(m(&registry, container_.get()));
    return registry;
}

// ---- classes

CKYRElementDOM::CKYRElementDOM(MOKContainer container) : CKYRNodeDOM(container) { attachClass(DOMClass::Element); }
CKYRAttrDOM::CKYRAttrDOM(MOKContainer container) : CKYRNodeDOM(container) { attachClass(DOMClass::Attr); }
CKYRDocumentDOM::CKYRDocumentDOM(MOKContainer container) : CKYRNodeDOM(container)
{
    attachClass(DOMClass::Document);
}

// Makes a new document through the host's factory. If the factory cannot be had or answers null,
// the wrapper stays empty without an exception, so callers must test it; only an error from the
// host throws.
CKYRDocumentDOM::CKYRDocumentDOM(std::uint32_t value, void* pointer)
{
    const MOKProc* factory = domHelper(DOMClass::Document).factoryProcs();
    if (!factory)
        return;
    MOKContainer doc = nullptr;
    checkHostError(procAs<KYRDOMCreateDocumentFunc>(factory[kDocRowCreateDocument])(&doc, value, pointer));
    if (!doc)
        return;
    adopt(doc);
    attachClass(DOMClass::Document);
}

void CKYRElementDOM::setAttributeNode(const CKYRAttrDOM& attribute)
{
    auto m = classMethod<KYRDOMElementSetAttributeNodeMeth>(kElemSetAttributeNode);
    MOKContainer replaced = nullptr;
    checkHostError(m(&replaced, container_.get(), attribute.container()));
    // An attribute that had the same name comes back to the caller; adopting it releases that
    // reference.
    ContainerRef::adopt(replaced);
}

void CKYRElementDOM::setAttributeNS(const char* uri, const char* qname, const char* value)
{
    auto m = classMethod<KYRDOMElementSetAttributeNSMeth>(kElemSetAttributeNS);
    // The three strings are locals, so their containers live until the host call has returned.
    CKYRString u = text(uri), q = text(qname), v = text(value);
    checkHostError(m(container_.get(), u.container(), q.container(), v.container()));
}

void CKYRElementDOM::setAttribute(const char* name, const char* value)
{
    auto m = classMethod<KYRDOMElementSetAttributeMeth>(kElemSetAttribute);
    CKYRString n = text(name), v = text(value);
    checkHostError(m(container_.get(), n.container(), v.container()));
}

void CKYRAttrDOM::setValue(const char* value)
{
    auto m = classMethod<KYRDOMAttrSetValueMeth>(kAttrSetValue);
    CKYRString v = text(value);
    checkHostError(m(container_.get(), v.container()));
}

bool CKYRDocumentDOM::getDocumentElement(CKYRElementDOM& out) const
{
    auto m = classMethod<KYRDOMDocumentGetDocumentElementMeth>(kDocGetDocumentElement);
    MOKContainer element = nullptr;
    checkHostError(m(&element, container_.get()));
    if (!element)
        return false;
    CKYRElementDOM made;
    made.adopt(element);
    // adopt cleared the class table, so this must come after it for the element methods to work on
    // out.
    made.attachClass(DOMClass::Element);
    out = made;
    return true;
}

namespace {
// Adopts a new node's container into a wrapper of class C.
template <class W>
W adoptAs(MOKContainer container, DOMClass c)
{
    W made;
    made.adopt(container);
    // attachClass would throw on an empty wrapper. A null answer therefore gives an empty wrapper,
    // and the error appears only at its first use.
    if (container)
        made.attachClass(c);
    return made;
}
}  // namespace

CKYRElementDOM CKYRDocumentDOM::createElementNS(const char* uri, const char* qname) const
{
    auto m = classMethod<KYRDOMDocumentCreateNSMeth>(kDocCreateElementNS);
    CKYRString u = text(uri), q = text(qname);
    MOKContainer made = nullptr;
    checkHostError(m(&made, container_.get(), u.container(), q.container()));
    return adoptAs<CKYRElementDOM>(made, DOMClass::Element);
}

CKYRAttrDOM CKYRDocumentDOM::createAttributeNS(const char* uri, const char* qname) const
{
    auto m = classMethod<KYRDOMDocumentCreateNSMeth>(kDocCreateAttributeNS);
    CKYRString u = text(uri), q = text(qname);
    MOKContainer made = nullptr;
    checkHostError(m(&made, container_.get(), u.container(), q.container()));
    return adoptAs<CKYRAttrDOM>(made, DOMClass::Attr);
}

CKYRTextDOM CKYRDocumentDOM::createTextNode(const char* data) const
{
    auto m = classMethod<KYRDOMDocumentCreateTextMeth>(kDocCreateTextNode);
    CKYRString t = text(data);
    MOKContainer made = nullptr;
    checkHostError(m(&made, container_.get(), t.container()));
    return adoptAs<CKYRTextDOM>(made, DOMClass::AllCharData);
}

// Same signature as for text nodes, and the same class: text and comments both use the AllCharData
// table.
CKYRCommentDOM CKYRDocumentDOM::createComment(const char* data) const
{
    auto m = classMethod<KYRDOMDocumentCreateTextMeth>(kDocCreateComment);
    CKYRString t = text(data);
    MOKContainer made = nullptr;
    checkHostError(m(&made, container_.get(), t.container()));
    return adoptAs<CKYRCommentDOM>(made, DOMClass::AllCharData);
}

// ---- typed construction and the cast

namespace {
// Links a node type to the class table and the wrapper to create. Entities (6) and document types
// (10) have no row in the table below.
struct TypedRow {
    std::uint32_t type;
    DOMClass cls;
    std::unique_ptr<CKYRNodeDOM> (*make)();
};
template <class W>
std::unique_ptr<CKYRNodeDOM> make()
{
    return std::make_unique<W>();
}
const TypedRow kTyped[] = {
    {kDOMElement, DOMClass::Element, make<CKYRElementDOM>},
    {kDOMAttribute, DOMClass::Attr, make<CKYRAttrDOM>},
    {kDOMText, DOMClass::AllCharData, make<CKYRTextDOM>},
    {kDOMCDATASection, DOMClass::AllCharData, make<CKYRCDATASectionDOM>},
    {kDOMEntityReference, DOMClass::RefEntity, make<CKYRRefEntityDOM>},
    {kDOMProcessingInstruction, DOMClass::ProcessingInstruction, make<CKYRProcessingInstructionDOM>},
    {kDOMComment, DOMClass::AllCharData, make<CKYRCommentDOM>},
    {kDOMDocument, DOMClass::Document, make<CKYRDocumentDOM>},
    {kDOMDocumentFragment, DOMClass::DocFragment, make<CKYRDocFragmentDOM>},
    {kDOMXPathNamespace, DOMClass::XPathNamespace, make<CKYRXPathNamespaceDOM>},
};

// The node factory's node and type of a container; false without the factory.
bool nodeAndType(MOKContainer container, ContainerRef& node, std::uint32_t& type)
{
    // The node factory is asked first because the type must be known before a class can be chosen.
    const MOKProc* factory = domHelper(DOMClass::Node).factoryProcs();
    if (!factory)
        return false;
    MOKContainer n = nullptr;
    checkHostError(procAs<KYRDOMGetNodeFunc>(factory[kNodeRowGetNode])(&n, container));
    // Adopted before the second call, so the node is released if asking for its type throws.
    node = ContainerRef::adopt(n);
    type = 0;
    checkHostError(procAs<KYRDOMGetNodeTypeFunc>(factory[kNodeRowGetNodeType])(&type, n));
    return true;
}
}  // namespace

// Returns a wrapper of the class that fits the node, an empty one when the node factory cannot be
// had, or a plain node wrapper for a type without a row. It does not return null.
std::unique_ptr<CKYRNodeDOM> newTypedNodeDOM(MOKContainer container)
{
    ContainerRef node;
    std::uint32_t type = 0;
    if (!nodeAndType(container, node, type))
        return std::make_unique<CKYRNodeDOM>();
    for (const TypedRow& row : kTyped)
        if (row.type == type) {
            // Starts out empty. The base assignment below fills in container and node table and
            // leaves the class table null, which is why attachClass comes last.
            std::unique_ptr<CKYRNodeDOM> w = row.make();
            *w = CKYRNodeDOM(container);
            w->attachClass(row.cls);
            return w;
        }
    auto bare = std::make_unique<CKYRNodeDOM>();
    // Reached for a type such as 10. The call asks for the type again, falls to its default case
    // and uses the Node factory; adopt takes over the new reference and accepts null.
    bare->adopt(newTypedNodeContainer(node.get(), 2));
    return bare;
}

// The caller owns the container returned and must adopt or release it. Null means that a factory
// could not be had or that the host made nothing; host errors throw.
MOKContainer newTypedNodeContainer(MOKContainer node, std::int32_t flag)
{
    ContainerRef n;
    std::uint32_t type = 0;
    if (!nodeAndType(node, n, type))
        return nullptr;
    DOMClass cls = DOMClass::Node;
    // Position 0, the single New of most classes; only the character data cases choose another
    // entry.
    std::size_t row = kClassRowNew;
    switch (type) {
    case kDOMElement: cls = DOMClass::Element; break;
    case kDOMAttribute: cls = DOMClass::Attr; break;
    case kDOMEntityReference: cls = DOMClass::RefEntity; break;
    case kDOMProcessingInstruction: cls = DOMClass::ProcessingInstruction; break;
    case kDOMDocument: cls = DOMClass::Document; break;
    case kDOMDocumentFragment: cls = DOMClass::DocFragment; break;
    case kDOMXPathNamespace: cls = DOMClass::XPathNamespace; break;
    // The three kinds share one factory table, so the row tells them apart: text 0, CDATA section
    // 1, comment 2.
    case kDOMText: cls = DOMClass::AllCharData, row = kCharRowNewText; break;
    case kDOMCDATASection: cls = DOMClass::AllCharData, row = kCharRowNewCDATASection; break;
    case kDOMComment: cls = DOMClass::AllCharData, row = kCharRowNewComment; break;
    default: row = kNodeRowNew; break;
    }
    // Fetched only now that the class is known. This is the helper's short table, which is why the
    // row values come from domhelpers.h and not from names.h.
    const MOKProc* factory = domHelper(cls).factoryProcs();
    if (!factory)
        return nullptr;
    MOKContainer made = nullptr;
    checkHostError(procAs<KYRDOMNewFunc>(factory[row])(&made, node, flag));
    return made;
}

}  // namespace MOK_T_NMT
