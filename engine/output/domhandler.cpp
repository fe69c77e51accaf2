// The external DOM provider over a client's DOMHandler table: handle
// encoding through the mask bit, the callbacks with their user-data forms,
// and the copying of external nodes without native recursion.
#include "engine/output/domhandler.h"

#include <cstring>

#include "engine/base/memory.h"
#include "engine/tree/outputevents.h"
#include "engine/tree/tree.h"

namespace {

// NOT (1 << m) as a 32-bit value, sign-extended to the handle's width.
std::uintptr_t keptBits(std::uint32_t maskBit)
{
    // The & 31 keeps the shift within 32 bits. For m up to 30 the sign bit stays 1, so on a 64-bit
    // platform the extension fills the upper half with ones and just bit m is cleared: m = 3 gives
    // 0xFFFFFFF7, then 0xFFFFFFFFFFFFFFF7. With m = 31 the upper half would become zero and the
    // client's high bits would be lost.
    auto low = static_cast<std::int32_t>(~(std::uint32_t(1) << (maskBit & 31)));
    return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(low));
}

// Plain form, else user-data form, else the answer for a missing entry.
template <typename Plain, typename WithData, typename Result, typename... Args>
Result call(Plain plain, WithData withData, void* userData, Result none, Args... args)
{
    // Result is deduced from none, so callers pass a typed zero such as std::uintptr_t(0) or a
    // null char*, and the callback's answer converts to that type.
    if (plain)
        return plain(args...);
    if (withData)
        return withData(args..., userData);
    return none;
}

// The counterpart of call for callbacks without an answer: when both forms are null nothing
// happens, which suits the optional release entries.
template <typename Plain, typename WithData, typename... Args>
void callVoid(Plain plain, WithData withData, void* userData, Args... args)
{
    if (plain)
        plain(args...);
    else if (withData)
        withData(args..., userData);
}

bool either(const void* plain, const void* withData) { return plain || withData; }

// Types that are copied by one begin and finish pair, without a frame on the copy stack. Elements
// and documents are the types that get frames; a type in neither group is passed over by
// copyExternalNode.
inline bool isLeafType(int type)
{
    return type == DOM_ATTRIBUTE || type == DOM_TEXT || type == DOM_CDATA || type == DOM_PI || type == DOM_COMMENT ||
           type == DOM_NAMESPACE;
}

// One open element or document of copyExternalNode.
struct CopyFrame {
    NodeHandle node;
    int type;
    // Advanced before the child is handled, so the walk resumes at the following sibling once the
    // child's own frame is popped.
    std::int32_t next;   // index of the next child to copy
    // Asked from the provider once, when the frame is pushed.
    std::int32_t count;  // number of children
};

// The copy's own stack; its block only grows and is released at the end.
class CopyStack {
public:
    CopyStack() = default;
    // The stack owns its block through a raw pointer; a copy would release the same block a second
    // time.
    CopyStack(const CopyStack&) = delete;
    CopyStack& operator=(const CopyStack&) = delete;
    ~CopyStack()
    {
        if (frames_)
            releaseMemory(frames_);
    }
    // The argument must not refer to an entry of this stack: when the block grows, the old one is
    // released before the frame is stored. Growing also invalidates references obtained from top.
    void push(const CopyFrame& frame)
    {
        if (count_ == capacity_) {
            // Capacity goes 32, 64, 128 and so on. The entries are plain values, so memcpy is
            // enough to move them.
            int capacity = capacity_ ? 2 * capacity_ : 32;
            auto* frames = static_cast<CopyFrame*>(allocateMemory(sizeof(CopyFrame) * static_cast<std::size_t>(capacity)));
            if (frames_) {
                std::memcpy(frames, frames_, sizeof(CopyFrame) * static_cast<std::size_t>(count_));
                releaseMemory(frames_);
            }
            frames_ = frames;
            capacity_ = capacity;
        }
        frames_[count_++] = frame;
    }
    // Needs a non-empty stack; the walk tests empty before each use.
    CopyFrame& top() { return frames_[count_ - 1]; }
    void pop() { --count_; }
    bool empty() const { return count_ == 0; }

private:
    CopyFrame* frames_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// The start of an element or document and, for an element, its attributes.
int openContainer(DOMProvider& p, Situation& situation, NodeHandle h, OutputterEvents& out, int type)
{
    // For a document this emits nothing. For an element it emits the start event and the
    // namespaces, so the attributes below follow the bindings their prefixes may need.
    if (beginExternalCopy(p, situation, h, out, type))
        return 1;
    if (type == DOM_ELEMENT) {
        std::int32_t attributes = p.getAttributeCount(h);
        for (std::int32_t i = 0; i < attributes; ++i) {
            NodeHandle a = p.getAttributeNo(h, i);
            // Handles 0 and 1 carry no node: 1 is the external mark alone and decodes to client
            // value 0 under every mask bit.
            if (a > 1 && (beginExternalCopy(p, situation, a, out, DOM_ATTRIBUTE) ||
                          finishExternalCopy(p, situation, a, out, DOM_ATTRIBUTE)))
                return 1;
        }
    }
    return 0;
}

}  // namespace

bool isUsableDOMHandler(const DOMHandler& t)
{
    // Turns a function pointer of whatever signature into one comparable pointer type, so that a
    // single helper can test all pairs. The && chain stops at the first pair with both forms null.
    auto fn = [](auto f) { return reinterpret_cast<const void*>(f); };
    return either(fn(t.getNodeType), fn(t.getNodeTypeData)) && either(fn(t.getNodeName), fn(t.getNodeNameData)) &&
           either(fn(t.getNodeNameURI), fn(t.getNodeNameURIData)) &&
           either(fn(t.getNodeNameLocal), fn(t.getNodeNameLocalData)) &&
           either(fn(t.getNodeValue), fn(t.getNodeValueData)) &&
           either(fn(t.getNextSibling), fn(t.getNextSiblingData)) &&
           either(fn(t.getPreviousSibling), fn(t.getPreviousSiblingData)) &&
           either(fn(t.getNextAttrNS), fn(t.getNextAttrNSData)) &&
           either(fn(t.getPreviousAttrNS), fn(t.getPreviousAttrNSData)) &&
           either(fn(t.getChildCount), fn(t.getChildCountData)) &&
           either(fn(t.getAttributeCount), fn(t.getAttributeCountData)) &&
           either(fn(t.getNamespaceCount), fn(t.getNamespaceCountData)) &&
           either(fn(t.getChildNo), fn(t.getChildNoData)) &&
           either(fn(t.getAttributeNo), fn(t.getAttributeNoData)) &&
           either(fn(t.getNamespaceNo), fn(t.getNamespaceNoData)) &&
           either(fn(t.getParent), fn(t.getParentData)) &&
           either(fn(t.getOwnerDocument), fn(t.getOwnerDocumentData)) &&
           either(fn(t.compareNodes), fn(t.compareNodesData));
}

NodeHandle encodeExternalNode(std::uintptr_t node, std::uint32_t maskBit)
{
    // Without this test the mark bit would turn "no node" into handle 1.
    if (node == 0)
        return 0;
    // Bit 0 of the handle marks an external node, so the client's own bit 0 moves to position
    // maskBit. With maskBit 3, node 0x1001 becomes 8 | 1 | 0x1001 = 0x1009, and node 0x1000
    // becomes 0x1001. The client's bit at maskBit is dropped, so it must be zero in the client's
    // values for the round trip to hold.
    return ((node & 1) << (maskBit & 31)) | 1 | (node & keptBits(maskBit));
}

std::uintptr_t decodeExternalNode(NodeHandle handle, std::uint32_t maskBit)
{
    // Removes the mark, brings the saved bit back to position 0 and clears its parking place. With
    // maskBit 3, handle 0x1009 gives 0x1008, then 0x1009 with the saved bit, and 0x1001 after the
    // final mask.
    return ((handle & ~std::uintptr_t(1)) | ((handle >> (maskBit & 31)) & 1)) & keptBits(maskBit);
}

void getNodeEQName(DOMProvider& p, NodeHandle h, EQName& name)
{
    char* qualified = p.getNodeName(h);
    const char* q = qualified ? qualified : "";
    // The split is at the first colon: "xs:element" gives prefix "xs" and local "element", while
    // "a:b:c" keeps "b:c" as the local part. A null name leaves prefix and local empty.
    const char* colon = std::strchr(q, ':');
    if (colon) {
        name.prefix.assignBytes(q, static_cast<int>(colon - q));
        name.local = colon + 1;
    } else {
        // The caller's EQName may hold an earlier name, so the prefix has to be cleared
        // explicitly.
        name.prefix.empty();
        name.local = q;
    }
    char* uri = p.getNodeNameURI(h);
    name.uri = uri ? uri : "";
    // Released last, because q and colon point into this text.
    if (qualified)
        p.freeName(h, qualified);
    if (uri)
        p.freeName(h, uri);
}

// Emits what precedes a node's children, which for a leaf is the whole node. An element's
// attributes are not included: openContainer adds them, and a caller of this function alone has to
// do so itself.
int beginExternalCopy(DOMProvider& p, Situation& situation, NodeHandle h, OutputterEvents& out, int type)
{
    if (type == 0)
        type = p.getNodeType(h);
    switch (type) {
    case DOM_ELEMENT: {
        EQName name;
        getNodeEQName(p, h, name);
        // Must precede the namespaces: the outputter takes bindings added after startElement as
        // belonging to the new element.
        if (out.startElement(situation, name))
            return 1;
        std::int32_t namespaces = p.getNamespaceCount(h);
        for (std::int32_t i = 0; i < namespaces; ++i) {
            NodeHandle ns = p.getNamespaceNo(h, i);
            if (ns <= 1)
                continue;
            int failed = beginExternalCopy(p, situation, ns, out, DOM_NAMESPACE);
            // Released before the failure is examined, so an early return does not leave the
            // namespace node with the client.
            p.freeNSNode(ns);
            if (failed)
                return 1;
        }
        return 0;
    }
    case DOM_ATTRIBUTE: {
        EQName name;
        getNodeEQName(p, h, name);
        const char* value = p.getNodeValue(h);
        // The || chain stops at the first failing event and yields 0 or 1. The value is released
        // afterwards on both outcomes, as in the cases below.
        int failed = out.startAttribute(situation, name) || out.writeTextChars(situation, value ? value : "") ||
                     out.endAttribute(situation);
        if (value)
            p.freeValue(h, value);
        return failed;
    }
    case DOM_TEXT:
    // A CDATA node is sent as ordinary text; the section itself is not passed on.
    case DOM_CDATA: {
        const char* value = p.getNodeValue(h);
        int failed = out.writeTextChars(situation, value ? value : "");
        if (value)
            p.freeValue(h, value);
        return failed;
    }
    case DOM_PI: {
        // A processing instruction carries its target as the node name and its data as the node
        // value.
        char* target = p.getNodeName(h);
        const char* value = p.getNodeValue(h);
        int failed = out.startProcessingInstruction(situation, Str(target ? target : "")) ||
                     out.writeTextChars(situation, value ? value : "") || out.endProcessingInstruction(situation);
        if (target)
            p.freeName(h, target);
        if (value)
            p.freeValue(h, value);
        return failed;
    }
    case DOM_COMMENT: {
        const char* value = p.getNodeValue(h);
        int failed = out.startComment(situation) || out.writeTextChars(situation, value ? value : "") ||
                     out.endComment(situation);
        if (value)
            p.freeValue(h, value);
        return failed;
    }
    case DOM_NAMESPACE: {
        char* prefix = p.getNodeName(h);
        const char* uri = p.getNodeValue(h);
        const char* u = uri ? uri : "";
        // A namespace node has its prefix as name and its URI as value. The binding to the XML
        // namespace is passed with the hidden argument 1, others with 0.
        int failed = out.addNamespace(situation, Str(prefix ? prefix : ""), Str(u),
                                      std::strcmp(u, kXmlNamespace) == 0 ? 1 : 0);
        if (prefix)
            p.freeName(h, prefix);
        if (uri)
            p.freeValue(h, uri);
        return failed;
    }
    default:
        return 0;
    }
}

// Elements are the one type with a closing event. The name is asked from the provider again, since
// neither the copy frame nor the caller keeps it after the start.
int finishExternalCopy(DOMProvider& p, Situation& situation, NodeHandle h, OutputterEvents& out, int type)
{
    if (type == 0)
        type = p.getNodeType(h);
    if (type != DOM_ELEMENT)
        return 0;
    EQName name;
    getNodeEQName(p, h, name);
    return out.endElement(situation, name);
}

int copyExternalNode(DOMProvider& p, Situation& situation, NodeHandle h, OutputterEvents& out, int type)
{
    if (type == 0)
        type = p.getNodeType(h);
    if (isLeafType(type))
        return beginExternalCopy(p, situation, h, out, type) || finishExternalCopy(p, situation, h, out, type);
    if (type != DOM_ELEMENT && type != DOM_DOCUMENT)
        return 0;
    // Each early return below also releases the block, through the stack's destructor.
    CopyStack stack;
    if (openContainer(p, situation, h, out, type))
        return 1;
    stack.push(CopyFrame{h, type, 0, p.getChildCount(h)});
    // For an element a holding a text and an empty element b, frame a sends the text, then opens b
    // and pushes it with count 0. The next round finds b exhausted and ends it, and the round
    // after that ends a.
    while (!stack.empty()) {
        CopyFrame& frame = stack.top();
        if (frame.next >= frame.count) {
            // Copied out because the slot belongs to the stack again after pop.
            CopyFrame done = frame;
            stack.pop();
            if (finishExternalCopy(p, situation, done.node, out, done.type))
                return 1;
            continue;
        }
        // The index moves on even when the answer holds no node, so an empty answer cannot stall
        // the loop.
        NodeHandle child = p.getChildNo(frame.node, frame.next++);
        if (child <= 1)
            continue;
        int childType = p.getNodeType(child);
        // A document met as a child adds no event of its own; its children appear in place.
        if (childType == DOM_ELEMENT || childType == DOM_DOCUMENT) {
            if (openContainer(p, situation, child, out, childType))
                return 1;
            // frame may move when the stack grows: it is not used after this.
            stack.push(CopyFrame{child, childType, 0, p.getChildCount(child)});
        } else if (isLeafType(childType)) {
            if (beginExternalCopy(p, situation, child, out, childType) ||
                finishExternalCopy(p, situation, child, out, childType))
                return 1;
        }
    }
    return 0;
}

int DOMHandlerProvider::getNodeType(NodeHandle h)
{
    return call(table_->getNodeType, table_->getNodeTypeData, userData_, 0, decode(h));
}

// A non-null answer is handed back through freeName when the caller has finished with it. The same
// holds for the URI and local name.
char* DOMHandlerProvider::getNodeName(NodeHandle h)
{
    return call(table_->getNodeName, table_->getNodeNameData, userData_, static_cast<char*>(nullptr), decode(h));
}

char* DOMHandlerProvider::getNodeNameURI(NodeHandle h)
{
    return call(table_->getNodeNameURI, table_->getNodeNameURIData, userData_, static_cast<char*>(nullptr), decode(h));
}

char* DOMHandlerProvider::getNodeNameLocal(NodeHandle h)
{
    return call(table_->getNodeNameLocal, table_->getNodeNameLocalData, userData_, static_cast<char*>(nullptr),
                decode(h));
}

const char* DOMHandlerProvider::getNodeNameURINoCopy(NodeHandle) { return nullptr; }
const char* DOMHandlerProvider::getNodeNameLocalNoCopy(NodeHandle) { return nullptr; }

const char* DOMHandlerProvider::getNodeValue(NodeHandle h)
{
    // The typed null fixes the result as char*, the type the callbacks use; it becomes const for
    // the engine. Callers return the text through freeValue.
    return call(table_->getNodeValue, table_->getNodeValueData, userData_, static_cast<char*>(nullptr), decode(h));
}

NodeHandle DOMHandlerProvider::getNextSibling(NodeHandle h)
{
    // Handles are decoded on the way in and the client's answer is encoded on the way out. A
    // client answer of 0 stays 0, so the end of a sibling chain needs no test here.
    return encode(call(table_->getNextSibling, table_->getNextSiblingData, userData_, std::uintptr_t(0), decode(h)));
}

NodeHandle DOMHandlerProvider::getPreviousSibling(NodeHandle h)
{
    return encode(
        call(table_->getPreviousSibling, table_->getPreviousSiblingData, userData_, std::uintptr_t(0), decode(h)));
}

NodeHandle DOMHandlerProvider::getNextAttrNS(NodeHandle h)
{
    return encode(call(table_->getNextAttrNS, table_->getNextAttrNSData, userData_, std::uintptr_t(0), decode(h)));
}

NodeHandle DOMHandlerProvider::getPreviousAttrNS(NodeHandle h)
{
    return encode(
        call(table_->getPreviousAttrNS, table_->getPreviousAttrNSData, userData_, std::uintptr_t(0), decode(h)));
}

std::int32_t DOMHandlerProvider::getChildCount(NodeHandle h)
{
    return call(table_->getChildCount, table_->getChildCountData, userData_, 0, decode(h));
}

std::int32_t DOMHandlerProvider::getAttributeCount(NodeHandle h)
{
    return call(table_->getAttributeCount, table_->getAttributeCountData, userData_, 0, decode(h));
}

std::int32_t DOMHandlerProvider::getNamespaceCount(NodeHandle h)
{
    return call(table_->getNamespaceCount, table_->getNamespaceCountData, userData_, 0, decode(h));
}

NodeHandle DOMHandlerProvider::getChildNo(NodeHandle h, std::int32_t index)
{
    // The index goes to the client unchanged, counted from 0 as the copying loops do.
    return encode(call(table_->getChildNo, table_->getChildNoData, userData_, std::uintptr_t(0), decode(h), index));
}

NodeHandle DOMHandlerProvider::getAttributeNo(NodeHandle h, std::int32_t index)
{
    return encode(
        call(table_->getAttributeNo, table_->getAttributeNoData, userData_, std::uintptr_t(0), decode(h), index));
}

NodeHandle DOMHandlerProvider::getNamespaceNo(NodeHandle h, std::int32_t index)
{
    return encode(
        call(table_->getNamespaceNo, table_->getNamespaceNoData, userData_, std::uintptr_t(0), decode(h), index));
}

NodeHandle DOMHandlerProvider::getParent(NodeHandle h)
{
    return encode(call(table_->getParent, table_->getParentData, userData_, std::uintptr_t(0), decode(h)));
}

NodeHandle DOMHandlerProvider::getOwnerDocument(NodeHandle h)
{
    return encode(
        call(table_->getOwnerDocument, table_->getOwnerDocumentData, userData_, std::uintptr_t(0), decode(h)));
}

int DOMHandlerProvider::compareNodes(NodeHandle h1, NodeHandle h2)
{
    // The client's comparison result is passed on as it is.
    return call(table_->compareNodes, table_->compareNodesData, userData_, 0, decode(h1), decode(h2));
}

NodeHandle DOMHandlerProvider::retrieveDocument(const char* uri, const char* baseUri)
{
    // A table may lack both forms of this entry; the answer is then 0, as if no document had been
    // found.
    return encode(call(table_->retrieveDocument, table_->retrieveDocumentData, userData_, std::uintptr_t(0), uri,
                       baseUri));
}

NodeHandle DOMHandlerProvider::getNodeWithID(NodeHandle document, const char* id)
{
    return encode(
        call(table_->getNodeWithID, table_->getNodeWithIDData, userData_, std::uintptr_t(0), decode(document), id));
}

void DOMHandlerProvider::freeName(NodeHandle h, char* name)
{
    // Option bit 0 governs names alone; values and namespace nodes are released without consulting
    // it.
    if (!(options_ & 1) || !name)
        return;
    // Not routed through callVoid because the two forms differ in more than the user data: the
    // plain one takes no node, so the handle is decoded for the second form alone.
    if (table_->freeName)
        table_->freeName(name);
    else if (table_->freeNameData)
        table_->freeNameData(decode(h), name, userData_);
}

void DOMHandlerProvider::freeValue(NodeHandle h, const char* value)
{
    // The const added by getNodeValue is taken off again, since the text came from a char*
    // callback. Null is not filtered here; the copying functions test for it before calling.
    callVoid(table_->freeValue, table_->freeValueData, userData_, decode(h), const_cast<char*>(value));
}

void DOMHandlerProvider::freeNSNode(NodeHandle h)
{
    callVoid(table_->freeNSNode, table_->freeNSNodeData, userData_, decode(h));
}

int DOMHandlerProvider::beginCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type)
{
    // The shared function calls back into this provider's navigation, so each handle is decoded in
    // the overrides and is passed on here in its encoded form.
    return beginExternalCopy(*this, situation, h, out, type);
}

int DOMHandlerProvider::finishCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type)
{
    return finishExternalCopy(*this, situation, h, out, type);
}

int DOMHandlerProvider::copyNode(Situation& situation, NodeHandle h, OutputterEvents& out, int type)
{
    return copyExternalNode(*this, situation, h, out, type);
}

DOMProviderExternal* makeDOMHandlerProvider(const DOMHandler* table, void* userData)
{
    // The table is checked once here, which lets the navigation methods rely on entries 0 to 17
    // without further tests.
    if (!table || !isUsableDOMHandler(*table))
        return nullptr;
    // The caller receives the new object. It keeps pointers to the table and the user data, so
    // both must outlive it.
    return new DOMHandlerProvider(*table, userData);
}
