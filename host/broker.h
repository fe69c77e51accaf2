// The stand-in MOK broker: a strict host broker of our own for tests and the
// command-line programs, with a leak check and fault injection. Only one broker
// is current at a time; its procedures reach it through a process-wide pointer.
#pragma once

#include "kyr/broker.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

struct MemoryHook;

namespace kyr::host {

// What is still alive, leaving the broker's own persistent errors out, and
// every misuse seen (release of a dead handle, free of an unknown block...).
struct LeakReport {
    std::size_t containers = 0;
    std::size_t errors = 0;
    std::size_t atoms = 0;
    std::size_t blocks = 0;
    std::vector<std::string> misuse;
    bool clean() const { return !containers && !errors && !atoms && !blocks && misuse.empty(); }
    std::string describe() const;
};

// Thrown by memoryHook()'s out-of-memory procedure.
struct OutOfMemory : std::runtime_error {
    OutOfMemory() : std::runtime_error("stand-in broker: out of memory") {}
};

// Strict memory keeps a record of every block (sizes, unknown frees, leaks
// by block); lean memory is the C runtime's 16-byte-aligned malloc and free
// with a count of live blocks only, for programs that measure the library.
enum class MemoryMode { Strict, Lean };

class StandInBroker {
public:
    explicit StandInBroker(MemoryMode mode = MemoryMode::Strict);  // becomes the current broker
    ~StandInBroker();
    StandInBroker(const StandInBroker&) = delete;
    StandInBroker& operator=(const StandInBroker&) = delete;

    static StandInBroker* current();
    // Procedure calls made while no broker was current (they do nothing).
    static std::uint64_t strayCalls();
    // True while one of the broker's procedures runs (its own allocations then
    // are the host's, not the library's).
    static bool insideCall();
    // The lookup procedure a host hands to the library.
    static void* lookup(const char* interfaceName, const char* methodName, const char* procName);

    // The engine's allocation hook over this broker's memory, for tests that run
    // without the broker client kit; a failed allocation throws OutOfMemory.
    static const MemoryHook* memoryHook();

    MemoryMode memoryMode() const { return memoryMode_; }
    // In lean mode blocks counts live blocks; misuse of memory is not seen.
    LeakReport leaks() const;
    // Every call of a broker procedure, lookups included.
    std::uint64_t calls() const { return calls_; }
    std::uint64_t allocCalls() const { return allocCalls_; }
    std::uint64_t lookups() const { return lookups_; }
    std::uint32_t unregisterCount() const { return unregisterCount_; }
    // -1 for a container or error the broker does not know or that is dead.
    int containerRefs(MOKContainer container) const;
    int errorRefs(MOKError error) const;
    int atomRefs(const std::string& text) const;  // 0 when no atom has that text
    MOKError coreError(int which) const { return which == 0 ? generic_ : outOfMemory_; }
    bool registered(const std::string& interfaceName, const std::string& method, const std::string& proc) const;
    std::size_t registeredCount(const std::string& interfaceName) const;
    std::size_t reportedErrors() const { return reported_; }
    // The information block an error was made with; null for a dead or unknown error.
    void* errorInfo(MOKError error) const;

    // Fault injection.
    void setAllocBudget(std::int64_t allocations) { allocBudget_ = allocations; }  // then Alloc/Realloc answer null; -1 never
    void hideProcedure(const std::string& procName) { hidden_.insert(procName); }
    void refuseRegistration(const std::string& procName) { refused_.insert(procName); }
    void setStringAtomBudget(std::int64_t atoms) { atomBudget_ = atoms; }  // then NewStringAtom answers null; -1 never
    void setUnregisterCount(std::uint32_t value) { unregisterCount_ = value; }
    // NewContainer, RegisterInstance and NewFullContainer answer an error.
    void failContainerCreation(bool fail) { failContainers_ = fail; }
    void clearFaults()
    {
        failContainers_ = false;
        allocBudget_ = atomBudget_ = -1;
        hidden_.clear();
        refused_.clear();
    }

    // The procedures; public so that the static trampolines can reach them.
    struct Atom;
    struct Error;
    struct Container;
    void count() { ++calls_; }
    void* find(const char* interfaceName, const char* methodName, const char* procName);
    int32_t registerProc(const char* interfaceName, const char* methodName, const char* procName, MOKProc proc);
    void unregisterInterface(const char* interfaceName);
    const volatile std::uint32_t* unregisterCountAddr() { return &unregisterCount_; }
    void reportError(MOKError error);

    MOKError newFullContainer(MOKContainer* out, void* instance, MOKStringAtom className, MOKDestroyProc destroy,
                              MOKStringAtom interfaceName);
    MOKError newContainer(MOKContainer* out);
    int32_t addRefContainer(MOKContainer container);
    void releaseContainer(MOKContainer container);
    void decrementWithoutDelete(MOKContainer container);
    void deleteUnownedContainer(MOKContainer container);
    MOKError registerInstance(MOKContainer container, void* instance, MOKStringAtom className, MOKDestroyProc destroy);
    MOKError getMethod(MOKProc* out, MOKContainer container, MOKStringAtom method, MOKStringAtom proc, int32_t optional);
    MOKError getInstance(void** out, MOKContainer container);
    MOKError nGetInstance(void** out, MOKContainer container, MOKStringAtom className);
    MOKError getSignature(const char** out, MOKContainer container);
    int32_t* refCountAddr(MOKContainer container);

    MOKError newError(const char* message, const char* component, int32_t code, void* info,
                      MOKInfoReleaseProc releaseInfo);
    MOKError getCoreError(int32_t which);
    MOKError addRefError(MOKError error);
    void releaseError(MOKError error);
    Error* liveError(MOKError error, const char* what);

    MOKStringAtom newAtom(const char* text);
    void deleteAtom(MOKStringAtom atom);
    const char* atomText(MOKStringAtom atom);
    MOKStringAtom addRefAtom(MOKStringAtom atom);

    void* alloc(std::size_t size);
    // Lean memory, which the lookup answers directly in lean mode: the budget
    // and the live count only, no call bookkeeping (calls() and insideCall()
    // do not see these procedures).
    void* leanAlloc(std::size_t size);
    void* leanRealloc(void* block, std::size_t size);
    void leanFree(void* block);
    void* realloc(void* block, std::size_t size);
    void free(void* block);
    std::size_t blockSize(void* block);

    void misuse(std::string what) { misuse_.push_back(std::move(what)); }

private:
    Container* liveContainer(MOKContainer container, const char* what);
    void destroyContainer(Container* c, bool callDestroy);
    Atom* liveAtom(MOKStringAtom atom, const char* what);
    Atom* intern(const char* text);
    void dropAtom(Atom* atom);
    MOKError makeError(const char* message, const char* component, int32_t code, void* info,
                       MOKInfoReleaseProc releaseInfo, bool persistent);
    bool takeBudget(std::int64_t& budget);

    MemoryMode memoryMode_;
    std::size_t leanBlocks_ = 0;  // live blocks in lean mode

    std::uint64_t calls_ = 0;
    std::uint64_t allocCalls_ = 0;
    std::uint64_t lookups_ = 0;
    std::size_t reported_ = 0;
    volatile std::uint32_t unregisterCount_;
    std::int64_t allocBudget_ = -1;
    std::int64_t atomBudget_ = -1;
    bool failContainers_ = false;
    std::set<std::string> hidden_;
    std::set<std::string> refused_;
    std::map<std::tuple<std::string, std::string, std::string>, MOKProc> registry_;
    std::unordered_map<std::string, Atom*> interned_;
    std::unordered_map<const void*, std::unique_ptr<Atom>> atoms_;  // dead ones kept to catch misuse
    std::unordered_map<const void*, std::unique_ptr<Error>> errors_;
    std::unordered_map<const void*, std::unique_ptr<Container>> containers_;
    std::unordered_map<void*, std::size_t> blocks_;
    std::vector<std::string> misuse_;
    MOKError generic_ = nullptr;
    MOKError outOfMemory_ = nullptr;
};

}  // namespace kyr::host
