// QORINDOMProvider: the record's checks, and one forwarder per operation.
#include "component/dom/qorindomprovider.h"

#include "component/broker/error.h"
#include "engine/output/domhandler.h"

#include <cstring>
#include <string>

namespace MOK_T_NMT {

namespace {
using kyr::mok::procAs;

// 0 and 1 are no node; any other value must be a handle of the host (bit 0 set).
NodeHandle checkedNode(KYRDOMNode value)
{
    // The range test comes first because 0 has bit 0 clear and would otherwise be refused. So 0, 1
    // and 7 pass, while 6 (binary 110) throws.
    if (value > 1 && !(value & 1))
        throwNewError("QORINDOMProvider: node value is not a node handle", "KYR", 6);
    return value;
}
}  // namespace

QORINDOMProvider::QORINDOMProvider(const KYRDOMProviderRegistry* registry)
{
    // This test has to stay ahead of the others, since each of them reads through the pointer.
    if (!registry)
        throwNewError("NULL arg to QORINDOMProvider ctor", "KYR", 6);
    // Both tests are lower bounds: a record with a higher version or a larger size is accepted,
    // and its extra part is ignored. The size test also ensures that the copy of the procedure
    // table below stays within the record.
    if (registry->version < KYR_DOM_REGISTRY_VERSION || registry->size < sizeof(KYRDOMProviderRegistry))
        throwNewError("KYRDOMProviderRegistry struct mismatch", "KYR", 6);
    instance_ = registry->instance;
    if (!instance_)
        throwNewError("NULL KYRDOMProvider instance in KYRDOMProviderRegistry", "KYR", 6);
    // The table is copied, so the record itself is not needed after construction. The instance is
    // kept only as a pointer and must stay valid as long as this provider is used. Null entries
    // are accepted here and come to light in proc.
    std::memcpy(procs_, registry->procs, sizeof procs_);
}

// Looks up one entry of the copied table and casts it to P. Nothing checks that P fits the index,
// so each caller must pair the two correctly.
template <class P>
P QORINDOMProvider::proc(int index, const char* name) const
{
    // Testing at the call lets a host leave out operations: the provider works until a missing one
    // is used. The lookup precedes the call, so the host is not entered in that case.
    if (!procs_[index]) {
        // For getParent the text ends in "KYRDOMProvider::getParent".
        const std::string message = std::string("KYR: Not implemented: KYRDOMProvider::") + name;
        throwNewError(message.c_str(), "OZM", 0);
    }
    return procAs<P>(procs_[index]);
}

// The one argument supplies the method name, the table index (KYRDOM_ plus op) and the name in the
// error text, so these cannot drift apart. The cast only fits the interface's return type: the
// text is the host's, and callers must not write to it.
#define KYR_TEXT_OP(op)                                                          \
    char* QORINDOMProvider::op(NodeHandle h)                                     \
    {                                                                            \
        const char* out = nullptr;                                               \
        checkHostError(proc<KYRDOMRegTextProc>(KYRDOM_##op, #op)(instance_, h, &out)); \
        return const_cast<char*>(out);                                           \
    }
KYR_TEXT_OP(getNodeName)
KYR_TEXT_OP(getNodeNameURI)
KYR_TEXT_OP(getNodeNameLocal)
#undef KYR_TEXT_OP

const char* QORINDOMProvider::getNodeValue(NodeHandle h)
{
    // Starting from null gives a defined result if the procedure succeeds without storing a text.
    const char* out = nullptr;
    checkHostError(proc<KYRDOMRegTextProc>(KYRDOM_getNodeValue, "getNodeValue")(instance_, h, &out));
    return out;
}

int QORINDOMProvider::getNodeType(NodeHandle h)
{
    std::uint32_t out = 0;
    checkHostError(proc<KYRDOMRegTypeProc>(KYRDOM_getNodeType, "getNodeType")(instance_, h, &out));
    return static_cast<int>(out);
}

// The status is checked before the handle, so a host error is reported ahead of a malformed node
// value. The start value 0 passes checkedNode, so an output left unset reads as no node.
#define KYR_NODE_OP(op)                                                          \
    NodeHandle QORINDOMProvider::op(NodeHandle h)                                \
    {                                                                            \
        KYRDOMNode out = 0;                                                      \
        checkHostError(proc<KYRDOMRegNodeProc>(KYRDOM_##op, #op)(instance_, h, &out)); \
        return checkedNode(out);                                                 \
    }
KYR_NODE_OP(getNextSibling)
KYR_NODE_OP(getPreviousSibling)
KYR_NODE_OP(getNextAttrNS)
KYR_NODE_OP(getPreviousAttrNS)
KYR_NODE_OP(getParent)
KYR_NODE_OP(getOwnerDocument)
#undef KYR_NODE_OP

#define KYR_COUNT_OP(op)                                                         \
    std::int32_t QORINDOMProvider::op(NodeHandle h)                              \
    {                                                                            \
        std::uint32_t out = 0;                                                   \
        checkHostError(proc<KYRDOMRegCountProc>(KYRDOM_##op, #op)(instance_, h, &out)); \
        return static_cast<std::int32_t>(out);                                   \
    }
KYR_COUNT_OP(getChildCount)
KYR_COUNT_OP(getAttributeCount)
KYR_COUNT_OP(getNamespaceCount)
#undef KYR_COUNT_OP

#define KYR_INDEX_OP(op)                                                         \
    NodeHandle QORINDOMProvider::op(NodeHandle h, std::int32_t index)            \
    {                                                                            \
        KYRDOMNode out = 0;                                                      \
        checkHostError(proc<KYRDOMRegIndexProc>(KYRDOM_##op, #op)(instance_, h, static_cast<std::uint32_t>(index), &out)); \
        return checkedNode(out);                                                 \
    }
KYR_INDEX_OP(getChildNo)
KYR_INDEX_OP(getAttributeNo)
KYR_INDEX_OP(getNamespaceNo)
#undef KYR_INDEX_OP

int QORINDOMProvider::compareNodes(NodeHandle h1, NodeHandle h2)
{
    std::int32_t out = 0;
    checkHostError(proc<KYRDOMRegCompareProc>(KYRDOM_compareNodes, "compareNodes")(instance_, h1, h2, &out));
    return out;
}

NodeHandle QORINDOMProvider::retrieveDocument(const char* uri, const char* baseUri)
{
    KYRDOMNode out = 0;
    checkHostError(proc<KYRDOMRegRetrieveProc>(KYRDOM_retrieveDocument, "retrieveDocument")(instance_, uri, baseUri, &out));
    return checkedNode(out);
}

NodeHandle QORINDOMProvider::getNodeWithID(NodeHandle document, const char* id)
{
    KYRDOMNode out = 0;
    checkHostError(proc<KYRDOMRegIDProc>(KYRDOM_getNodeWithID, "getNodeWithID")(instance_, document, id, &out));
    return checkedNode(out);
}

// By name: the record lists freeNSNode before freeValue.
void QORINDOMProvider::freeValue(NodeHandle h, const char* value)
{
    // Unlike names, values go back to the host, together with the node passed in. A record without
    // this entry makes the release itself throw.
    checkHostError(proc<KYRDOMRegFreeValueProc>(KYRDOM_freeValue, "freeValue")(instance_, h, value));
}

void QORINDOMProvider::freeNSNode(NodeHandle h)
{
    checkHostError(proc<KYRDOMRegFreeNSProc>(KYRDOM_freeNSNode, "freeNSNode")(instance_, h));
}

// The record has no part of its own in copying: the provider passes itself to the shared routine,
// which reads the node through the methods above. Their errors, such as a missing procedure, can
// therefore surface during a copy.
int QORINDOMProvider::beginCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type)
{
    return beginExternalCopy(*this, situation, h, out, type);
}

int QORINDOMProvider::finishCopy(Situation& situation, NodeHandle h, OutputterEvents& out, int type)
{
    return finishExternalCopy(*this, situation, h, out, type);
}

int QORINDOMProvider::copyNode(Situation& situation, NodeHandle h, OutputterEvents& out, int type)
{
    return copyExternalNode(*this, situation, h, out, type);
}

}  // namespace MOK_T_NMT
