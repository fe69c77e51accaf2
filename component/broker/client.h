// The broker client: the host broker's procedures in process-wide tables,
// start-up, shut-down and unload, registration and the fetching of procedure
// tables. Everything else in the host layer reaches the broker through here.
#pragma once

#include "kyr/broker.h"
#include "kyr/transformer.h"

#include <cstddef>
#include <cstdint>

namespace MOK_T_NMT {

using kyr::mok::ProcName;

// Any procedure as a table entry.
template <typename F>
MOKProc asProc(F f)
{
    return reinterpret_cast<MOKProc>(f);
}

// One row of a table the library registers.
struct MOKRegRow {
    const char* method;
    const char* procName;
    MOKProc proc;
};

// A core procedure table and the unregister count it was filled at (0: never).
template <std::size_t N>
struct CoreTable {
    MOKProc procs[N];
    std::uint32_t counter;
};

// Process-wide state. Unguarded: start-up, shut-down and unload must not
// overlap other calls into the library.
struct BrokerState {
    KYR_LookupProc lookup;
    MOKProc mok[kyr::mok::kMOKRowCount];
    const volatile std::uint32_t* unregisterCount;
    int32_t primaryOffset;
    bool tablesComplete;
    bool started;
    CoreTable<kyr::mok::kContainerRowCount> container;
    CoreTable<kyr::mok::kErrorRowCount> error;
    CoreTable<kyr::mok::kStringRowCount> string;
    CoreTable<kyr::mok::kMemoryRowCount> memory;
    MOKError genericError;
    MOKError outOfMemoryError;
};
extern BrokerState broker;

// 1 when started (also when it already was), 0 on any failure; never throws.
// A failed start-up leaves nothing recorded, so a later one starts afresh.
int startBrokerClient(KYR_LookupProc lookup);
void stopBrokerClient();
// Process detach: helpers forget the host, and the procedures that release
// references or memory become empty, so later destructors call no host code.
void resetForUnload();

// The lookup's answer; null when the kit is not started.
MOKProc getHostProc(const char* interfaceName, const char* methodName, const char* procName);
// Registers rows in order, stopping at an empty row; 0 at the first refusal
// (earlier rows stay registered), else 1.
int registerProcTable(const MOKRegRow* rows, std::size_t count, const char* interfaceName);
void unregisterInterface(const char* interfaceName);
// Fetches rows from the last to the first into out. 0 without a lookup or when
// one is missing; once the core tables are complete a missing one throws
// CMOKError (empty message, component "MOK", code 0).
int fetchInterfaceProcs(const ProcName* rows, std::size_t count, const char* interfaceName, MOKProc* out);
// For callers that answer null or fall back when an interface is missing:
// fetchInterfaceProcs with its CMOKError caught; 0 leaves every entry null.
int tryFetchInterfaceProcs(const ProcName* rows, std::size_t count, const char* interfaceName, MOKProc* out) noexcept;
// Fetches the methods of a container's interface, first to last; a broker
// error is thrown; 0 when required and one stays null.
int fetchInstanceProcs(const ProcName* rows, std::size_t count, MOKContainer container, bool required, MOKProc* out);

// The unregister count now, 0 before the first start-up.
inline std::uint32_t currentUnregisterCount() { return broker.unregisterCount ? *broker.unregisterCount : 0; }

// The table of a factory interface: fetched on first use, kept, and fetched
// again when the unregister count has moved; while the interface is missing
// every use tries again.
template <std::size_t N>
struct MOKFactoryTable {
    MOKProc procs[N];
    std::uint32_t counter;
    bool valid;

    // The procedures, or null while the interface cannot be had.
    const MOKProc* get(const ProcName (&rows)[N], const char* interfaceName)
    {
        std::uint32_t now = currentUnregisterCount();
        if (!valid || counter != now) {
            counter = now;
            valid = tryFetchInterfaceProcs(rows, N, interfaceName, procs) != 0;
        }
        return valid ? procs : nullptr;
    }
    void forget() { valid = false; }
};

inline const MOKPrimaryRecord* primaryRecord(MOKContainer container)
{
    return reinterpret_cast<const MOKPrimaryRecord*>(reinterpret_cast<const char*>(container) + broker.primaryOffset);
}

// Typed calls through the core tables.
namespace host {
using kyr::mok::procAs;
namespace m = kyr::mok;

inline MOKError newFullContainer(MOKContainer* out, void* instance, MOKStringAtom cls, MOKDestroyProc destroy,
                                 MOKStringAtom iface)
{
    return procAs<MOKNewFullContainerProc>(broker.container.procs[m::kNewFullContainer])(out, instance, cls, destroy,
                                                                                         iface, nullptr, nullptr, nullptr);
}
inline MOKError newContainer(MOKContainer* out)
{
    return procAs<MOKNewContainerProc>(broker.container.procs[m::kNewContainer])(out);
}
inline int32_t containerAddRef(MOKContainer c)
{
    return procAs<MOKAddRefContainerProc>(broker.container.procs[m::kContainerAddRef])(c);
}
inline void containerRelease(MOKContainer c)
{
    procAs<MOKReleaseContainerProc>(broker.container.procs[m::kContainerRelease])(c);
}
inline void decrementWithoutDelete(MOKContainer c)
{
    procAs<MOKDecrementWithoutDeleteProc>(broker.container.procs[m::kDecrementWithoutDelete])(c);
}
inline MOKError registerInstance(MOKContainer c, void* instance, MOKStringAtom cls, MOKDestroyProc destroy)
{
    return procAs<MOKRegisterInstanceProc>(broker.container.procs[m::kRegisterInstance])(c, instance, cls, destroy);
}
inline MOKError getMethod(MOKProc* out, MOKContainer c, MOKStringAtom method, MOKStringAtom proc, int32_t optional)
{
    return procAs<MOKGetMethodProc>(broker.container.procs[m::kGetMethod])(out, c, method, proc, optional);
}
inline MOKError nGetInstance(void** out, MOKContainer c, MOKStringAtom cls)
{
    return procAs<MOKNGetInstanceProc>(broker.container.procs[m::kNGetInstance])(out, c, cls);
}

inline MOKError newError(const char* message, const char* component, int32_t code, void* info,
                         MOKInfoReleaseProc release)
{
    return procAs<MOKNewErrorProc>(broker.error.procs[m::kNewError])(message, component, code, info, release);
}
inline MOKError getCoreError(int32_t which)
{
    return procAs<MOKGetCoreErrorProc>(broker.error.procs[m::kGetCoreError])(which);
}
inline MOKError errorAddRef(MOKError e) { return procAs<MOKErrorAddRefProc>(broker.error.procs[m::kErrorAddRef])(e); }
inline void errorRelease(MOKError e) { procAs<MOKErrorReleaseProc>(broker.error.procs[m::kErrorRelease])(e); }
inline MOKStringAtom errorMessage(MOKError e)
{
    return procAs<MOKErrorGetMessageProc>(broker.error.procs[m::kGetErrorMessage])(e);
}
inline MOKStringAtom errorComponent(MOKError e)
{
    return procAs<MOKErrorGetComponentProc>(broker.error.procs[m::kGetComponent])(e);
}
inline int32_t errorID(MOKError e) { return procAs<MOKErrorGetIDProc>(broker.error.procs[m::kGetID])(e); }

inline MOKStringAtom newStringAtom(const char* text)
{
    return procAs<MOKNewStringAtomProc>(broker.string.procs[m::kNewStringAtom])(text);
}
inline void deleteStringAtom(MOKStringAtom a)
{
    procAs<MOKDeleteStringAtomProc>(broker.string.procs[m::kDeleteStringAtom])(a);
}
inline const char* cString(MOKStringAtom a) { return procAs<MOKGetCStringProc>(broker.string.procs[m::kGetCString])(a); }
inline MOKStringAtom stringAddRef(MOKStringAtom a)
{
    return procAs<MOKAddRefStringAtomProc>(broker.string.procs[m::kStringAddRef])(a);
}

inline void* memAlloc(std::size_t size) { return procAs<MOKMemAllocProc>(broker.memory.procs[m::kAlloc])(size); }
inline void* memRealloc(void* block, std::size_t size)
{
    return procAs<MOKMemReallocProc>(broker.memory.procs[m::kRealloc])(block, size);
}
inline void memFree(void* block) { procAs<MOKMemFreeProc>(broker.memory.procs[m::kFree])(block); }
}  // namespace host

}  // namespace MOK_T_NMT
