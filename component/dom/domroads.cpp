// The host-DOM roads: the source document's provider and start node, the DOM
// result builder's set-up, and the hand-over of a new result document.
#include "component/dom/domroads.h"

#include "component/api/transformvariants.h"
#include "component/broker/error.h"
#include "component/dom/domresultbuilder.h"
#include "component/dom/qorindomprovider.h"
#include "engine/base/situation.h"

#include <memory>
#include <string>

namespace MOK_T_NMT {

namespace {

[[noreturn]] void throwNull(const char* method, const char* what)
{
    const std::string message = std::string("KYRTransformer::") + method + "(): null " + what;
    throwNewError(message.c_str(), "KYR", 6);
}

std::uintptr_t hostDOMSource(Situation& situation, MOKContainer container, const char* method)
{
    CKYRDocumentDOM document(container);
    const KYRDOMProviderRegistry* registry = document.getNodeMethodsHandle();
    if (!registry)
        throwNull(method, "KYRDOMProviderRegistry*");
    situation.setDOMProvider(new QORINDOMProvider(registry));
    const KYRDOMNode start = document.getNodeHandle();
    if (start <= 1)
        throwNull(method, "XPDocument*");
    if (!(start & 1))
        throwNewError("QORINDOMProvider: node value is not a node handle", "KYR", 6);
    return start;
}

void* newDOMResult(KYR_CharSelector selector, MOKContainer resultPointer, const SAXHandler** table)
{
    auto builder = std::make_unique<DOMResultBuilder>();
    setUpDOMResultTarget(selector, resultPointer, *builder);
    *table = &kDOMResultBuilder;
    return builder.release();
}

bool handOverDOMResult(void* state, MOKContainer* resultPointer)
{
    auto* builder = static_cast<DOMResultBuilder*>(state);
    if (*resultPointer)
        return true;  // built into the node the pointer holds
    // The builder's own reference becomes the caller's: exactly one.
    MOKContainer document = builder->document.release();
    *resultPointer = document;
    return document != nullptr;
}

void deleteDOMResult(void* state) { delete static_cast<DOMResultBuilder*>(state); }

}  // namespace

void installHostDOMRoads()
{
    hostDOMRoads = {hostDOMSource, newDOMResult, handOverDOMResult, deleteDOMResult};
}

namespace {
[[maybe_unused]] const bool installed = (installHostDOMRoads(), true);
}  // namespace

}  // namespace MOK_T_NMT
