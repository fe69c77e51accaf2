// Per-object procedure caches: one MOKVTabGeneric per container signature,
// kept in a helper's list and refilled when the broker's unregister count moves.
#pragma once

#include "component/broker/client.h"

namespace MOK_T_NMT {

struct MOKVTabGeneric;

struct MOKVTabList {
    MOKVTabGeneric* head;
    std::uint32_t count;
    std::uint32_t procCount;  // entries in each table of the list
};

// Made in a block from the host memory Alloc; the procedures follow the header.
struct MOKVTabGeneric {
    MOKVTabGeneric* next;
    MOKVTabGeneric* prev;
    MOKVTabList* list;
    MOKStringAtom signatureAtom;
    const char* signature;  // the atom's text
    std::uint32_t counter;  // unregister count when filled
    bool valid;

    MOKProc* procs() { return reinterpret_cast<MOKProc*>(this + 1); }
    // Deletes the signature atom, unlinks the table and frees its block.
    void destroy();
};
static_assert(sizeof(MOKVTabGeneric) % alignof(MOKProc) == 0);

// Fills out with a container's methods; nonzero when complete.
using MOKFillProc = int (*)(MOKContainer container, MOKProc* out, bool required);

// The cached table for the container's signature, filled or refreshed as
// needed; null when it could not be filled. A null container or a container
// without signature throws "couldn't get signature".
MOKVTabGeneric* getInstanceProcs(MOKVTabList& list, MOKContainer container, MOKFillProc fill);

// Destroys every table of the list.
void deleteVTabs(MOKVTabList& list);

}  // namespace MOK_T_NMT
