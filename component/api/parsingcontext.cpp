// The parsing context's settings, its transcoder table keyed by upper-cased
// names, the factory and the eleven registered procedures.
#include "component/api/parsingcontext.h"

#include "component/api/helpers.h"
#include "component/api/stringclient.h"
#include "component/broker/client.h"

#include <iterator>
#include <string>

namespace MOK_T_NMT {

namespace {

constexpr const char* kTranscoderClass = "KYRTranscoder";

// The key of an encoding name: its UTF-8 text with a-z made A-Z.
std::string upperKey(MOKContainer encoding)
{
    CKYRString text(encoding);  // a copy: a conversion must not replace the client's container
    // A null text becomes the empty key. Only the bytes a to z change, whatever the locale, so
    // multi-byte UTF-8 sequences stay intact and "iso-8859-1" becomes "ISO-8859-1".
    const char* bytes = text.getCString();
    std::string key = bytes ? bytes : "";
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// Answers null for a wrapper without a container, which is how the getters report that nothing has
// been set.
void* instanceIn(const WKYRClientBase& wrapper, const char* className)
{
    return wrapper.hasContainer() ? getObject(wrapper.container(), className) : nullptr;
}

}  // namespace

// A zero selector becomes KYR_CHARSEL_UTF8. The error handler is built from the member and not
// from the parameter, so it sees the default too; this needs selector_ declared before
// errorHandler_ in the class, as members are initialized in declaration order.
KYRParsingContext::KYRParsingContext(KYR_CharSelector selector)
    : selector_(selector ? selector : KYR_CHARSEL_UTF8), errorHandler_(selector_)
{
}

// Frees the wrappers still in the table as well as those setTranscoder replaced earlier, which
// live on in replaced_ until now.
KYRParsingContext::~KYRParsingContext()
{
    if (transcoders_) {
        // The table does not own its values, so each is taken out and deleted here before the
        // table goes. Empty slots answer null, which delete ignores.
        for (std::uint32_t slot = 0; slot < transcoders_->capacity(); ++slot)
            delete static_cast<WKYRTranscoder*>(transcoders_->removeAt(slot));
        delete transcoders_;
    }
    replaced_.freeAll();
    entityResolver_.releaseContainer();
    errorHandler_.setLastError(CMOKError::adopt(nullptr));
    errorHandler_.releaseContainer();
}

void KYRParsingContext::getDTDTokenCallback(void** first, void** second) const
{
    *first = dtdFirst_;
    *second = dtdSecond_;
}

void* KYRParsingContext::getEntityResolver() const { return instanceIn(entityResolver_, "KYREntityResolver"); }
void* KYRParsingContext::getErrorHandler() const { return instanceIn(errorHandler_, "KYRErrorHandler"); }

// The method name only serves the error text, for example "KYRParsingContext::getTranscoder
// encoding is null". A null encoding is an error, whereas an encoding with no transcoder set gives
// null.
WKYRTranscoder* KYRParsingContext::findTranscoder(MOKContainer encoding, const char* method) const
{
    if (!encoding) {
        std::string message = std::string("KYRParsingContext::") + method + " encoding is null";
        throwNewError(message.c_str(), "KYR", 2);
    }
    if (!transcoders_)
        return nullptr;
    // Looks up by the same upper-cased key that setTranscoder stores under, so "utf-8" finds what
    // was set for "UTF-8".
    return static_cast<WKYRTranscoder*>(transcoders_->get(upperKey(encoding).c_str()));
}

void* KYRParsingContext::getTranscoder(MOKContainer encoding) const
{
    WKYRTranscoder* t = findTranscoder(encoding, "getTranscoder");
    return t ? instanceIn(*t, kTranscoderClass) : nullptr;
}

// The index counts occupied slots, not slots. With slots 2 and 5 filled, index 1 gives slot 5, and
// index 2 leaves *found at 0 and *name untouched. The order follows the hash and may change when a
// new name makes the table grow, so indexes should not be kept across a setTranscoder call.
void KYRParsingContext::getTranscoderNameListEntry(char* found, std::uint64_t index, MOKContainer* name) const
{
    *found = 0;
    if (!transcoders_)
        return;
    std::uint64_t seen = 0;
    for (std::uint32_t slot = 0; slot < transcoders_->capacity(); ++slot) {
        auto* t = static_cast<WKYRTranscoder*>(transcoders_->getAt(slot, nullptr));
        if (!t)
            continue;
        if (seen++ == index) {
            *name = t->name().container();
            *found = KYR_TRUE;
            return;
        }
    }
}

// Walks the same occupied slots as getTranscoderNameListEntry, so valid indexes run from 0 to this
// length minus 1.
std::uint64_t KYRParsingContext::getTranscoderNameListLength() const
{
    if (!transcoders_)
        return 0;
    std::uint64_t n = 0;
    for (std::uint32_t slot = 0; slot < transcoders_->capacity(); ++slot)
        n += transcoders_->getAt(slot, nullptr) != nullptr;
    return n;
}

void KYRParsingContext::setDTDTokenCallback(KYRDTDTokenProc proc, void* first, void* second)
{
    // The old callback gets one last call, with a zero length and null text, and only if both it
    // and its first pointer are set. This must come before the fields are overwritten, since the
    // call uses the old pointers. The error it returns goes to host::errorRelease and is not
    // reported.
    if (dtdFirst_ && dtdProc_) {
        try {
            host::errorRelease(dtdProc_(dtdFirst_, dtdSecond_, 196, 0, nullptr));
        } catch (...) {
            // The old callback's answer does not stop its replacement.
        }
    }
    dtdProc_ = proc;
    dtdFirst_ = first;
    dtdSecond_ = second;
    // The state belongs to the previous callback, so the new one starts from 0.
    dtdState_ = 0;
}

void KYRParsingContext::setEntityResolver(void* instance, const MOKProc* factory, const MOKProc* methods,
                                          const MOKProc* streamFactory, const MOKProc* streamMethods)
{
    // A null instance removes the current resolver; the procedure tables are not looked at then.
    if (!instance) {
        entityResolver_.releaseContainer();
        return;
    }
    // The new resolver is built completely in a local wrapper and pending errors are raised before
    // takeOver. If either step throws, entityResolver_ still holds the previous resolver.
    WKYREntityResolver made(instance, factory, methods, streamFactory, streamMethods);
    throwDeferredError();
    entityResolver_.takeOver(made);
}

// Passes a null instance on to replace without a check here, and adds the context's selector,
// which the caller does not supply.
void KYRParsingContext::setErrorHandler(void* instance, const MOKProc* factory, const MOKProc* methods)
{
    errorHandler_.replace(instance, selector_, factory, methods);
}

// Unlike the resolver, a transcoder cannot be removed by passing null: a null instance is an
// error. Setting an encoding again replaces its wrapper, but the old one is kept in replaced_
// until the context is destroyed.
void KYRParsingContext::setTranscoder(MOKContainer encoding, void* instance, const MOKProc* factory,
                                      const MOKProc* methods)
{
    if (!instance)
        throwNewError("KYRParsingContext::setTranscoder NULL handler", "KYR", 2);
    if (!encoding)
        throwNewError("KYRParsingContext::setTranscoder NULL encoding", "KYR", 2);
    // Created on first use; until then the lookups treat the null table as empty. Eight slots hold
    // four encodings before the table grows.
    if (!transcoders_)
        transcoders_ = new OMOKHashtable(8);
    // Made before the wrapper is allocated, so a failure here has nothing to clean up.
    std::string key = upperKey(encoding);
    auto* made = new WKYRTranscoder(instance, factory, methods, CKYRString(encoding));
    try {
        throwDeferredError();
        // The wrapper it replaces is kept first; storing under a present key
        // then cannot fail.
        auto* old = static_cast<WKYRTranscoder*>(transcoders_->get(key.c_str()));
        // If append throws, the old wrapper is still in the table and only the new one is deleted.
        // If put fails it is for a new key, where old is null, so no wrapper ends up both in
        // replaced_ and in the table.
        if (old)
            replaced_.append(old);
        transcoders_->put(key.c_str(), made);
        if (old)
            old->retire();
    } catch (...) {
        delete made;
        throw;
    }
}

CKYRParsingContext::CKYRParsingContext(MOKContainer container)
    : TMOKContainerBase(container, parsingContextHelper(),
                        [](MOKContainer c, MOKProc* out, bool required) {
                            // These names have to stay the same as those in methodRows below,
                            // under which the procedures are registered.
                            static const ProcName rows[] = {
                                {"getCharSelector", "KYRParsingContext_getCharSelectorMeth"},
                                {"getDTDTokenCallback", "KYRParsingContext_getDTDTokenCallbackMeth"},
                                {"getEntityResolver", "KYRParsingContext_getEntityResolverMeth"},
                                {"getErrorHandler", "KYRParsingContext_getErrorHandlerMeth"},
                                {"getTranscoder", "KYRParsingContext_getTranscoderMeth"},
                                {"getTranscoderNameListEntry", "KYRParsingContext_getTranscoderNameListEntryMeth"},
                                {"getTranscoderNameListLength", "KYRParsingContext_getTranscoderNameListLengthMeth"},
                                {"setDTDTokenCallback", "KYRParsingContext_setDTDTokenCallbackMeth"},
                                {"setEntityResolver", "KYRParsingContext_setEntityResolverMeth"},
                                {"setErrorHandler", "KYRParsingContext_setErrorHandlerMeth"},
                                {"setTranscoder", "KYRParsingContext_setTranscoderMeth"},
                            };
                            return fetchInstanceProcs(rows, std::size(rows), c, required, out);
                        }),
      object_(parsingContextOf(container))
{
}

KYRParsingContext* parsingContextOf(MOKContainer container)
{
    return static_cast<KYRParsingContext*>(requireObject(container, KYR_PARSING_CONTEXT_CLASS));
}

// ---- the registered procedures ---------------------------------------------------

namespace {

void destroyContext(void* instance) { delete static_cast<KYRParsingContext*>(instance); }

// The container gets the context together with destroyContext, so after success the context is
// deleted through that procedure and not here.
MOKError newFunc(MOKContainer* out, KYR_CharSelector selector)
{
    return mokBoundary([&] {
        checkedOut(out);
        *out = nullptr;
        // The names must be acquired first, as the atoms passed to newFullContainer are read from
        // them.
        parsingContextHelper().acquireNames(KYR_PARSING_CONTEXT_CLASS, KYR_PARSING_CONTEXT_INTERFACE);
        auto* context = new KYRParsingContext(selector);
        MOKError failed = host::newFullContainer(out, context, parsingContextHelper().className()->atom(),
                                                 destroyContext, parsingContextHelper().interfaceName()->atom());
        // Without a container nobody else owns the context, so it is deleted here. A missing
        // container with no error reported is treated as out of memory.
        if (failed || !*out) {
            delete context;
            *out = nullptr;
            if (failed)
                throwHostError(failed);
            throwOutOfMemory();
        }
    });
}

// This and the procedures below share one pattern: mokBoundary runs the lambda and supplies the
// MOKError, so the methods may throw. In the assignments the right side is evaluated first, so
// self is resolved before the out pointer is checked.
MOKError getCharSelector(KYR_CharSelector* out, MOKContainer self)
{
    return mokBoundary([&] { *checkedOut(out) = parsingContextOf(self)->getCharSelector(); });
}
MOKError getDTDTokenCallback(void** first, void** second, MOKContainer self)
{
    return mokBoundary([&] { parsingContextOf(self)->getDTDTokenCallback(checkedOut(first), checkedOut(second)); });
}
MOKError getEntityResolver(void** out, MOKContainer self)
{
    return mokBoundary([&] { *checkedOut(out) = parsingContextOf(self)->getEntityResolver(); });
}
MOKError getErrorHandler(void** out, MOKContainer self)
{
    return mokBoundary([&] { *checkedOut(out) = parsingContextOf(self)->getErrorHandler(); });
}
MOKError getTranscoder(void** out, MOKContainer self, MOKContainer encoding)
{
    return mokBoundary([&] { *checkedOut(out) = parsingContextOf(self)->getTranscoder(encoding); });
}
MOKError getTranscoderNameListEntry(char* found, MOKContainer self, std::uint64_t index, MOKContainer* name)
{
    return mokBoundary(
        [&] { parsingContextOf(self)->getTranscoderNameListEntry(checkedOut(found), index, checkedOut(name)); });
}
MOKError getTranscoderNameListLength(std::uint64_t* out, MOKContainer self)
{
    return mokBoundary([&] { *checkedOut(out) = parsingContextOf(self)->getTranscoderNameListLength(); });
}
MOKError setDTDTokenCallback(MOKContainer self, KYRDTDTokenProc proc, void* first, void* second)
{
    return mokBoundary([&] { parsingContextOf(self)->setDTDTokenCallback(proc, first, second); });
}
MOKError setEntityResolver(MOKContainer self, void* instance, const MOKProc* factory, const MOKProc* methods,
                           const MOKProc* streamFactory, const MOKProc* streamMethods)
{
    return mokBoundary([&] {
        parsingContextOf(self)->setEntityResolver(instance, factory, methods, streamFactory, streamMethods);
    });
}
MOKError setErrorHandler(MOKContainer self, void* instance, const MOKProc* factory, const MOKProc* methods)
{
    return mokBoundary([&] { parsingContextOf(self)->setErrorHandler(instance, factory, methods); });
}
MOKError setTranscoder(MOKContainer self, MOKContainer encoding, void* instance, const MOKProc* factory,
                       const MOKProc* methods)
{
    return mokBoundary([&] { parsingContextOf(self)->setTranscoder(encoding, instance, factory, methods); });
}

const MOKRegRow factoryRows[] = {{"NewFunc", "KYRNewParsingContext_NewFunc", asProc(newFunc)}};
const MOKRegRow methodRows[] = {
    {"getCharSelector", "KYRParsingContext_getCharSelectorMeth", asProc(getCharSelector)},
    {"getDTDTokenCallback", "KYRParsingContext_getDTDTokenCallbackMeth", asProc(getDTDTokenCallback)},
    {"getEntityResolver", "KYRParsingContext_getEntityResolverMeth", asProc(getEntityResolver)},
    {"getErrorHandler", "KYRParsingContext_getErrorHandlerMeth", asProc(getErrorHandler)},
    {"getTranscoder", "KYRParsingContext_getTranscoderMeth", asProc(getTranscoder)},
    {"getTranscoderNameListEntry", "KYRParsingContext_getTranscoderNameListEntryMeth",
     asProc(getTranscoderNameListEntry)},
    {"getTranscoderNameListLength", "KYRParsingContext_getTranscoderNameListLengthMeth",
     asProc(getTranscoderNameListLength)},
    {"setDTDTokenCallback", "KYRParsingContext_setDTDTokenCallbackMeth", asProc(setDTDTokenCallback)},
    {"setEntityResolver", "KYRParsingContext_setEntityResolverMeth", asProc(setEntityResolver)},
    {"setErrorHandler", "KYRParsingContext_setErrorHandlerMeth", asProc(setErrorHandler)},
    {"setTranscoder", "KYRParsingContext_setTranscoderMeth", asProc(setTranscoder)},
};
// Stops the build when a row is added or dropped without adjusting KYR_PC_METHODS.
static_assert(std::size(methodRows) == KYR_PC_METHODS);

}  // namespace

// Answers 1 only when both tables are registered; if the factory table fails, the method table is
// not tried.
int registerParsingContextInterfaces()
{
    return registerProcTable(factoryRows, std::size(factoryRows), KYR_NEW_PARSING_CONTEXT_INTERFACE) &&
                   registerProcTable(methodRows, std::size(methodRows), KYR_PARSING_CONTEXT_INTERFACE)
               ? 1
               : 0;
}

// Undoes the registration in reverse order.
void unregisterParsingContextInterfaces()
{
    unregisterInterface(KYR_PARSING_CONTEXT_INTERFACE);
    unregisterInterface(KYR_NEW_PARSING_CONTEXT_INTERFACE);
}

}  // namespace MOK_T_NMT
