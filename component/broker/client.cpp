// Start-up, shut-down and unload of the broker client, registration, and the
// fetching of procedure tables; also the engine's allocation hook over the
// host memory interface, installed while the client is started.
#include "component/broker/client.h"

#include "component/broker/error.h"
#include "component/broker/holders.h"
#include "component/broker/lazy.h"
#include "engine/base/memory.h"

#include <iterator>

namespace MOK_T_NMT {

namespace {
namespace m = kyr::mok;

// Empty procedures: what every slot holds until a table is fetched, and what
// the releasing slots hold again after unload. They answer null or 0.
MOKError emptyNewFullContainer(MOKContainer* out, void*, MOKStringAtom, MOKDestroyProc, MOKStringAtom, void*, void*,
                               void*)
{
    // The null error returned reads as success, so the out value is cleared to keep the caller
    // from using an unset container.
    if (out)
        *out = nullptr;
    return nullptr;
}
MOKError emptyNewContainer(MOKContainer* out)
{
    if (out)
        *out = nullptr;
    return nullptr;
}
MOKError emptyClone(MOKContainer* out, MOKContainer) { return emptyNewContainer(out); }
int32_t emptyContainerAddRef(MOKContainer) { return 0; }
void emptyContainerProc(MOKContainer) {}
MOKError emptyRegisterInterface(MOKContainer, MOKStringAtom) { return nullptr; }
MOKError emptyRegisterInstance(MOKContainer, void*, MOKStringAtom, MOKDestroyProc) { return nullptr; }
MOKError emptyGetMethod(MOKProc* out, MOKContainer, MOKStringAtom, MOKStringAtom, int32_t)
{
    if (out)
        *out = nullptr;
    return nullptr;
}
MOKError emptyGetInstance(void** out, MOKContainer)
{
    if (out)
        *out = nullptr;
    return nullptr;
}
MOKError emptyNGetInstance(void** out, MOKContainer, MOKStringAtom) { return emptyGetInstance(out, nullptr); }
MOKError emptyGetSignature(const char** out, MOKContainer)
{
    if (out)
        *out = nullptr;
    return nullptr;
}
int32_t* emptyRefCountAddr(MOKContainer) { return nullptr; }
int32_t emptyOffset() { return 0; }

MOKError emptyNewError(const char*, const char*, int32_t, void*, MOKInfoReleaseProc) { return nullptr; }
MOKError emptyGetCoreError(int32_t) { return nullptr; }
// Hands the same handle back, so code that stores the result of an add-ref keeps its value even
// though nothing is counted.
MOKError emptyErrorAddRef(MOKError e) { return e; }
void emptyErrorRelease(MOKError) {}
MOKStringAtom emptyErrorAtom(MOKError) { return nullptr; }
int32_t emptyErrorID(MOKError) { return 0; }
void* emptyErrorInfo(MOKError) { return nullptr; }

MOKStringAtom emptyNewStringAtom(const char*) { return nullptr; }
void emptyDeleteStringAtom(MOKStringAtom) {}
const char* emptyCString(MOKStringAtom) { return ""; }
MOKStringAtom emptyStringAddRef(MOKStringAtom a) { return a; }

void* emptyAlloc(std::size_t) { return nullptr; }
void* emptyRealloc(void*, std::size_t) { return nullptr; }
void emptyFree(void*) {}
std::size_t emptyBlockSize(void*) { return 0; }

void emptyTables()
{
    // The entries of these four arrays must stand in the order of the row indexes in kyr::mok,
    // because calls cast a slot to the type its index implies. The assertion below compares only
    // the sizes, so two swapped entries would still compile.
    const MOKProc container[] = {
        asProc(emptyNewFullContainer), asProc(emptyNewContainer),     asProc(emptyClone),
        asProc(emptyContainerAddRef),  asProc(emptyContainerProc),    asProc(emptyContainerProc),
        asProc(emptyContainerProc),    asProc(emptyRegisterInterface), asProc(emptyRegisterInstance),
        asProc(emptyGetMethod),        asProc(emptyGetMethod),        asProc(emptyGetInstance),
        asProc(emptyNGetInstance),     asProc(emptyGetSignature),     asProc(emptyRefCountAddr),
        asProc(emptyOffset)};
    const MOKProc error[] = {asProc(emptyNewError),  asProc(emptyGetCoreError), asProc(emptyErrorAddRef),
                             asProc(emptyErrorRelease), asProc(emptyErrorAtom), asProc(emptyErrorAtom),
                             asProc(emptyErrorID),   asProc(emptyErrorInfo)};
    const MOKProc string[] = {asProc(emptyNewStringAtom), asProc(emptyDeleteStringAtom), asProc(emptyCString),
                              asProc(emptyStringAddRef)};
    const MOKProc memory[] = {asProc(emptyAlloc), asProc(emptyRealloc), asProc(emptyFree), asProc(emptyBlockSize)};
    static_assert(std::size(container) == m::kContainerRowCount && std::size(error) == m::kErrorRowCount &&
                  std::size(string) == m::kStringRowCount && std::size(memory) == m::kMemoryRowCount);
    // Only the procedures are set. The counters stay at 0, which marks the tables as never
    // fetched.
    for (std::size_t i = 0; i < m::kContainerRowCount; ++i)
        broker.container.procs[i] = container[i];
    for (std::size_t i = 0; i < m::kErrorRowCount; ++i)
        broker.error.procs[i] = error[i];
    for (std::size_t i = 0; i < m::kStringRowCount; ++i)
        broker.string.procs[i] = string[i];
    for (std::size_t i = 0; i < m::kMemoryRowCount; ++i)
        broker.memory.procs[i] = memory[i];
}

// Static set-up: nothing calls the host before start-up.
struct StaticSetUp {
    // Runs during static initialization, before the definition of broker further down. That works
    // because broker has static storage and no initializer of its own: it is zeroed beforehand and
    // nothing later overwrites these entries.
    StaticSetUp() { emptyTables(); }
} staticSetUp;

// The engine's allocation hook over the host memory.
const MemoryHook hostMemoryHook = {
    [](std::size_t size) { return host::memAlloc(size); },
    [](void* block, std::size_t size) { return host::memRealloc(block, size); },
    [](void* block) { host::memFree(block); },
    [] { MOK_T_NMT::throwOutOfMemory(); },
};

// Fetches a core table unless it was filled at the current count; a table is
// only replaced when complete.
template <std::size_t N>
bool refreshCoreTable(CoreTable<N>& table, const ProcName (&rows)[N], const char* interfaceName)
{
    // Needs broker.unregisterCount to be set. The count is read once, before fetching, so if it
    // moves during the fetch the table keeps the older count and the next refresh fetches again.
    std::uint32_t now = *broker.unregisterCount;
    if (table.counter == now)
        return true;
    // Fetched into a local array because fetchInterfaceProcs may fail halfway; the procedures in
    // use stay intact until the whole set is there.
    MOKProc fetched[N] = {};
    if (!fetchInterfaceProcs(rows, N, interfaceName, fetched))
        return false;
    for (std::size_t i = 0; i < N; ++i)
        table.procs[i] = fetched[i];
    table.counter = now;
    return true;
}

// Takes over the caller's reference to handle and gives up the one held before. The slot is
// changed before the release, so it does not name a released error meanwhile.
void replaceHeld(MOKError& held, MOKError handle)
{
    MOKError old = held;
    held = handle;
    host::errorRelease(old);
}

bool holdCoreErrors()
{
    // The position in this array is the number passed to getCoreError: 0 for the generic error, 1
    // for out of memory.
    MOKError* held[] = {&broker.genericError, &broker.outOfMemoryError};
    for (int which = 0; which < 2; ++which) {
        MOKError e = host::getCoreError(which);
        // The held slot gets a reference of its own, after which the one answered by getCoreError
        // is given back.
        replaceHeld(*held[which], host::errorAddRef(e));
        host::errorRelease(e);
    }
    // Only the generic error is required; a null out-of-memory error does not fail the start-up.
    return broker.genericError != nullptr;
}

bool startSteps()
{
    for (std::size_t i = 0; i < m::kMOKRowCount; ++i) {
        broker.mok[i] = reinterpret_cast<MOKProc>(
            broker.lookup(MOK_INTERFACE, m::mokProcs[i].method, m::mokProcs[i].proc));
        if (!broker.mok[i])
            return false;
    }
    // The address is kept, not the value, so later reads see the host's current count. It must be
    // known before the first refreshCoreTable, which reads through it.
    broker.unregisterCount = m::procAs<MOKGetUnregisterCountAddrProc>(broker.mok[m::kGetUnregisterCountAddr])();
    if (!broker.unregisterCount)
        return false;
    // stopBrokerClient leaves this flag set, so a restart has to clear it. While it is false, a
    // missing core procedure makes fetchInterfaceProcs answer 0 instead of throwing.
    broker.tablesComplete = false;
    if (!refreshCoreTable(broker.container, m::containerProcs, MOK_CONTAINER_INTERFACE))
        return false;
    // Must follow the container table, whose procedure it calls. primaryRecord adds this offset to
    // a container's address.
    broker.primaryOffset =
        m::procAs<MOKGetOffsetToPrimaryInstProc>(broker.container.procs[m::kGetOffsetToPrimaryInstance])();
    if (!refreshCoreTable(broker.error, m::errorProcs, MOK_ERROR_INTERFACE))
        return false;
    // Needs the error table just filled; through the empty procedures getCoreError would answer
    // null and the start-up would fail.
    if (!holdCoreErrors())
        return false;
    if (!refreshCoreTable(broker.string, m::stringProcs, MOK_STRING_INTERFACE) ||
        !refreshCoreTable(broker.memory, m::memoryProcs, MOK_MEMORY_INTERFACE))
        return false;
    // From here on a missing procedure throws CMOKError; during start-up startBrokerClient catches
    // it.
    broker.tablesComplete = true;
    if (!startLazyTerminateList())
        return false;
    broker.started = true;
    // Installed last, once the memory table is filled and no later step can fail, so forgetStart
    // has no hook to remove.
    installMemoryHook(&hostMemoryHook);
    return true;
}

// A failed start-up keeps nothing, so that the next one starts afresh; the
// core tables stay with the counts they were filled at.
void forgetStart()
{
    // The held errors are released through the error table, which this function leaves in place.
    // If that table was never fetched, the empty procedure takes the call.
    replaceHeld(broker.outOfMemoryError, nullptr);
    replaceHeld(broker.genericError, nullptr);
    broker.lookup = nullptr;
    for (MOKProc& p : broker.mok)
        p = nullptr;
    // With the address gone, currentUnregisterCount answers 0 until the next successful start-up.
    broker.unregisterCount = nullptr;
    broker.tablesComplete = false;
    broker.started = false;
}
}  // namespace

BrokerState broker;

int startBrokerClient(KYR_LookupProc lookup)
{
    // The recorded lookup is the mark of a started client. A second call therefore answers 1 and
    // ignores its argument, even a different or null lookup.
    if (broker.lookup)
        return 1;
    if (!lookup)
        return 0;
    // Recorded before the steps run, since they and fetchInterfaceProcs call through it.
    broker.lookup = lookup;
    bool ok = false;
    try {
        ok = startSteps();
    } catch (...) {
        ok = false;
    }
    // Clearing the lookup here matters most: left in place, it would make the next call answer 1
    // for a client that never started.
    if (!ok)
        forgetStart();
    return ok ? 1 : 0;
}

void stopBrokerClient()
{
    // Makes a repeated stop, or one without a successful start, do nothing.
    if (!broker.started)
        return;
    broker.started = false;
    // Runs while the lookup, the tables and the memory hook are still in place, so that
    // terminating can still use them.
    terminateLazyTerminateList();
    replaceHeld(broker.genericError, nullptr);
    replaceHeld(broker.outOfMemoryError, nullptr);
    // Allows a new start-up. The core tables keep their procedures and counters, so a restart at
    // an unchanged count does not fetch them again.
    broker.lookup = nullptr;
    // A hook that someone else installed in the meantime is left alone.
    if (memoryHook() == &hostMemoryHook)
        installMemoryHook(nullptr);
}

void resetForUnload()
{
    forgetLazyTerminateList();
    // Only these slots are emptied; the others still hold host procedures. Add-ref of errors goes
    // along with their release, so copying an error and dropping the copy both stay off the host.
    broker.container.procs[m::kContainerRelease] = asProc(emptyContainerProc);
    broker.string.procs[m::kDeleteStringAtom] = asProc(emptyDeleteStringAtom);
    broker.error.procs[m::kErrorAddRef] = asProc(emptyErrorAddRef);
    broker.error.procs[m::kErrorRelease] = asProc(emptyErrorRelease);
    broker.memory.procs[m::kFree] = asProc(emptyFree);
}

MOKProc getHostProc(const char* interfaceName, const char* methodName, const char* procName)
{
    if (!broker.lookup)
        return nullptr;
    return reinterpret_cast<MOKProc>(broker.lookup(interfaceName, methodName, procName));
}

int registerProcTable(const MOKRegRow* rows, std::size_t count, const char* interfaceName)
{
    // The slot is null before a start-up and after a failed one, and registration then answers 0.
    // A stop does not clear it.
    auto reg = m::procAs<MOKRegisterProcAddressProc>(broker.mok[m::kRegisterProcAddress]);
    if (!reg)
        return 0;
    for (std::size_t i = 0; i < count && rows[i].method; ++i)
        if (!reg(interfaceName, rows[i].method, rows[i].procName, rows[i].proc))
            return 0;
    return 1;
}

void unregisterInterface(const char* interfaceName)
{
    // Tests the slot and not broker.started, so an interface can still be unregistered after
    // stopBrokerClient.
    if (auto unreg = m::procAs<MOKUnregisterInterfaceProc>(broker.mok[m::kUnregisterInterface]))
        unreg(interfaceName);
}

int fetchInterfaceProcs(const ProcName* rows, std::size_t count, const char* interfaceName, MOKProc* out)
{
    if (!broker.lookup) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = nullptr;
        return 0;
    }
    // Stops at the first missing row, leaving lower entries unwritten. With three rows and the
    // middle one missing, out[2] is filled, out[1] is null and out[0] is untouched, so callers
    // must not use out after a 0.
    for (std::size_t i = count; i-- > 0;) {
        out[i] = reinterpret_cast<MOKProc>(broker.lookup(interfaceName, rows[i].method, rows[i].proc));
        if (!out[i]) {
            if (broker.tablesComplete)
                throw CMOKError("", "MOK", 0);
            return 0;
        }
    }
    return 1;
}

int tryFetchInterfaceProcs(const ProcName* rows, std::size_t count, const char* interfaceName, MOKProc* out) noexcept
{
    int found = 0;
    try {
        found = fetchInterfaceProcs(rows, count, interfaceName, out);
    } catch (...) {
        found = 0;
    }
    // Clears what a partial fetch left behind, including when it ended by throwing.
    if (!found)
        for (std::size_t i = 0; i < count; ++i)
            out[i] = nullptr;
    return found;
}

int fetchInstanceProcs(const ProcName* rows, std::size_t count, MOKContainer container, bool required, MOKProc* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        NameAtom method(rows[i].method);
        NameAtom proc(rows[i].proc);
        // Cleared first, so the test below finds null if the host reports no error and writes
        // nothing.
        out[i] = nullptr;
        // The last argument is the optional flag, hence the inversion. For optional methods a
        // missing one leaves its entry null and the loop goes on, so an answer of 1 does not mean
        // that every entry is set.
        checkHostError(host::getMethod(&out[i], container, method.atom(), proc.atom(), required ? 0 : 1));
        if (required && !out[i])
            return 0;
    }
    return 1;
}

}  // namespace MOK_T_NMT
