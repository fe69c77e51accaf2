// The stand-in DOM component's procedures: the navigation record's 22, the
// factories and the object methods the library calls, and their registration
// under the host's interface and procedure names.
#include "host/dom.h"
#include "host/domnodes.h"

#include "kyr/strings.h"

#include <cstring>

namespace kyr::host {

using MOK_T_NMT::DOMClass;
using MOK_T_NMT::domClassNames;
using Node = StandInDOM::Node;
namespace t = MOK_T_NMT;

namespace {

// The factories and object methods receive no instance pointer, unlike the registry procedures, so
// they reach the component through the current one. A component must therefore be current whenever
// a container procedure runs, because the pointer is dereferenced without a test.
StandInDOM& dom() { return *StandInDOM::current(); }

// Namespace declarations are stored among the attributes but are not attributes to XPath. The name
// is tested as well as the URI because a declaration set without a namespace, as setAttribute
// does, has no URI to go by. The rfind from position 0 matches a prefix, so "xmlns:a" is left out
// while "xmlnsa" stays in.
bool xpathAttribute(const Node* a)
{
    return !(a->uri == "http://www.w3.org/2000/xmlns/" || a->name == "xmlns" || a->name.rfind("xmlns:", 0) == 0);
}

// Every registry procedure: count, injected failure, the node.
#define REG_ENTER(name, handle)                           \
    StandInDOM& d = *static_cast<StandInDOM*>(instance);  \
    if (MOKError e = d.enter("registry:" name))           \
        return e;                                         \
    Node* n = d.node(handle);                             \
    if (!n)                                               \
        return d.fail(name " of an unknown node handle");

// The injected failure is tested before the handle is resolved, so a procedure set to fail does so
// even for a handle that is no node. On either error the out parameter is left untouched.
MOKError rGetNodeType(void* instance, KYRDOMNode h, uint32_t* out)
{
    REG_ENTER("getNodeType", h);
    *out = n->type;
    return nullptr;
}

// The answered pointer borrows the node's own string: the caller must not free it, and it holds
// until that string changes or the node goes. Text and comment nodes carry "#text" and "#comment"
// internally, and those names are held back here.
MOKError rGetNodeName(void* instance, KYRDOMNode h, const char** out)
{
    REG_ENTER("getNodeName", h);
    // Only elements, attributes, processing instructions and namespaces have XPath names.
    const bool named = n->type == t::kDOMElement || n->type == t::kDOMAttribute ||
                       n->type == t::kDOMProcessingInstruction || n->type == t::kDOMXPathNamespace;
    *out = named ? n->name.c_str() : "";
    return nullptr;
}

MOKError rGetNodeNameURI(void* instance, KYRDOMNode h, const char** out)
{
    REG_ENTER("getNodeNameURI", h);
    *out = n->uri.c_str();
    return nullptr;
}

MOKError rGetNodeNameLocal(void* instance, KYRDOMNode h, const char** out)
{
    REG_ENTER("getNodeNameLocal", h);
    *out = n->local.c_str();
    return nullptr;
}

// Elements and documents answer a null pointer, which is different from the empty text another
// node may have. A later setValue on an attribute writes to the same string, so a pointer obtained
// earlier must not be used after it.
MOKError rGetNodeValue(void* instance, KYRDOMNode h, const char** out)
{
    REG_ENTER("getNodeValue", h);
    *out = n->type == t::kDOMElement || n->type == t::kDOMDocument ? nullptr : n->value.c_str();
    return nullptr;
}

// The list a node sits in for the sibling and attribute steps.
std::vector<Node*> siblingsOf(StandInDOM& d, Node* n)
{
    // A node without a parent, such as a document or a node created but not yet appended, has no
    // list, so each step from it answers 0.
    if (!n->parent)
        return {};
    // An attribute's parent is its element, whose child list does not contain it, so attributes
    // and namespaces have to be handled before the children are taken. The attribute list is
    // filtered in the same way as attributesOf, which keeps stepping and indexing in agreement.
    if (n->type == t::kDOMAttribute) {
        std::vector<Node*> list;
        for (Node* a : n->parent->attributes)
            if (xpathAttribute(a))
                list.push_back(a);
        return list;
    }
    if (n->type == t::kDOMXPathNamespace)
        return d.namespaces(n->parent);
    return n->parent->children;
}

// Finds the node's position by a linear search and answers its neighbour, or 0 past either end. A
// namespace declaration is missing from the filtered attribute list, so stepping from its handle
// also ends at the final 0. The list is copied and searched at each step, so walking n siblings
// costs about n squared.
KYRDOMNode stepFrom(StandInDOM& d, Node* n, int by)
{
    std::vector<Node*> list = siblingsOf(d, n);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == n) {
            // The sum is signed so that stepping back from the first entry gives -1 and fails the
            // range test. With an unsigned index it would wrap to a huge number. In a list of 3,
            // index 2 plus 1 is 3, which is out of range and answers 0.
            auto j = static_cast<std::ptrdiff_t>(i) + by;
            return j >= 0 && j < static_cast<std::ptrdiff_t>(list.size()) ? handleOf(list[j]) : 0;
        }
    return 0;
}

// Attributes and namespaces answer 0 here and are stepped by getNextAttrNS, which answers 0 for
// the other types. The two tests are exact opposites, so a change to one must be made in the other
// and in the two backward procedures.
MOKError rGetNextSibling(void* instance, KYRDOMNode h, KYRDOMNode* out)
{
    REG_ENTER("getNextSibling", h);
    *out = n->type == t::kDOMAttribute || n->type == t::kDOMXPathNamespace ? 0 : stepFrom(d, n, 1);
    return nullptr;
}

MOKError rGetPreviousSibling(void* instance, KYRDOMNode h, KYRDOMNode* out)
{
    REG_ENTER("getPreviousSibling", h);
    *out = n->type == t::kDOMAttribute || n->type == t::kDOMXPathNamespace ? 0 : stepFrom(d, n, -1);
    return nullptr;
}

MOKError rGetNextAttrNS(void* instance, KYRDOMNode h, KYRDOMNode* out)
{
    REG_ENTER("getNextAttrNS", h);
    *out = n->type == t::kDOMAttribute || n->type == t::kDOMXPathNamespace ? stepFrom(d, n, 1) : 0;
    return nullptr;
}

MOKError rGetPreviousAttrNS(void* instance, KYRDOMNode h, KYRDOMNode* out)
{
    REG_ENTER("getPreviousAttrNS", h);
    *out = n->type == t::kDOMAttribute || n->type == t::kDOMXPathNamespace ? stepFrom(d, n, -1) : 0;
    return nullptr;
}

// The attributes as XPath sees them, in stored order; a node that is no element gives an empty
// list. Both the count and the indexed access go through here, so indices from 0 to count - 1 are
// valid. With xmlns:p, id and class stored, the count is 2 and index 0 is id.
std::vector<Node*> attributesOf(Node* n)
{
    std::vector<Node*> list;
    if (n->type == t::kDOMElement)
        for (Node* a : n->attributes)
            if (xpathAttribute(a))
                list.push_back(a);
    return list;
}

MOKError rGetChildCount(void* instance, KYRDOMNode h, uint32_t* out)
{
    REG_ENTER("getChildCount", h);
    *out = static_cast<uint32_t>(n->children.size());
    return nullptr;
}

MOKError rGetAttributeCount(void* instance, KYRDOMNode h, uint32_t* out)
{
    REG_ENTER("getAttributeCount", h);
    *out = static_cast<uint32_t>(attributesOf(n).size());
    return nullptr;
}

// The type is tested before the namespace list is requested, so the list is built for elements
// alone. Count, indexed access and sibling steps share that list and therefore agree on its order.
MOKError rGetNamespaceCount(void* instance, KYRDOMNode h, uint32_t* out)
{
    REG_ENTER("getNamespaceCount", h);
    *out = n->type == t::kDOMElement ? static_cast<uint32_t>(d.namespaces(n).size()) : 0;
    return nullptr;
}

// The index is unsigned, so one comparison covers the whole range. An index past the end is not an
// error but answers 0: in a list of 3, index 3 gives 0.
KYRDOMNode at(const std::vector<Node*>& list, uint32_t index)
{
    return index < list.size() ? handleOf(list[index]) : 0;
}

MOKError rGetChildNo(void* instance, KYRDOMNode h, uint32_t index, KYRDOMNode* out)
{
    REG_ENTER("getChildNo", h);
    *out = at(n->children, index);
    return nullptr;
}

MOKError rGetAttributeNo(void* instance, KYRDOMNode h, uint32_t index, KYRDOMNode* out)
{
    REG_ENTER("getAttributeNo", h);
    *out = at(attributesOf(n), index);
    return nullptr;
}

MOKError rGetNamespaceNo(void* instance, KYRDOMNode h, uint32_t index, KYRDOMNode* out)
{
    REG_ENTER("getNamespaceNo", h);
    *out = n->type == t::kDOMElement ? at(d.namespaces(n), index) : 0;
    return nullptr;
}

// Attributes and namespaces answer their element here, as XPath's parent step needs. The object
// method getParentNode differs: it treats an attribute as having no parent.
MOKError rGetParent(void* instance, KYRDOMNode h, KYRDOMNode* out)
{
    REG_ENTER("getParent", h);
    *out = handleOf(n->parent);
    return nullptr;
}

// Answers the root of the node's document, so a document node gets its own handle back. The object
// method getOwnerDocument instead reports that a document has no owner.
MOKError rGetOwnerDocument(void* instance, KYRDOMNode h, KYRDOMNode* out)
{
    REG_ENTER("getOwnerDocument", h);
    *out = handleOf(n->doc->root);
    return nullptr;
}

MOKError rCompareNodes(void* instance, KYRDOMNode h, KYRDOMNode other, int32_t* out)
{
    REG_ENTER("compareNodes", h);
    Node* m = d.node(other);
    if (!m)
        return d.fail("compareNodes of an unknown node handle");
    // Nodes of different documents have no common document order, so the addresses of the
    // documents decide. This keeps the answer consistent for as long as both documents live:
    // whichever comes first does so for every pair of their nodes.
    if (n->doc != m->doc) {
        *out = n->doc < m->doc ? -1 : 1;
        return nullptr;
    }
    // Order numbers are brought up to date here, on the first comparison after a change, and not
    // at each change. Code that alters the tree or an attribute list must set dirty, or this
    // comparison would use old numbers.
    if (n->doc->dirty)
        d.renumber(*n->doc);
    *out = n->order < m->order ? -1 : n->order > m->order ? 1 : 0;
    return nullptr;
}

// This procedure takes no node handle, so it cannot use the shared entry macro and does the
// counting and fault injection by hand. An unknown document is answered with 0 and no error.
MOKError rRetrieveDocument(void* instance, const char* uri, const char*, KYRDOMNode* out)
{
    StandInDOM& d = *static_cast<StandInDOM*>(instance);
    if (MOKError e = d.enter("registry:retrieveDocument"))
        return e;
    (void)uri;
    *out = 0;  // the component knows no documents by URI
    return nullptr;
}

// Searches depth first, a node before its children, so of several elements with the same ID the
// first in document order wins. Elements without an ID are skipped. The recursion goes as deep as
// the tree, and it relies on the tree having no cycles.
Node* findID(Node* n, const char* id)
{
    if (n->type == t::kDOMElement && !n->id.empty() && n->id == id)
        return n;
    for (Node* c : n->children)
        if (Node* found = findID(c, id))
            return found;
    return nullptr;
}

// The search starts at the document's root whatever node is given, so the handle merely selects
// the document. A node not yet appended to the tree is not found, and a null ID answers 0.
MOKError rGetNodeWithID(void* instance, KYRDOMNode h, const char* id, KYRDOMNode* out)
{
    REG_ENTER("getNodeWithID", h);
    *out = id ? handleOf(findID(n->doc->root, id)) : 0;
    return nullptr;
}

// There is nothing to release, but the call is still counted, can be made to fail and rejects an
// unknown handle.
MOKError rFreeNSNode(void* instance, KYRDOMNode h)
{
    REG_ENTER("freeNSNode", h);
    return nullptr;  // namespace nodes live with their element
}

MOKError rFreeValue(void* instance, KYRDOMNode h, const char*)
{
    REG_ENTER("freeValue", h);
    return nullptr;  // values live with their node
}
#undef REG_ENTER

// ---- factories and object methods: out parameters, container, inputs.

#define ENTER(name)                     \
    StandInDOM& d = dom();              \
    if (MOKError e = d.enter(name))     \
        return e;

// Needs a component named d in scope, so it must follow ENTER or stand in a function that takes d
// as a parameter. It expands to a declaration and a separate test, so it cannot be the unbraced
// body of an if.
#define NODE_OF(var, container)                     \
    Node* var = d.nodeIn(container);                \
    if (!var)                                       \
        return d.fail("not a container of this component");

MOKError fGetNode(MOKContainer* out, MOKContainer c)
{
    ENTER("KYRNewNodeDOM_GetNodeFunc");
    NODE_OF(n, c);
    // The last argument asks for a container of the bare node class, where the typed factories
    // below give one of a specific class.
    return d.answerContainer(out, n, true);
}

MOKError fGetNodeType(uint32_t* out, MOKContainer c)
{
    ENTER("KYRNewNodeDOM_GetNodeTypeFunc");
    NODE_OF(n, c);
    *out = n->type;
    return nullptr;
}

// The class comes from the factory that was called and is not compared with the node's type. The
// new container refers to the same node as the one passed in; the node is not copied.
MOKError newOfClass(StandInDOM& d, MOKContainer* out, MOKContainer c, DOMClass cls)
{
    NODE_OF(n, c);
    if (!out)
        return d.fail("null result pointer");
    *out = d.makeContainer(n, cls);
    return *out ? nullptr : d.fail("container creation failed");
}

#define CLASS_NEW(fn, proc, cls)                                \
    MOKError fn(MOKContainer* out, MOKContainer c, int32_t)     \
    {                                                           \
        ENTER(proc);                                            \
        return newOfClass(d, out, c, DOMClass::cls);            \
    }
// Each factory has its own procedure name, which is the key for call counts and injected failures.
// The three character data factories build the same container class and differ in that name alone.
// Their integer argument is unused.
CLASS_NEW(fNodeNew, "KYRNewNodeDOM_NewFunc", Node)
CLASS_NEW(fElementNew, "KYRNewElementDOM_NewFunc", Element)
CLASS_NEW(fAttrNew, "KYRNewAttrDOM_NewFunc", Attr)
CLASS_NEW(fDocumentNew, "KYRNewDocumentDOM_NewFunc", Document)
CLASS_NEW(fDocFragmentNew, "KYRNewDocFragmentDOM_NewFunc", DocFragment)
CLASS_NEW(fPINew, "KYRNewProcessingInstructionDOM_NewFunc", ProcessingInstruction)
CLASS_NEW(fRefEntityNew, "KYRNewRefEntityDOM_NewFunc", RefEntity)
CLASS_NEW(fXPathNamespaceNew, "KYRNewXPathNamespaceDOM_NewFunc", XPathNamespace)
CLASS_NEW(fNewText, "KYRNewAllCharDataDOM_NewTextFunc", AllCharData)
CLASS_NEW(fNewCDATASection, "KYRNewAllCharDataDOM_NewCDATASectionFunc", AllCharData)
CLASS_NEW(fNewComment, "KYRNewAllCharDataDOM_NewCommentFunc", AllCharData)
#undef CLASS_NEW

MOKError fCreateDocument(MOKContainer* out, uint32_t, void*)
{
    ENTER("KYRNewDocumentDOM_CreateDocumentFunc");
    if (!out)
        return d.fail("null result pointer");
    *out = d.newDocument();
    return *out ? nullptr : d.fail("container creation failed");
}

// Compares nodes, not containers, so two containers made for one node are equal. A second
// container that holds no node of this component gives 0 and not an error, since n is known to be
// non-null here.
MOKError mOperatorEquals(char* out, MOKContainer c, MOKContainer other)
{
    ENTER("KYRNodeDOM_operatorEqualsMeth");
    NODE_OF(n, c);
    *out = n == d.nodeIn(other) ? 'T' : 0;
    return nullptr;
}

MOKError mGetNodeType(uint32_t* out, MOKContainer c)
{
    ENTER("KYRNodeDOM_getNodeTypeMeth");
    NODE_OF(n, c);
    *out = n->type;
    return nullptr;
}

MOKError mGetOwnerDocument(char* out, MOKContainer c, MOKContainer* outDocument)
{
    ENTER("KYRNodeDOM_getOwnerDocumentMeth");
    NODE_OF(n, c);
    *out = 0;
    if (n->type == t::kDOMDocument)
        return nullptr;  // a document has no owner document
    // The flag is 0 until the container has been made, so a failure here cannot leave 'T' beside a
    // missing document. For a document node the second out parameter is not written at all.
    if (MOKError e = d.answerContainer(outDocument, n->doc->root))
        return e;
    *out = 'T';
    return nullptr;
}

MOKError mGetParentNode(MOKContainer* out, MOKContainer c)
{
    ENTER("KYRNodeDOM_getParentNodeMeth");
    NODE_OF(n, c);
    return d.answerContainer(out, n->type == t::kDOMAttribute ? nullptr : n->parent);
}

MOKError mAppendChild(MOKContainer* out, MOKContainer c, MOKContainer child)
{
    ENTER("KYRNodeDOM_appendChildMeth");
    NODE_OF(n, c);
    NODE_OF(k, child);
    if (k->doc != n->doc)
        return d.fail("appendChild of a node of another document");
    if (n->type != t::kDOMElement && n->type != t::kDOMDocument)
        return d.fail("appendChild to a node that takes no children");
    if (k->type == t::kDOMAttribute || k->type == t::kDOMDocument || k->type == t::kDOMXPathNamespace)
        return d.fail("appendChild of a node that is no child");
    // The walk starts at the new parent itself, so appending a node to itself is refused along
    // with appending one of its ancestors. Either would make a cycle, and recursive walks such as
    // findID would never end.
    for (Node* a = n; a; a = a->parent)
        if (a == k)
            return d.fail("appendChild of an ancestor");
    d.append(n, k);
    // The out pointer may be null, in which case the child is appended and no container is made
    // for it.
    return out ? d.answerContainer(out, k) : nullptr;
}

// The container is checked even when an answer has been injected. The test asks whether a value is
// set, not whether it is non-zero, so an injected 0 is answered as 0.
MOKError mGetNodeHandle(KYRDOMNode* out, MOKContainer c)
{
    ENTER("KYRNodeDOM_getNodeHandleMeth");
    NODE_OF(n, c);
    *out = d.nodeHandleAnswer() ? *d.nodeHandleAnswer() : handleOf(n);
    return nullptr;
}

// Hands out the address of the component's own record, not a copy. Entries nulled or a shape
// changed later are therefore visible to a caller that already holds the pointer. The container
// serves as a validity check; the record is the same for each node.
MOKError mGetNodeMethodsHandle(KYRDOMProviderRegistry** out, MOKContainer c)
{
    ENTER("KYRNodeDOM_getNodeMethodsHandleMeth");
    NODE_OF(n, c);
    *out = &d.liveRegistry();
    return nullptr;
}

MOKError mGetDocumentElement(MOKContainer* out, MOKContainer c)
{
    ENTER("KYRDocumentDOM_getDocumentElementMeth");
    NODE_OF(n, c);
    return d.answerContainer(out, d.node(d.documentElement(handleOf(n))));
}

// A new node of the document, not yet in its tree.
MOKError create(StandInDOM& d, MOKContainer* out, MOKContainer c, uint32_t type, MOKContainer uri,
                MOKContainer name, MOKContainer value)
{
    NODE_OF(doc, c);
    if (doc->type != t::kDOMDocument)
        return d.fail("create on a node that is no document");
    // A null input is allowed and leaves its string empty, which is how the callers leave out what
    // a node type does not have.
    std::string u, q, v;
    if (uri)
        if (MOKError e = d.readText(uri, u))
            return e;
    if (name)
        if (MOKError e = d.readText(name, q))
            return e;
    if (value)
        if (MOKError e = d.readText(value, v))
            return e;
    // The node is made after every text has been read, so a failed read adds nothing to the
    // document. Once made it belongs to the document, whether or not it is ever appended.
    Node* n = d.newNode(*doc->doc, type);
    n->uri = u;
    n->name = q;
    // The local name is what follows the first colon: "p:item" has its colon at 1, so the copy
    // starts at 2 and gives "item". Without a colon it starts at 0 and takes the whole name.
    n->local = q.substr(q.find(':') == std::string::npos ? 0 : q.find(':') + 1);
    n->value = v;
    if (type == t::kDOMText)
        n->name = "#text";
    else if (type == t::kDOMComment)
        n->name = "#comment";
    return d.answerContainer(out, n);
}

MOKError mCreateElementNS(MOKContainer* out, MOKContainer c, MOKContainer uri, MOKContainer name)
{
    ENTER("KYRDocumentDOM_createElementNSMeth");
    return create(d, out, c, t::kDOMElement, uri, name, nullptr);
}

MOKError mCreateAttributeNS(MOKContainer* out, MOKContainer c, MOKContainer uri, MOKContainer name)
{
    ENTER("KYRDocumentDOM_createAttributeNSMeth");
    return create(d, out, c, t::kDOMAttribute, uri, name, nullptr);
}

MOKError mCreateTextNode(MOKContainer* out, MOKContainer c, MOKContainer text)
{
    ENTER("KYRDocumentDOM_createTextNodeMeth");
    return create(d, out, c, t::kDOMText, nullptr, nullptr, text);
}

MOKError mCreateComment(MOKContainer* out, MOKContainer c, MOKContainer text)
{
    ENTER("KYRDocumentDOM_createCommentSectionMeth");
    return create(d, out, c, t::kDOMComment, nullptr, nullptr, text);
}

MOKError mSetAttributeNode(MOKContainer* outReplaced, MOKContainer c, MOKContainer attribute)
{
    ENTER("KYRElementDOM_setAttributeNodeMeth");
    NODE_OF(e, c);
    NODE_OF(a, attribute);
    if (e->type != t::kDOMElement || a->type != t::kDOMAttribute || a->doc != e->doc)
        return d.fail("setAttributeNode with a wrong node");
    // An attribute belongs to at most one element. Setting it again on its own element is allowed
    // and does not add it twice.
    if (a->parent && a->parent != e)
        return d.fail("setAttributeNode of an attribute in use");
    Node* replaced = nullptr;
    // Attributes match by URI and local name, so a different prefix still replaces. The loop takes
    // a reference to the list entry, so the new attribute takes the old one's position. The old
    // one loses its parent, which leaves it free to be set on another element.
    for (Node*& old : e->attributes)
        if (old != a && old->uri == a->uri && old->local == a->local) {
            replaced = old;
            replaced->parent = nullptr;
            old = a;
        }
    if (!replaced && a->parent != e)
        e->attributes.push_back(a);
    a->parent = e;
    // Attributes take part in document order, so the stored numbers are out of date once the list
    // has changed.
    e->doc->dirty = true;
    if (outReplaced)
        return d.answerContainer(outReplaced, replaced);
    return nullptr;
}

MOKError setAttributeText(StandInDOM& d, MOKContainer c, MOKContainer uri, MOKContainer name, MOKContainer value)
{
    NODE_OF(e, c);
    if (e->type != t::kDOMElement)
        return d.fail("setAttribute on a node that is no element");
    std::string u, q, v;
    if (uri)
        if (MOKError err = d.readText(uri, u))
            return err;
    if (MOKError err = d.readText(name, q))
        return err;
    if (MOKError err = d.readText(value, v))
        return err;
    // The texts are all read before the element is touched, so a failed read leaves its attributes
    // as they were. The change itself goes through the same setAttribute that tests and programs
    // call.
    d.setAttribute(handleOf(e), u, q, v);
    return nullptr;
}

MOKError mSetAttributeNS(MOKContainer c, MOKContainer uri, MOKContainer name, MOKContainer value)
{
    ENTER("KYRElementDOM_setAttributeNSMeth");
    return setAttributeText(d, c, uri, name, value);
}

MOKError mSetAttribute(MOKContainer c, MOKContainer name, MOKContainer value)
{
    ENTER("KYRElementDOM_setAttributeMeth");
    return setAttributeText(d, c, nullptr, name, value);
}

MOKError mSetValue(MOKContainer c, MOKContainer value)
{
    ENTER("KYRAttrDOM_setValueMeth");
    NODE_OF(a, c);
    if (a->type != t::kDOMAttribute)
        return d.fail("setValue on a node that is no attribute");
    // The text is read straight into the attribute. Its place in the tree does not change, so the
    // document need not be marked dirty.
    return d.readText(value, a->value);
}
// Texts the component answers are new string containers of the host's string factory.
MOKError answerText(StandInDOM& d, MOKContainer* out, const std::string& text)
{
    // The string factory is looked up at each call, so one registered or removed later takes
    // effect at once. Without one the call fails, and an error from the factory itself is passed
    // on unchanged.
    auto make = reinterpret_cast<KYRNewStringUTF8Proc>(
        d.broker().find(KYR_NEW_STRING_INTERFACE, "NewUTF8", "KYRNewString_NewUTF8"));
    if (!make)
        return d.fail("no string factory");
    return make(out, text.c_str(), text.size(), KYR_CHARSEL_UTF8);
}

MOKError mCharGetData(MOKContainer* out, MOKContainer c)
{
    ENTER("KYRAllCharDataDOM_getDataMeth");
    NODE_OF(n, c);
    return answerText(d, out, n->value);
}

MOKError mCharGetLength(uint32_t* out, MOKContainer c)
{
    ENTER("KYRAllCharDataDOM_getLengthMeth");
    NODE_OF(n, c);
    *out = static_cast<uint32_t>(n->value.size());
    return nullptr;
}

MOKError mPIGetData(MOKContainer* out, MOKContainer c)
{
    ENTER("KYRProcessingInstructionDOM_getDataMeth");
    NODE_OF(n, c);
    return answerText(d, out, n->value);
}

// A processing instruction keeps its target in the name field and its data in the value field, so
// this method and getData read different strings of one node.
MOKError mPIGetTarget(MOKContainer* out, MOKContainer c)
{
    ENTER("KYRProcessingInstructionDOM_getTargetMeth");
    NODE_OF(n, c);
    return answerText(d, out, n->name);
}

MOKError mNamespaceOwner(MOKContainer* out, MOKContainer c)
{
    ENTER("KYRXPathNamespaceDOM_getOwnerElementMeth");
    NODE_OF(n, c);
    return d.answerContainer(out, n->parent);
}

// Both classes that register this share the one name "dummy", so its call count and injected
// failure cover the two together.
MOKError mDummy(MOKContainer c)
{
    ENTER("dummy");
    NODE_OF(n, c);
    (void)n;
    return nullptr;
}
#undef ENTER
#undef NODE_OF

// Erases the signature so that procedures of different types fit one table. A caller must cast
// back to the exact signature before calling, and the compiler cannot check this, so changing a
// procedure's parameters means changing its callers' procedure type too.
template <typename P>
MOKProc asProc(P p)
{
    return reinterpret_cast<MOKProc>(p);
}

// One procedure to register. The class and the factory flag select both the interface and the name
// table; the method name is the key searched for in that table.
struct Row {
    DOMClass cls;
    bool factory;
    const char* method;
    MOKProc proc;
};

// Node rows are registered under every object interface, so one container
// answers both the Node methods and its class's.
const Row rows[] = {
    {DOMClass::Node, true, "GetNode", asProc(fGetNode)},
    {DOMClass::Node, true, "GetNodeType", asProc(fGetNodeType)},
    {DOMClass::Node, true, "New", asProc(fNodeNew)},
    {DOMClass::Element, true, "New", asProc(fElementNew)},
    {DOMClass::Attr, true, "New", asProc(fAttrNew)},
    {DOMClass::Document, true, "New", asProc(fDocumentNew)},
    {DOMClass::Document, true, "CreateDocument", asProc(fCreateDocument)},
    {DOMClass::DocFragment, true, "New", asProc(fDocFragmentNew)},
    {DOMClass::ProcessingInstruction, true, "New", asProc(fPINew)},
    {DOMClass::RefEntity, true, "New", asProc(fRefEntityNew)},
    {DOMClass::XPathNamespace, true, "New", asProc(fXPathNamespaceNew)},
    {DOMClass::AllCharData, true, "NewText", asProc(fNewText)},
    {DOMClass::AllCharData, true, "NewCDATASection", asProc(fNewCDATASection)},
    {DOMClass::AllCharData, true, "NewComment", asProc(fNewComment)},
    {DOMClass::Node, false, "operatorEquals", asProc(mOperatorEquals)},
    {DOMClass::Node, false, "getNodeType", asProc(mGetNodeType)},
    {DOMClass::Node, false, "getOwnerDocument", asProc(mGetOwnerDocument)},
    {DOMClass::Node, false, "getParentNode", asProc(mGetParentNode)},
    {DOMClass::Node, false, "appendChild", asProc(mAppendChild)},
    {DOMClass::Node, false, "getNodeHandle", asProc(mGetNodeHandle)},
    {DOMClass::Node, false, "getNodeMethodsHandle", asProc(mGetNodeMethodsHandle)},
    {DOMClass::Document, false, "getDocumentElement", asProc(mGetDocumentElement)},
    {DOMClass::Document, false, "createElementNS", asProc(mCreateElementNS)},
    {DOMClass::Document, false, "createAttributeNS", asProc(mCreateAttributeNS)},
    {DOMClass::Document, false, "createTextNode", asProc(mCreateTextNode)},
    {DOMClass::Document, false, "createComment", asProc(mCreateComment)},
    {DOMClass::Element, false, "setAttributeNode", asProc(mSetAttributeNode)},
    {DOMClass::Element, false, "setAttributeNS", asProc(mSetAttributeNS)},
    {DOMClass::Element, false, "setAttribute", asProc(mSetAttribute)},
    {DOMClass::Attr, false, "setValue", asProc(mSetValue)},
    {DOMClass::AllCharData, false, "getData", asProc(mCharGetData)},
    {DOMClass::AllCharData, false, "getLength", asProc(mCharGetLength)},
    {DOMClass::ProcessingInstruction, false, "getData", asProc(mPIGetData)},
    {DOMClass::ProcessingInstruction, false, "getTarget", asProc(mPIGetTarget)},
    {DOMClass::XPathNamespace, false, "getOwnerElement", asProc(mNamespaceOwner)},
    {DOMClass::DocFragment, false, "dummy", asProc(mDummy)},
    {DOMClass::RefEntity, false, "dummy", asProc(mDummy)},
};

// Looks the procedure name up in the component's name tables, so it is not spelled a second time
// in the rows. The method text must match a table entry exactly, including case; otherwise the
// answer is null.
const char* procName(const Row& row)
{
    const auto& names = domClassNames(row.cls);
    const kyr::mok::ProcName* table = row.factory ? names.factory : names.methods;
    const std::size_t count = row.factory ? names.factoryCount : names.methodCount;
    for (std::size_t i = 0; i < count; ++i)
        if (!std::strcmp(table[i].method, row.method))
            return table[i].proc;
    return nullptr;
}

}  // namespace

void StandInDOM::resetRegistry()
{
    // Clearing the record first undoes nulled entries and a changed version or size. Injected
    // procedure failures and the injected node handle are kept elsewhere and are not touched here.
    registry_ = {};
    registry_.version = KYR_DOM_REGISTRY_VERSION;
    registry_.size = sizeof(KYRDOMProviderRegistry);
    // The registry procedures cast this pointer back to the component, so it must be exactly this
    // object.
    registry_.instance = this;
    // The position in this array is the procedure's index in the record, the same index
    // nullRegistryEntry takes. Callers cast each entry by its position, so the order must not
    // change.
    const MOKProc procs[KYR_DOM_REGISTRY_PROCS] = {
        asProc(rGetNodeType),      asProc(rGetNodeName),       asProc(rGetNodeNameURI),   asProc(rGetNodeNameLocal),
        asProc(rGetNodeValue),     asProc(rGetNextSibling),    asProc(rGetPreviousSibling), asProc(rGetNextAttrNS),
        asProc(rGetPreviousAttrNS), asProc(rGetChildCount),    asProc(rGetAttributeCount), asProc(rGetNamespaceCount),
        asProc(rGetChildNo),       asProc(rGetAttributeNo),    asProc(rGetNamespaceNo),   asProc(rGetParent),
        asProc(rGetOwnerDocument), asProc(rCompareNodes),      asProc(rRetrieveDocument), asProc(rGetNodeWithID),
        asProc(rFreeNSNode),       asProc(rFreeValue)};
    std::memcpy(registry_.procs, procs, sizeof procs);
}

void StandInDOM::registerInterfaces()
{
    for (const Row& row : rows) {
        const char* proc = procName(row);
        if (row.factory) {
            broker_.registerProc(domClassNames(row.cls).factoryInterface, row.method, proc, row.proc);
            continue;
        }
        // A Node row is registered once for each class, while a row of another class matches a
        // single pass. For example, getNodeType goes to every object interface, but setAttribute
        // goes to the Element one alone.
        for (std::size_t c = 0; c < t::kDOMClassCount; ++c)
            if (row.cls == DOMClass::Node || static_cast<std::size_t>(row.cls) == c)
                broker_.registerProc(domClassNames(static_cast<DOMClass>(c)).objectInterface, row.method, proc,
                                     row.proc);
    }
    registered_ = true;
}

// Removes whole interfaces by class without consulting the rows, so the Node methods registered
// under each object interface go with it. This makes two broker calls per class.
void StandInDOM::unregisterInterfaces()
{
    for (std::size_t c = 0; c < t::kDOMClassCount; ++c) {
        broker_.unregisterInterface(domClassNames(static_cast<DOMClass>(c)).objectInterface);
        broker_.unregisterInterface(domClassNames(static_cast<DOMClass>(c)).factoryInterface);
    }
    registered_ = false;
}

}  // namespace kyr::host
