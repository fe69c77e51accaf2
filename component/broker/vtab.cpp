// The per-object procedure caches and their counter-stamped refresh.
#include "component/broker/vtab.h"

#include "component/broker/error.h"

#include <cstring>
#include <limits>

namespace MOK_T_NMT {

void MOKVTabGeneric::destroy()
{
    if (signatureAtom)
        host::deleteStringAtom(signatureAtom);
    if (list) {
        if (prev)
            prev->next = next;
        else
            list->head = next;
        if (next)
            next->prev = prev;
        --list->count;
    }
    host::memFree(this);
}

void deleteVTabs(MOKVTabList& list)
{
    // destroy() moves the head on by unlinking, which is what ends this loop.
    while (list.head)
        list.head->destroy();
}

namespace {
// Interns the signature anew, fills the table and marks it valid when complete.
MOKVTabGeneric* refill(MOKVTabGeneric* t, MOKContainer container, const char* signature, MOKFillProc fill)
{
    // Stamped before the fill, so an unregister during it makes the next lookup refill again.
    t->counter = currentUnregisterCount();
    t->valid = false;
    MOKStringAtom atom = host::newStringAtom(signature);
    if (!atom)
        throwOutOfMemory();
    if (t->signatureAtom)
        host::deleteStringAtom(t->signatureAtom);
    t->signatureAtom = atom;
    t->signature = host::cString(atom);
    // Wipes the old pointers, so an entry the fill leaves alone reads null, not a procedure from
    // before the unregister.
    std::memset(static_cast<void*>(t->procs()), 0, sizeof(MOKProc) * t->list->procCount);
    t->valid = fill(container, t->procs(), true) != 0;
    return t->valid ? t : nullptr;
}
}  // namespace

MOKVTabGeneric* getInstanceProcs(MOKVTabList& list, MOKContainer container, MOKFillProc fill)
{
    if (!container)
        throwNoSignature();
    const char* signature = primaryRecord(container)->signature;
    if (!signature)
        throwNoSignature();
    for (MOKVTabGeneric* t = list.head; t; t = t->next) {
        // Compares addresses, not text, relying on signatures being interned.
        if (t->signature != signature)
            continue;
        // Refilled in place: the table keeps its address, so wrappers holding it see the new
        // procedures.
        if (t->counter != currentUnregisterCount())
            return refill(t, container, signature, fill);
        // A failed fill is remembered and not tried again until the unregister count moves.
        return t->valid ? t : nullptr;
    }
    constexpr std::size_t header = sizeof(MOKVTabGeneric);
    std::size_t procs = list.procCount;
    // Keeps the block size from wrapping. With 8-byte pointers and entries the header is 48 bytes,
    // so three procedures take 48 + 24 = 72.
    if (procs > (std::numeric_limits<std::size_t>::max() - header) / sizeof(MOKProc))
        throw OZMException{"Math overflow exception"};
    void* block = host::memAlloc(header + procs * sizeof(MOKProc));
    if (!block)
        throwOutOfMemory();
    auto* t = static_cast<MOKVTabGeneric*>(block);
    *t = MOKVTabGeneric{list.head, nullptr, &list, nullptr, nullptr, 0, false};
    // Linked before filling because refill reads procCount through the list, and a table whose
    // fill throws is then still freed by deleteVTabs.
    if (list.head)
        list.head->prev = t;
    list.head = t;
    ++list.count;
    return refill(t, container, signature, fill);
}

}  // namespace MOK_T_NMT
