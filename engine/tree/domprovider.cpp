// The DOM providers: shared string values and pattern collection over any
// provider, navigation over own vertices, and the universal dispatch by the
// handle's bit 0 with its one-entry type cache.
#include "engine/tree/domprovider.h"

#include <cstring>

#include "engine/base/situation.h"
#include "engine/tree/hooks.h"
#include "engine/tree/idindex.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"

namespace {

Vertex* V(NodeHandle h) { return reinterpret_cast<Vertex*>(h); }
NodeHandle H(const Vertex* v) { return reinterpret_cast<NodeHandle>(v); }

// The block comes from allocateMemory, so it must go back through releaseMemory, as
// DOMProviderStandard::freeName does. The text may not be null, since strlen reads it; n + 1 bytes
// carry the closing zero along.
char* copyText(const char* text)
{
    const std::size_t n = std::strlen(text);
    char* copy = static_cast<char*>(allocateMemory(n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Tests one node in a context of its own; answers 1 after an error.
int testNode(Situation& situation, NodeHandle h, TreeExpression& pattern, int& matched)
{
    Context one(h, 0);
    one.set(h);
    // Cleared first, so that a pattern that fails before it writes its answer leaves "not matched"
    // behind.
    matched = 0;
    return pattern.matchesPattern(situation, one, matched);
}

// Visits the descendants of h depth first through the provider, climbing by
// parent links instead of recursion; enter(node, type) answers whether to go
// into the node's children.
template <typename Enter>
void walkDescendants(DOMProvider& dom, NodeHandle h, Enter enter)
{
    // Only what lies below h is visited, never h itself. With children a (holding b) and c, the
    // order is a, b, c: b has no sibling, so the walk climbs to a, finds c, then climbs to h and
    // ends.
    NodeHandle at = dom.getChildNo(h, 0);
    while (at > 1) {
        // The node is handed over before its first child is asked for, so parents come before
        // their children; a false answer moves straight on to the next sibling.
        if (enter(at, dom.getNodeType(at))) {
            const NodeHandle child = dom.getChildNo(at, 0);
            if (child > 1) {
                at = child;
                continue;
            }
        }
        // Climbs until some ancestor has a next sibling. An ancestor reached this way was visited
        // on the way down and is not handed to enter again.
        for (;;) {
            const NodeHandle next = dom.getNextSibling(at);
            if (next > 1) {
                at = next;
                break;
            }
            at = dom.getParent(at);
            // This test must come before the next getNextSibling: once the climb reaches h, asking
            // for its sibling would carry the walk out of the subtree. A parent chain that ends
            // early stops it too.
            if (at <= 1 || at == h)
                return;
        }
    }
}

}  // namespace

// ---- DOMProvider ------------------------------------------------------------

DOMProvider::~DOMProvider() = default;
// A provider whose names, values and namespace nodes need no release inherits these empty
// versions; callers can then hand everything back without asking which provider made it.
void DOMProvider::freeName(NodeHandle, char*) {}
void DOMProvider::freeValue(NodeHandle, const char*) {}
void DOMProvider::freeNSNode(NodeHandle) {}
int DOMProvider::beginCopy(Situation&, NodeHandle, OutputterEvents&, int) { return 0; }
int DOMProvider::finishCopy(Situation&, NodeHandle, OutputterEvents&, int) { return 0; }
int DOMProvider::copyNode(Situation&, NodeHandle, OutputterEvents&, int) { return 0; }

void DOMProvider::appendStringValue(NodeHandle h, DStr& text)
{
    // Each value goes back to the provider as soon as its characters are appended, so no two are
    // held at once. A null value adds nothing and is not handed back.
    auto appendValue = [&](NodeHandle n) {
        if (const char* value = getNodeValue(n)) {
            text += value;
            freeValue(n, value);
        }
    };
    const int type = getNodeType(h);
    // Nodes without children give their own value; a type not named here adds nothing to the text.
    if (type != DOM_ELEMENT && type != DOM_DOCUMENT) {
        if (type == DOM_ATTRIBUTE || type == DOM_TEXT || type == DOM_CDATA || type == DOM_PI || type == DOM_COMMENT ||
            type == DOM_NAMESPACE)
            appendValue(h);
        return;
    }
    // Text and CDATA below h are joined in document order, while comments and processing
    // instructions are passed over. An element holding "x", a child element with "y", a comment
    // and then "z" yields "xyz".
    walkDescendants(*this, h, [&](NodeHandle at, int t) {
        if (t == DOM_TEXT || t == DOM_CDATA)
            appendValue(at);
        return t == DOM_ELEMENT;
    });
}

int DOMProvider::collectMatchingNodes(Situation& situation, NodeHandle h, TreeExpression& pattern, Context& result)
{
    // Answers 1 when n's own test failed, so that its contents are skipped.
    auto visit = [&](NodeHandle n, int type) {
        int matched = 0;
        if (testNode(situation, n, pattern, matched))
            return 1;
        // A matched namespace node is now held by the result and must stay valid, so only an
        // unmatched one is given back to the provider here.
        if (matched)
            result.append(n);
        else if (type == DOM_NAMESPACE)
            freeNSNode(n);
        return 0;
    };
    // Namespaces go before attributes, and both before the children, so matches are appended in
    // the order that compareNodes defines for own trees. The answers of visit are dropped: these
    // nodes have no contents to skip, and one failed test does not stop the rest.
    auto leaves = [&](NodeHandle e) {
        const int spaces = getNamespaceCount(e);
        for (int i = 0; i < spaces; ++i)
            if (NodeHandle n = getNamespaceNo(e, i); n > 1)
                visit(n, DOM_NAMESPACE);
        const int atts = getAttributeCount(e);
        for (int i = 0; i < atts; ++i)
            if (NodeHandle a = getAttributeNo(e, i); a > 1)
                visit(a, DOM_ATTRIBUTE);
    };
    const int topType = getNodeType(h);
    // Only a failure on h itself is answered with 1. Further down, a failed test leaves out that
    // node and its contents, the walk goes on, and the method still answers 0.
    if (visit(h, topType))
        return 1;
    if (topType != DOM_ELEMENT && topType != DOM_DOCUMENT)
        return 0;
    // A document node has neither attributes nor namespaces, so its leaves are not asked for.
    if (topType == DOM_ELEMENT)
        leaves(h);
    walkDescendants(*this, h, [&](NodeHandle at, int t) {
        if (visit(at, t) || t != DOM_ELEMENT)
            return false;
        leaves(at);
        return true;
    });
    return 0;
}

// ---- DOMProviderStandard ------------------------------------------------------

int DOMProviderStandard::getNodeType(NodeHandle h)
{
    // The position in the table is the value of kind(), so a renumbered or added vertex kind needs
    // this row changed with it; kinds from 8 up answer DOM_NONE.
    static const int byKind[8] = {DOM_NONE, DOM_DOCUMENT, DOM_ELEMENT, DOM_ATTRIBUTE, DOM_TEXT, DOM_PI, DOM_COMMENT, DOM_NAMESPACE};
    if (h <= 1)
        return DOM_NONE;
    const std::uint32_t kind = V(h)->kind();
    return kind < 8 ? byKind[kind] : DOM_NONE;
}

char* DOMProviderStandard::getNodeName(NodeHandle h)
{
    Vertex* v = V(h);
    // The qualified name is put together in a local string that dies on return, hence the copy,
    // which the caller hands to freeName.
    Str name;
    v->tree->qnameToStr(v->getName(), name);
    return copyText(name);
}

char* DOMProviderStandard::getNodeNameURI(NodeHandle h) { return copyText(getNodeNameURINoCopy(h)); }
char* DOMProviderStandard::getNodeNameLocal(NodeHandle h) { return copyText(getNodeNameLocalNoCopy(h)); }

// The answer is the tree's own string, not a copy, so it must not be given to freeName, which
// would release it.
const char* DOMProviderStandard::getNodeNameURINoCopy(NodeHandle h)
{
    Vertex* v = V(h);
    return v->tree->idToStr(v->getName().uri);
}

const char* DOMProviderStandard::getNodeNameLocalNoCopy(NodeHandle h)
{
    Vertex* v = V(h);
    return v->tree->idToStr(v->getName().local);
}

// Values point into the vertex or its tree and are not copied. Elements and documents answer null;
// their text is gathered by appendStringValue instead.
const char* DOMProviderStandard::getNodeValue(NodeHandle h)
{
    Vertex* v = V(h);
    switch (v->kind()) {
    case VT_ATTRIBUTE:
        return toA(v)->text();
    case VT_TEXT:
        return toText(v)->text();
    case VT_PI:
        return toPI(v)->text();
    case VT_COMMENT:
        return toComment(v)->text();
    case VT_NAMESPACE:
        return v->tree->idToStr(toNS(v)->uri);
    default:
        return nullptr;
    }
}

namespace {

// The neighbour of a child at offset step (+1 or -1) in its parent's children.
NodeHandle childNeighbour(Vertex* v, int step)
{
    const std::uint32_t k = v->kind();
    // The index of an attribute or namespace node counts in another list of the parent, so using
    // it on the children would give an unrelated node.
    if (!v->parent || k == VT_ATTRIBUTE || k == VT_NAMESPACE)
        return 0;
    // The sum is signed, so index 0 with step -1 becomes -1 and fails the range test instead of
    // wrapping to a huge unsigned number.
    const long at = static_cast<long>(v->index) + step;
    const ChildList& list = v->parent->children;
    return at >= 0 && at < list.count() ? H(list.item(static_cast<int>(at))) : 0;
}

// Attributes and namespaces are two separate sequences: the neighbour past the last namespace is
// 0, not the first attribute.
NodeHandle attNSNeighbour(Vertex* v, int step)
{
    const std::uint32_t k = v->kind();
    if (!v->parent || (k != VT_ATTRIBUTE && k != VT_NAMESPACE))
        return 0;
    Element* e = toE(v->parent);
    const long at = static_cast<long>(v->index) + step;
    if (k == VT_ATTRIBUTE)
        return at >= 0 && at < e->atts.count() ? H(e->atts.item(static_cast<int>(at))) : 0;
    const NSList& list = e->namespaces();
    return at >= 0 && at < list.count() ? H(list.item(static_cast<int>(at))) : 0;
}

bool isElement(const Vertex* v) { return v->kind() == VT_ELEMENT; }

}  // namespace

NodeHandle DOMProviderStandard::getNextSibling(NodeHandle h) { return childNeighbour(V(h), 1); }
NodeHandle DOMProviderStandard::getPreviousSibling(NodeHandle h) { return childNeighbour(V(h), -1); }
NodeHandle DOMProviderStandard::getNextAttrNS(NodeHandle h) { return attNSNeighbour(V(h), 1); }
NodeHandle DOMProviderStandard::getPreviousAttrNS(NodeHandle h) { return attNSNeighbour(V(h), -1); }

std::int32_t DOMProviderStandard::getChildCount(NodeHandle h)
{
    // The isDaddy test has to precede toD, as only such vertices have a children list; others
    // count as having none.
    Vertex* v = V(h);
    return v->isDaddy() ? toD(v)->children.count() : 0;
}

std::int32_t DOMProviderStandard::getAttributeCount(NodeHandle h)
{
    Vertex* v = V(h);
    return isElement(v) ? toE(v)->atts.count() : 0;
}

std::int32_t DOMProviderStandard::getNamespaceCount(NodeHandle h)
{
    Vertex* v = V(h);
    return isElement(v) ? toE(v)->namespaces().count() : 0;
}

NodeHandle DOMProviderStandard::getChildNo(NodeHandle h, std::int32_t index)
{
    Vertex* v = V(h);
    if (!v->isDaddy() || index < 0 || index >= toD(v)->children.count())
        return 0;
    return H(toD(v)->children.item(index));
}

NodeHandle DOMProviderStandard::getAttributeNo(NodeHandle h, std::int32_t index)
{
    Vertex* v = V(h);
    if (!isElement(v) || index < 0 || index >= toE(v)->atts.count())
        return 0;
    return H(toE(v)->atts.item(index));
}

NodeHandle DOMProviderStandard::getNamespaceNo(NodeHandle h, std::int32_t index)
{
    Vertex* v = V(h);
    if (!isElement(v))
        return 0;
    const NSList& list = toE(v)->namespaces();
    return index >= 0 && index < list.count() ? H(list.item(index)) : 0;
}

// A vertex with no parent gives a null pointer and so the handle 0, which ends climbs such as that
// of walkDescendants.
NodeHandle DOMProviderStandard::getParent(NodeHandle h) { return H(V(h)->parent); }
NodeHandle DOMProviderStandard::getOwnerDocument(NodeHandle h) { return H(&V(h)->tree->getRoot()); }

namespace {

// Document order inside one tree: a namespace node sits right after its
// element, before the element's attributes, in the order of its list.
struct OrderKey {
    std::uint32_t stamp;
    // 0 for a vertex placed by its own stamp, index + 1 for a namespace node, so that the first
    // one already sorts behind its element.
    std::uint32_t sub;
};

OrderKey orderKey(const Vertex* v)
{
    // For an element stamped 7, its namespaces get (7,1) and (7,2), after the element's (7,0) and
    // before anything stamped 8. A namespace node without a parent falls back on its own stamp.
    if (v->kind() == VT_NAMESPACE && v->parent)
        return {v->parent->stamp, v->index + 1};
    return {v->stamp, 0};
}

}  // namespace

int DOMProviderStandard::compareNodes(NodeHandle h1, NodeHandle h2)
{
    if (h1 == h2)
        return 0;
    const Vertex* a = V(h1);
    const Vertex* b = V(h2);
    // Stamps are compared only within one tree; across trees the tree alone decides, so nodes of
    // two trees never interleave in a sorted list.
    if (a->tree != b->tree) {
        // Trees of a run in the order they were made (the main source, the
        // stylesheet, then documents and fragments), others by their names,
        // two trees of one name by their addresses.
        const std::uint32_t na = a->tree->generateIdNumber, nb = b->tree->generateIdNumber;
        if (na != nb)
            return na < nb ? -1 : 1;
        const int byName = a->tree->getName().compare(b->tree->getName());
        if (byName)
            return byName;
        return reinterpret_cast<std::uintptr_t>(a->tree) < reinterpret_cast<std::uintptr_t>(b->tree) ? -1 : 1;
    }
    const OrderKey x = orderKey(a), y = orderKey(b);
    if (x.stamp != y.stamp)
        return x.stamp < y.stamp ? -1 : 1;
    if (x.sub != y.sub)
        return x.sub < y.sub ? -1 : 1;
    return 0;
}

NodeHandle DOMProviderStandard::retrieveDocument(const char*, const char*) { return 0; }
NodeHandle DOMProviderStandard::getNodeWithID(NodeHandle document, const char* id)
{
    // Only the tree of the given handle matters, so any vertex of the document will do. A tree
    // without an index answers 0, like an id that is not found.
    const IdIndex* ids = V(document)->tree->idIndex();
    return ids ? H(ids->find(id)) : 0;
}
void DOMProviderStandard::freeName(NodeHandle, char* name) { releaseMemory(name); }

int DOMProviderStandard::collectMatchingNodes(Situation& situation, NodeHandle h, TreeExpression& pattern,
                                              Context& result)
{
    // Over the vertices directly; namespace lists not yet made stay unmade,
    // since no pattern matches a namespace node.
    Vertex* top = V(h);
    // Kept apart from the walk's own return value, because only a failed test on the top vertex
    // makes this method answer 1; failures below it are not reported.
    int topFailed = 0;
    walkSubtree(top, WALK_MADE_NAMESPACES, true, [&](Vertex* v, bool entering) {
        if (!entering)
            return 0;
        int matched = 0;
        if (testNode(situation, H(v), pattern, matched)) {
            if (v == top)
                topFailed = 1;
            return v == top ? 1 : 2;
        }
        if (matched)
            result.append(H(v));
        return 0;
    });
    return topFailed;
}

// ---- DOMProviderUniversal ------------------------------------------------------

DOMProviderUniversal::~DOMProviderUniversal() { delete external_; }

// Takes ownership: the previous provider is deleted unless the same one is set again, and null
// just removes it. Mask bit and options set earlier are passed on, so the setters may be called in
// either order.
void DOMProviderUniversal::setExternalProvider(DOMProviderExternal* provider)
{
    // A cached type may belong to a handle of the provider being replaced, and the new one could
    // use the same value for another node.
    clearTypeCache();
    if (provider != external_)
        delete external_;
    external_ = provider;
    if (external_) {
        external_->setMaskBit(maskBit_);
        external_->setOptions(options_);
    }
}

int DOMProviderUniversal::setMaskBit(std::uint32_t bit)
{
    // Bits 0 to 30 are accepted; 31 or more answers 1 and leaves the old bit and the cache as they
    // were.
    if (bit > 30)
        return 1;
    clearTypeCache();
    maskBit_ = bit;
    if (external_)
        external_->setMaskBit(bit);
    return 0;
}

void DOMProviderUniversal::setOptions(std::uint32_t options)
{
    options_ = options;
    if (external_)
        external_->setOptions(options);
}

int DOMProviderUniversal::getNodeType(NodeHandle h)
{
    // Repeated questions about one node skip the dispatch. The h > 1 test keeps the handles that
    // name no node from matching the cache.
    if (h == cachedNode_ && h > 1)
        return cachedType_;
    DOMProvider* p = of(h);
    if (!p || h <= 1)
        return DOM_NONE;
    const int type = p->getNodeType(h);
    cachedNode_ = h;
    cachedType_ = type;
    return type;
}

// Expands to a declaration and a return, so it must be the last thing in a body and needs a handle
// named h in scope. The fallback covers both a handle without provider and one that names no node.
#define KYR_FORWARD(call, none) \
    DOMProvider* p = of(h);     \
    return p && h > 1 ? p->call : none

char* DOMProviderUniversal::getNodeName(NodeHandle h) { KYR_FORWARD(getNodeName(h), nullptr); }
char* DOMProviderUniversal::getNodeNameURI(NodeHandle h) { KYR_FORWARD(getNodeNameURI(h), nullptr); }
char* DOMProviderUniversal::getNodeNameLocal(NodeHandle h) { KYR_FORWARD(getNodeNameLocal(h), nullptr); }

// Handles of a host DOM answer null here, so callers need the copying getNodeNameURI for them,
// followed by freeName.
const char* DOMProviderUniversal::getNodeNameURINoCopy(NodeHandle h)
{
    return (h & 1) || h <= 1 ? nullptr : standard_.getNodeNameURINoCopy(h);
}

const char* DOMProviderUniversal::getNodeNameLocalNoCopy(NodeHandle h)
{
    return (h & 1) || h <= 1 ? nullptr : standard_.getNodeNameLocalNoCopy(h);
}

const char* DOMProviderUniversal::getNodeValue(NodeHandle h) { KYR_FORWARD(getNodeValue(h), nullptr); }
NodeHandle DOMProviderUniversal::getNextSibling(NodeHandle h) { KYR_FORWARD(getNextSibling(h), 0); }
NodeHandle DOMProviderUniversal::getPreviousSibling(NodeHandle h) { KYR_FORWARD(getPreviousSibling(h), 0); }
NodeHandle DOMProviderUniversal::getNextAttrNS(NodeHandle h) { KYR_FORWARD(getNextAttrNS(h), 0); }
NodeHandle DOMProviderUniversal::getPreviousAttrNS(NodeHandle h) { KYR_FORWARD(getPreviousAttrNS(h), 0); }
std::int32_t DOMProviderUniversal::getChildCount(NodeHandle h) { KYR_FORWARD(getChildCount(h), 0); }
std::int32_t DOMProviderUniversal::getAttributeCount(NodeHandle h) { KYR_FORWARD(getAttributeCount(h), 0); }
std::int32_t DOMProviderUniversal::getNamespaceCount(NodeHandle h) { KYR_FORWARD(getNamespaceCount(h), 0); }
NodeHandle DOMProviderUniversal::getChildNo(NodeHandle h, std::int32_t i) { KYR_FORWARD(getChildNo(h, i), 0); }
NodeHandle DOMProviderUniversal::getAttributeNo(NodeHandle h, std::int32_t i) { KYR_FORWARD(getAttributeNo(h, i), 0); }
NodeHandle DOMProviderUniversal::getNamespaceNo(NodeHandle h, std::int32_t i) { KYR_FORWARD(getNamespaceNo(h, i), 0); }
NodeHandle DOMProviderUniversal::getParent(NodeHandle h) { KYR_FORWARD(getParent(h), 0); }
NodeHandle DOMProviderUniversal::getOwnerDocument(NodeHandle h) { KYR_FORWARD(getOwnerDocument(h), 0); }

NodeHandle DOMProviderUniversal::getNodeWithID(NodeHandle document, const char* id)
{
    // The macro reads a variable called h, which this parameter is not.
    const NodeHandle h = document;
    KYR_FORWARD(getNodeWithID(h, id), 0);
}

#undef KYR_FORWARD

int DOMProviderUniversal::compareNodes(NodeHandle h1, NodeHandle h2)
{
    const bool e1 = h1 & 1, e2 = h2 & 1;
    // In mixed lists, host nodes sort before own ones, which keeps the order total without
    // comparing nodes across providers.
    if (e1 != e2)
        return e1 ? -1 : 1;
    if (e1)
        return external_ ? external_->compareNodes(h1, h2) : 0;
    return standard_.compareNodes(h1, h2);
}

NodeHandle DOMProviderUniversal::retrieveDocument(const char* uri, const char* baseUri)
{
    return external_ ? external_->retrieveDocument(uri, baseUri) : 0;
}

// Names of own nodes are heap copies and are released in every case; those of a host DOM are
// handed back only when bit 0 of the options is set.
void DOMProviderUniversal::freeName(NodeHandle h, char* name)
{
    if (!(h & 1))
        standard_.freeName(h, name);
    else if (external_ && (options_ & 1))
        external_->freeName(h, name);
}

// Values of own nodes belong to their tree, so there is nothing to release for them.
void DOMProviderUniversal::freeValue(NodeHandle h, const char* value)
{
    if ((h & 1) && external_)
        external_->freeValue(h, value);
}

void DOMProviderUniversal::freeNSNode(NodeHandle h)
{
    // Once released, the handle's value may come back for a different node, for which the cached
    // type would be wrong.
    clearTypeCache();
    if ((h & 1) && external_)
        external_->freeNSNode(h);
}

// Own vertices write themselves through startCopy, and finishCopy calls the matching endCopy; the
// unnamed last argument is ignored and a host provider receives 0.
int DOMProviderUniversal::beginCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int)
{
    if (h & 1)
        return external_ ? external_->beginCopy(situation, h, out, 0) : 0;
    return h > 1 ? V(h)->startCopy(situation, out) : 0;
}

int DOMProviderUniversal::finishCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int)
{
    if (h & 1)
        return external_ ? external_->finishCopy(situation, h, out, 0) : 0;
    return h > 1 ? V(h)->endCopy(situation, out) : 0;
}

int DOMProviderUniversal::copyNode(Situation& situation, NodeHandle h, OutputterEvents& out, int)
{
    if (h & 1)
        return external_ ? external_->copyNode(situation, h, out, 0) : 0;
    return h > 1 ? V(h)->copy(situation, out) : 0;
}

int DOMProviderUniversal::collectMatchingNodes(Situation& situation, NodeHandle h, TreeExpression& pattern,
                                               Context& result)
{
    if (h & 1)
        return external_ ? external_->collectMatchingNodes(situation, h, pattern, result) : 0;
    // Own nodes take the direct walk over vertices instead of the provider-based one, which would
    // ask every element for its namespaces.
    return h > 1 ? standard_.collectMatchingNodes(situation, h, pattern, result) : 0;
}

// The situation must already have a provider, because the pointer is dereferenced without a test.
DOMProvider& domProviderOf(Situation& situation) { return *situation.getDOMProvider(); }
