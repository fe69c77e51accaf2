// The deferred error slot, the wrapper helpers, procedure copies and the
// container recipe for client instances.
#include "component/api/clientwrapper.h"

#include "component/api/helpers.h"

#include <cstdio>

namespace MOK_T_NMT {

// The new handle is in the slot before the old one is released, so the slot never points to a
// released error. Passing null just empties it.
void setDeferredError(MOKError handle)
{
    DeferredErrorSlot& slot = deferredErrorSlot();
    MOKError old = slot.handle;
    slot.handle = handle;
    host::errorRelease(old);
}

MOKError takeDeferredError()
{
    DeferredErrorSlot& slot = deferredErrorSlot();
    MOKError h = slot.handle;
    slot.handle = nullptr;
    return h;
}

void throwDeferredError()
{
    // The slot is emptied before the throw, so one stored error is thrown once.
    if (MOKError h = takeDeferredError())
        throwHostError(h);
}

bool WKYRClientBase::copyTable(const MOKProc* table, MOKProc* procs, std::size_t count)
{
    std::size_t n = 0;
    if (table)
        for (; n < count && table[n]; ++n)
            procs[n] = table[n];
    // The order of the tests matters: a shorter table ends at its null entry, and table[count] may
    // lie beyond it. With count 9, a table of 5 entries gives n = 5 and is accepted unread past
    // the null; one with a tenth entry is refused, though its first nine are already copied.
    if (table && (n < count || !table[count]))
        return true;
    char message[160];
    std::snprintf(message, sizeof message, "%s::%s, newer client interface not supported", name_, name_);
    setDeferredError(CMOKError(message, "KYR", 2).release());
    return false;
}

void WKYRClientBase::makeContainer(void* instance, const MOKProc* factory, WKYRHelper* helper,
                                   const char* className)
{
    MOKContainer made = nullptr;
    try {
        // Acquiring the name can throw, so it happens inside the try block and before there is a
        // container to give back.
        NameAtom local = helper ? helper->classAtom() : NameAtom(className);
        checkHostError(host::newContainer(&made));
        if (!made)
            return;
        auto destroy = kyr::mok::procAs<MOKDestroyProc>(factory[0]);
        checkHostError(host::registerInstance(made, instance, local.atom(), destroy));
        host::decrementWithoutDelete(made);
        MOKContainer owned = made;
        // Cleared before the holder is filled, so the handler below cannot release a container
        // that was already handed over.
        made = nullptr;
        container_ = ContainerRef(owned);
    } catch (...) {
        // A container the instance could not be registered in holds nothing.
        if (made)
            host::containerRelease(made);
    }
}

void WKYRClientBase::wrap(void* instance, const MOKProc* factory, const MOKProc* methods, MOKProc* procs,
                          std::size_t count, WKYRHelper* helper, const char* className)
{
    // A null factory always fails the copy and stops here, since makeContainer needs the Delete at
    // factory[0]. A refused method table with a factory still gets its container, so the instance
    // has an owner, and the stored error comes out at the next throwDeferredError.
    if (!copyTable(factory ? methods : nullptr, procs, count) && !factory)
        return;
    if (instance)
        makeContainer(instance, factory, helper, className);
}

void WKYRClientBase::missing(const char* method) const
{
    char message[160];
    std::snprintf(message, sizeof message, "%s::%s, client procedure missing", name_, method);
    throwNewError(message, "KYR", 2);
}

}  // namespace MOK_T_NMT
