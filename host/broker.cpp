// The stand-in MOK broker: reference-counted containers, errors and interned
// atoms, a procedure registry, 16-byte-aligned memory, and the static
// procedures the lookup hands out, each reaching the current broker.
#include "host/broker.h"

#include "engine/base/memory.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace kyr::host {

namespace {
// Implements a broker that checks how its callers use it. lookup hands out plain function
// pointers; behind them, static trampolines find the broker through currentBroker and forward to
// its members. Handles are addresses of records kept in maps, and dead atoms, errors and
// containers stay in those maps, so a late use is recognized and noted as misuse instead of
// touching freed memory. Containers and errors hold counted references to atoms, and leaks() tells
// what is still held. The file-level state has no lock, so calls must not run in parallel.
StandInBroker* currentBroker = nullptr;
// The first broker starts at 0x1000 and the second at 0x2000, so a count remembered from an
// earlier broker is unlikely to match the new one.
std::uint32_t nextCounterSeed = 0x1000;  // each broker starts its counter elsewhere
std::uint64_t strayCallCount = 0;           // calls made while no broker is current
}  // namespace

// A text has at most one live record, so equal names can be compared by pointer. refs covers every
// holder, pins included: with refs 3 and pins 1, two references belong to others than the
// persistent errors. At 0 the record is marked dead but kept.
struct StandInBroker::Atom {
    std::string text;
    int refs = 0;
    int pins = 0;  // references held by the broker's persistent errors
    bool alive = true;
};

// Starts with one reference, which belongs to whoever asked for the error. It holds one reference
// on each of its two atoms until its last release. A persistent error never dies through releases.
struct StandInBroker::Error {
    int refs = 1;
    bool alive = true;
    bool persistent = false;
    Atom* message = nullptr;
    Atom* component = nullptr;
    int32_t code = 0;
    // Opaque to the broker; it is only handed back, and passed to releaseInfo when the error dies.
    void* info = nullptr;
    MOKInfoReleaseProc releaseInfo = nullptr;
};

// The head is a separate allocation whose address is the handle. It stays allocated after the
// container's death, so the handle's address is not reused for another container while this broker
// exists.
struct StandInBroker::Container {
    // What the handle points at: the primary record sits after a header, at the
    // offset GetOffsetToPrimaryInstance answers.
    struct Head {
        // Changes to the dead value on destruction, visible through the handle; the checks in this
        // code go by alive instead.
        std::uint32_t magic;
        // May be 0 while the container is still alive, after decrementWithoutDelete. refCountAddr
        // gives out its address, so the head must not move.
        int32_t refs;
        std::uint64_t serial;
        // Its text pointers borrow from the atoms the container holds, and are cleared when the
        // container is destroyed.
        MOKPrimaryRecord primary;
    };
    // className is null or a counted reference; destroy may be null, and then nothing is run for
    // the instance.
    struct Instance {
        Atom* className;
        void* instance;
        MOKDestroyProc destroy;
    };
    std::unique_ptr<Head> head;
    bool alive = true;
    Atom* interfaceName = nullptr;
    std::vector<Instance> instances;  // the primary one first
};

namespace {
constexpr std::uint32_t kLiveMagic = 0x4D4F4B43;
constexpr std::uint32_t kDeadMagic = 0xDEADC0DE;
std::uint64_t nextSerial = 1;

// A depth and not a flag, because a destroy or release procedure may call the broker again from
// inside a call.
int callDepth = 0;  // above 0 while a broker procedure runs

// Entry into a broker procedure: counts the call and marks the time inside.
class Call {
public:
    // The broker is read once, so the whole call works on the same one. The depth rises even
    // without a broker, to match the decrement in the destructor.
    Call() : b_(currentBroker)
    {
        ++callDepth;
        if (b_)
            b_->count();
        else
            ++strayCallCount;
    }
    ~Call() { --callDepth; }
    // A copy would lower the depth a second time.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    explicit operator bool() const { return b_ != nullptr; }
    StandInBroker* operator->() const { return b_; }

private:
    StandInBroker* b_;
};

// The procedures the lookup answers, one static trampoline each.
int32_t pRegisterProcAddress(const char* i, const char* m, const char* p, MOKProc f)
{
    // b lives to the end of the body, so the depth also covers the forwarded call. Without a
    // broker the call is counted as stray and answers 0.
    Call b;
    return b ? b->registerProc(i, m, p, f) : 0;
}
void pUnregisterInterface(const char* i)
{
    // Declared in the if statement, b lives through the forwarded call as well.
    if (Call b; b)
        b->unregisterInterface(i);
}
const volatile std::uint32_t* pGetUnregisterCountAddr()
{
    // Callers read through the returned address, so there must be a valid one even without a
    // broker; being static, it outlives the call. Its value is nonzero, like that of a real
    // counter.
    static const volatile std::uint32_t none = 1;
    Call b;
    return b ? b->unregisterCountAddr() : &none;
}
void pReportError(MOKError e)
{
    if (Call b; b)
        b->reportError(e);
}
int32_t pIsMultiThreaded()
{
    // Present for its bookkeeping alone; the answer does not depend on a broker.
    Call call;
    return 0;
}

MOKError pNewFullContainer(MOKContainer* out, void* instance, MOKStringAtom cls, MOKDestroyProc destroy,
                           MOKStringAtom iface, void*, void*, void*)
{
    Call b;
    return b ? b->newFullContainer(out, instance, cls, destroy, iface) : nullptr;
}
MOKError pNewContainer(MOKContainer* out)
{
    Call b;
    return b ? b->newContainer(out) : nullptr;
}
MOKError pCloneContainer(MOKContainer* out, MOKContainer)
{
    Call b;
    // Cleared before anything else, so the caller is not left with an old handle on either path.
    if (out)
        *out = nullptr;
    return b ? b->newError("CloneContainer is not offered by this broker", "MOK", 0, nullptr, nullptr) : nullptr;
}
int32_t pAddRefContainer(MOKContainer c)
{
    Call b;
    return b ? b->addRefContainer(c) : 0;
}
void pReleaseContainer(MOKContainer c)
{
    if (Call b; b)
        b->releaseContainer(c);
}
void pDecrementWithoutDelete(MOKContainer c)
{
    if (Call b; b)
        b->decrementWithoutDelete(c);
}
void pDeleteUnownedContainer(MOKContainer c)
{
    if (Call b; b)
        b->deleteUnownedContainer(c);
}
MOKError pRegisterInterface(MOKContainer, MOKStringAtom)
{
    Call b;
    return b ? b->newError("RegisterInterface is not offered by this broker", "MOK", 0, nullptr, nullptr) : nullptr;
}
MOKError pRegisterInstance(MOKContainer c, void* instance, MOKStringAtom cls, MOKDestroyProc destroy)
{
    Call b;
    return b ? b->registerInstance(c, instance, cls, destroy) : nullptr;
}
MOKError pGetMethod(MOKProc* out, MOKContainer c, MOKStringAtom m, MOKStringAtom p, int32_t optional)
{
    Call b;
    return b ? b->getMethod(out, c, m, p, optional) : nullptr;
}
MOKError pGetInstance(void** out, MOKContainer c)
{
    Call b;
    return b ? b->getInstance(out, c) : nullptr;
}
MOKError pNGetInstance(void** out, MOKContainer c, MOKStringAtom cls)
{
    Call b;
    return b ? b->nGetInstance(out, c, cls) : nullptr;
}
MOKError pGetSignature(const char** out, MOKContainer c)
{
    Call b;
    return b ? b->getSignature(out, c) : nullptr;
}
int32_t* pGetRefCountAddr(MOKContainer c)
{
    Call b;
    return b ? b->refCountAddr(c) : nullptr;
}
int32_t pGetOffsetToPrimaryInst()
{
    Call call;
    // The same for every container, so no handle or broker is needed. The handle plus this offset
    // is the address of the primary record: 4 bytes of magic, 4 of refs and 8 of serial make it
    // 16.
    return static_cast<int32_t>(offsetof(StandInBroker::Container::Head, primary));
}

MOKError pNewError(const char* message, const char* component, int32_t code, void* info, MOKInfoReleaseProc rel)
{
    Call b;
    return b ? b->newError(message, component, code, info, rel) : nullptr;
}
MOKError pGetCoreError(int32_t which)
{
    Call b;
    return b ? b->getCoreError(which) : nullptr;
}
MOKError pErrorAddRef(MOKError e)
{
    Call b;
    return b ? b->addRefError(e) : e;
}
void pErrorRelease(MOKError e)
{
    if (Call b; b)
        b->releaseError(e);
}
MOKStringAtom pErrorGetMessage(MOKError e)
{
    Call b;
    // The text names the operation in the misuse note if the error is dead. The atom is answered
    // without a new reference, so a caller who keeps it past the error's release must add one.
    auto* r = b ? b->liveError(e, "GetErrorMessage") : nullptr;
    return r ? reinterpret_cast<MOKStringAtom>(r->message) : nullptr;
}
MOKStringAtom pErrorGetComponent(MOKError e)
{
    Call b;
    auto* r = b ? b->liveError(e, "GetComponent") : nullptr;
    return r ? reinterpret_cast<MOKStringAtom>(r->component) : nullptr;
}
int32_t pErrorGetID(MOKError e)
{
    Call b;
    // 0 is also a possible code, so the answer alone does not tell a dead error from a live one.
    auto* r = b ? b->liveError(e, "GetID") : nullptr;
    return r ? r->code : 0;
}
void* pGetErrorInfo(MOKError e)
{
    Call b;
    auto* r = b ? b->liveError(e, "GetErrorInfo") : nullptr;
    return r ? r->info : nullptr;
}

MOKStringAtom pNewStringAtom(const char* text)
{
    Call b;
    return b ? b->newAtom(text) : nullptr;
}
void pDeleteStringAtom(MOKStringAtom a)
{
    if (Call b; b)
        b->deleteAtom(a);
}
const char* pGetCString(MOKStringAtom a)
{
    Call b;
    return b ? b->atomText(a) : nullptr;
}
MOKStringAtom pAddRefStringAtom(MOKStringAtom a)
{
    Call b;
    return b ? b->addRefAtom(a) : nullptr;
}

void* pMemAlloc(std::size_t size)
{
    Call b;
    return b ? b->alloc(size) : nullptr;
}
void* pMemRealloc(void* block, std::size_t size)
{
    Call b;
    return b ? b->realloc(block, size) : nullptr;
}
void pMemFree(void* block)
{
    if (Call b; b)
        b->free(block);
}
std::size_t pMemGetBlockSize(void* block)
{
    Call b;
    return b ? b->blockSize(block) : 0;
}

template <typename F>
MOKProc asProc(F f)
{
    // The result only carries the address; it must be cast back to the procedure's own type before
    // it is called.
    return reinterpret_cast<MOKProc>(f);
}

// Built-in procedures, in the row order of the shared name tables.
const MOKProc mokTable[] = {asProc(pRegisterProcAddress), asProc(pReportError), asProc(pUnregisterInterface),
                            asProc(pGetUnregisterCountAddr), asProc(pIsMultiThreaded)};
// pGetMethod stands twice because two neighbouring rows of the name table share it.
const MOKProc containerTable[] = {
    asProc(pNewFullContainer), asProc(pNewContainer),  asProc(pCloneContainer),   asProc(pAddRefContainer),
    asProc(pReleaseContainer), asProc(pDecrementWithoutDelete), asProc(pDeleteUnownedContainer),
    asProc(pRegisterInterface), asProc(pRegisterInstance), asProc(pGetMethod), asProc(pGetMethod),
    asProc(pGetInstance),      asProc(pNGetInstance),  asProc(pGetSignature),     asProc(pGetRefCountAddr),
    asProc(pGetOffsetToPrimaryInst)};
const MOKProc errorTable[] = {asProc(pNewError),        asProc(pGetCoreError),      asProc(pErrorAddRef),
                              asProc(pErrorRelease),    asProc(pErrorGetMessage),   asProc(pErrorGetComponent),
                              asProc(pErrorGetID),      asProc(pGetErrorInfo)};
const MOKProc stringTable[] = {asProc(pNewStringAtom), asProc(pDeleteStringAtom), asProc(pGetCString),
                               asProc(pAddRefStringAtom)};
const MOKProc memoryTable[] = {asProc(pMemAlloc), asProc(pMemRealloc), asProc(pMemFree), asProc(pMemGetBlockSize)};

// What the lookup answers for memory in lean mode: straight to the current
// broker's lean memory, without the call bookkeeping of the others.
void* pLeanAlloc(std::size_t size)
{
    // No Call object is made here, so neither the call count nor the depth changes; a missing
    // broker is still noted as a stray call.
    StandInBroker* b = currentBroker;
    if (!b)
        ++strayCallCount;
    return b ? b->leanAlloc(size) : nullptr;
}
void* pLeanRealloc(void* block, std::size_t size)
{
    StandInBroker* b = currentBroker;
    if (!b)
        ++strayCallCount;
    return b ? b->leanRealloc(block, size) : nullptr;
}
void pLeanFree(void* block)
{
    StandInBroker* b = currentBroker;
    if (!b)
        ++strayCallCount;
    else
        b->leanFree(block);
}
// Must keep the row order of memoryTable, since find swaps one for the other under the same index.
const MOKProc leanMemoryTable[] = {asProc(pLeanAlloc), asProc(pLeanRealloc), asProc(pLeanFree),
                                   asProc(pMemGetBlockSize)};

// names and procs are parallel arrays of count entries: row n of one belongs to row n of the
// other.
struct BuiltIn {
    const char* interfaceName;
    const kyr::mok::ProcName* names;
    const MOKProc* procs;
    std::size_t count;
};
const BuiltIn builtIns[] = {
    {MOK_INTERFACE, kyr::mok::mokProcs, mokTable, kyr::mok::kMOKRowCount},
    {MOK_CONTAINER_INTERFACE, kyr::mok::containerProcs, containerTable, kyr::mok::kContainerRowCount},
    {MOK_ERROR_INTERFACE, kyr::mok::errorProcs, errorTable, kyr::mok::kErrorRowCount},
    {MOK_STRING_INTERFACE, kyr::mok::stringProcs, stringTable, kyr::mok::kStringRowCount},
    {MOK_MEMORY_INTERFACE, kyr::mok::memoryProcs, memoryTable, kyr::mok::kMemoryRowCount},
};
// These checks catch a missing or extra row but not two swapped ones, which would hand out a
// procedure under the wrong name and signature.
static_assert(std::size(mokTable) == kyr::mok::kMOKRowCount);
static_assert(std::size(containerTable) == kyr::mok::kContainerRowCount);
static_assert(std::size(errorTable) == kyr::mok::kErrorRowCount);
static_assert(std::size(stringTable) == kyr::mok::kStringRowCount);
static_assert(std::size(memoryTable) == kyr::mok::kMemoryRowCount);

bool empty(const char* s) { return !s || !*s; }

// Lets memory requested through the hook fall under the broker's budgets and leak count. It enters
// through the counted trampolines in both modes; in lean mode the members then pass the request
// on. The last entry reports exhaustion by throwing.
const MemoryHook standInHook = {
    [](std::size_t size) { return pMemAlloc(size); },
    [](void* block, std::size_t size) { return pMemRealloc(block, size); },
    [](void* block) { pMemFree(block); },
    [] { throw OutOfMemory(); },
};
}  // namespace

// Gives one line such as "containers 1, errors 0, atoms 2, blocks 0", followed by each misuse note
// after a semicolon.
std::string LeakReport::describe() const
{
    std::string s = "containers " + std::to_string(containers) + ", errors " + std::to_string(errors) + ", atoms " +
                    std::to_string(atoms) + ", blocks " + std::to_string(blocks);
    for (const auto& m : misuse)
        s += "; " + m;
    return s;
}

StandInBroker::StandInBroker(MemoryMode mode) : memoryMode_(mode), unregisterCount_(nextCounterSeed)
{
    nextCounterSeed += 0x1000;
    // Past 0xFFFFF000 the sum wraps to 0, which is skipped because a counter must not start there.
    if (nextCounterSeed == 0)
        nextCounterSeed = 0x1000;
    if (currentBroker)
        std::abort();  // one broker at a time
    currentBroker = this;
    // The broker keeps one reference to each core error for its whole life. Both intern "MOK" as
    // component, so that atom has refs 2 and pins 2 and does not count as a leak.
    generic_ = makeError("MOK: generic error", "MOK", 0, nullptr, nullptr, true);
    outOfMemory_ = makeError("MOK: out of memory", "MOK", 1, nullptr, nullptr, true);
}

StandInBroker::~StandInBroker()
{
    // Cleared first, so a later call is counted as stray instead of reaching a destroyed broker.
    // Destroy procedures of containers still alive are not run. Strict blocks still held are freed
    // below; lean ones are only counted, so they cannot be found here.
    currentBroker = nullptr;
    for (auto& [block, size] : blocks_)
        std::free(block);
}

StandInBroker* StandInBroker::current() { return currentBroker; }

// True as well inside destroy and release procedures the broker runs, but the lean memory
// procedures do not raise the depth.
bool StandInBroker::insideCall() { return callDepth > 0; }

std::uint64_t StandInBroker::strayCalls() { return strayCallCount; }

const MemoryHook* StandInBroker::memoryHook() { return &standInHook; }

void* StandInBroker::lookup(const char* interfaceName, const char* methodName, const char* procName)
{
    Call b;
    if (!b)
        return nullptr;
    ++b->lookups_;
    return b->find(interfaceName, methodName, procName);
}

void* StandInBroker::find(const char* i, const char* m, const char* p)
{
    // The hidden names are tested before both sources, so hiding a procedure covers built-in and
    // registered ones alike.
    if (empty(i) || empty(m) || empty(p) || hidden_.count(p))
        return nullptr;
    for (const BuiltIn& table : builtIns) {
        if (std::strcmp(table.interfaceName, i) != 0)
            continue;
        for (std::size_t n = 0; n < table.count; ++n)
            if (!std::strcmp(table.names[n].method, m) && !std::strcmp(table.names[n].proc, p)) {
                // Only the memory rows differ between the modes, and n stays valid because both
                // tables share one row order.
                const MOKProc* procs =
                    memoryMode_ == MemoryMode::Lean && table.procs == memoryTable ? leanMemoryTable : table.procs;
                return reinterpret_cast<void*>(procs[n]);
            }
    }
    // Reached only when no built-in row matched, so a registered procedure cannot replace a
    // built-in one of the same names.
    auto it = registry_.find({i, m, p});
    return it == registry_.end() ? nullptr : reinterpret_cast<void*>(it->second);
}

int32_t StandInBroker::registerProc(const char* i, const char* m, const char* p, MOKProc proc)
{
    // Answers 0 for an incomplete or refused registration and 1 otherwise; registering the same
    // three names again replaces the procedure.
    if (empty(i) || empty(m) || empty(p) || !proc || refused_.count(p))
        return 0;
    registry_[{i, m, p}] = proc;
    return 1;
}

void StandInBroker::unregisterInterface(const char* i)
{
    // Comparing a string key with a null pointer below would be undefined, so null ends here with
    // a note.
    if (!i) {
        misuse("MOKUnregisterInterface with a null name");
        return;
    }
    // erase answers the iterator after the removed entry, so the loop needs no step of its own.
    for (auto it = registry_.begin(); it != registry_.end();)
        it = std::get<0>(it->first) == i ? registry_.erase(it) : std::next(it);
    // Never 0, also when it wraps.
    std::uint32_t next = unregisterCount_ + 1;
    // Moves on even when no entry was removed; 0xFFFFFFFF is followed by 1.
    unregisterCount_ = next ? next : 1;
}

void StandInBroker::reportError(MOKError error)
{
    // Called for its misuse note only: the report is counted even for a dead error, and the caller
    // keeps its reference.
    liveError(error, "MOKReportError");
    ++reported_;
}

bool StandInBroker::registered(const std::string& i, const std::string& m, const std::string& p) const
{
    return registry_.count({i, m, p}) != 0;
}

std::size_t StandInBroker::registeredCount(const std::string& i) const
{
    std::size_t n = 0;
    for (const auto& [key, proc] : registry_)
        n += std::get<0>(key) == i;
    return n;
}

// ---- atoms

StandInBroker::Atom* StandInBroker::intern(const char* text)
{
    // Only live atoms are in interned_. A text whose atom has died gets a new record, and the old
    // handle stays dead.
    auto it = interned_.find(text);
    if (it != interned_.end()) {
        ++it->second->refs;
        return it->second;
    }
    auto atom = std::make_unique<Atom>();
    atom->text = text;
    atom->refs = 1;
    // Taken before the move, which leaves atom empty.
    Atom* a = atom.get();
    atoms_[a] = std::move(atom);
    interned_[a->text] = a;
    return a;
}

void StandInBroker::dropAtom(Atom* a)
{
    // The record leaves interned_ but stays in atoms_, so its address is not reused and a stale
    // handle is still recognized.
    if (--a->refs == 0) {
        a->alive = false;
        interned_.erase(a->text);
    }
}

StandInBroker::Atom* StandInBroker::liveAtom(MOKStringAtom atom, const char* what)
{
    // The handle is only a search key until it is found, so an unknown pointer is never
    // dereferenced.
    auto it = atoms_.find(atom);
    if (it == atoms_.end() || !it->second->alive) {
        misuse(std::string(what) + (atom ? " of a dead or unknown atom" : " of a null atom"));
        return nullptr;
    }
    return it->second.get();
}

bool StandInBroker::takeBudget(std::int64_t& budget)
{
    // A negative budget is unlimited and stays as it is, 0 refuses, and a positive one counts
    // down: with 2, two requests pass and the third fails.
    if (budget == 0)
        return false;
    if (budget > 0)
        --budget;
    return true;
}

MOKStringAtom StandInBroker::newAtom(const char* text)
{
    // Null text is refused first and costs no budget. Only atoms requested by callers are charged;
    // names interned for errors are not.
    if (!text || !takeBudget(atomBudget_))
        return nullptr;
    return reinterpret_cast<MOKStringAtom>(intern(text));
}

void StandInBroker::deleteAtom(MOKStringAtom atom)
{
    if (Atom* a = liveAtom(atom, "DeleteStringAtom")) {
        // With refs 2 and pins 2 only the broker's core errors hold the atom, and dropping one of
        // those references would break them.
        if (a->refs <= a->pins)
            misuse("DeleteStringAtom of a reference the caller does not hold: " + a->text);
        else
            dropAtom(a);
    }
}

const char* StandInBroker::atomText(MOKStringAtom atom)
{
    Atom* a = liveAtom(atom, "GetCString");
    // Points into the atom's own record, so the caller must not free it.
    return a ? a->text.c_str() : nullptr;
}

MOKStringAtom StandInBroker::addRefAtom(MOKStringAtom atom)
{
    Atom* a = liveAtom(atom, "AddRef of an atom");
    if (!a)
        return nullptr;
    ++a->refs;
    return atom;
}

int StandInBroker::atomRefs(const std::string& text) const
{
    // 0 means that the text has no live atom or that only persistent errors hold it.
    auto it = interned_.find(text);
    return it == interned_.end() ? 0 : it->second->refs - it->second->pins;
}

// ---- errors

MOKError StandInBroker::makeError(const char* message, const char* component, int32_t code, void* info,
                                  MOKInfoReleaseProc releaseInfo, bool persistent)
{
    auto e = std::make_unique<Error>();
    e->persistent = persistent;
    // Null texts become empty ones, so message and component are never null and releaseError can
    // drop both without a test.
    e->message = intern(message ? message : "");
    e->component = intern(component ? component : "");
    // The pins mark these references as the broker's own, which keeps them out of leaks() and out
    // of reach of deleteAtom.
    if (persistent) {
        ++e->message->pins;
        ++e->component->pins;
    }
    e->code = code;
    e->info = info;
    e->releaseInfo = releaseInfo;
    Error* raw = e.get();
    errors_[raw] = std::move(e);
    return reinterpret_cast<MOKError>(raw);
}

StandInBroker::Error* StandInBroker::liveError(MOKError error, const char* what)
{
    auto it = errors_.find(error);
    if (it == errors_.end() || !it->second->alive) {
        misuse(std::string(what) + (error ? " of a dead or unknown error" : " of a null error"));
        return nullptr;
    }
    return it->second.get();
}

MOKError StandInBroker::newError(const char* message, const char* component, int32_t code, void* info,
                                 MOKInfoReleaseProc releaseInfo)
{
    // The caller owns the single reference. This also holds for the errors that failing members
    // answer: one left unreleased shows up in leaks().
    return makeError(message, component, code, info, releaseInfo, false);
}

MOKError StandInBroker::getCoreError(int32_t which)
{
    // 0 and 1 name the two core errors and other numbers answer null. The caller gets a reference
    // of its own, so the first request raises the count from 1 to 2.
    MOKError e = which == 0 ? generic_ : which == 1 ? outOfMemory_ : nullptr;
    return e ? addRefError(e) : nullptr;
}

MOKError StandInBroker::addRefError(MOKError error)
{
    // Null stands for success where errors are returned, so passing it on is no misuse.
    if (!error)
        return nullptr;
    if (Error* e = liveError(error, "AddRef of an error"))
        ++e->refs;
    return error;
}

void StandInBroker::releaseError(MOKError error)
{
    if (!error)
        return;
    Error* e = liveError(error, "Release of an error");
    if (!e)
        return;
    // The last reference is the broker's own, so a count of 1 means the caller has none to give
    // back.
    if (e->persistent) {
        if (e->refs <= 1)
            misuse("Release of a core error reference the caller does not hold");
        else
            --e->refs;
        return;
    }
    if (--e->refs > 0)
        return;
    // Marked dead before the callback, so a release procedure that uses this error again gets a
    // misuse note and no second release. The record itself stays, which keeps e->info readable
    // below.
    e->alive = false;
    dropAtom(e->message);
    dropAtom(e->component);
    if (e->releaseInfo)
        e->releaseInfo(e->info);
}

void* StandInBroker::errorInfo(MOKError error) const
{
    // Unlike liveError, this query leaves no misuse note when the error is dead.
    auto it = errors_.find(error);
    return it == errors_.end() || !it->second->alive ? nullptr : it->second->info;
}

int StandInBroker::errorRefs(MOKError error) const
{
    auto it = errors_.find(error);
    // -1 sets a dead or unknown error apart from a real count.
    return it == errors_.end() || !it->second->alive ? -1 : it->second->refs;
}

// ---- containers

StandInBroker::Container* StandInBroker::liveContainer(MOKContainer container, const char* what)
{
    auto it = containers_.find(container);
    if (it == containers_.end() || !it->second->alive) {
        // A null text asks for a silent lookup, for callers to whom a dead container is an
        // ordinary answer.
        if (what)
            misuse(std::string(what) + (container ? " of a dead or unknown container" : " of a null container"));
        return nullptr;
    }
    return it->second.get();
}

MOKError StandInBroker::newContainer(MOKContainer* out)
{
    // Null as the result means success, so each refusal must answer an error.
    if (!out)
        return newError("NewContainer without a result pointer", "MOK", 0, nullptr, nullptr);
    if (failContainers_) {
        *out = nullptr;
        return newError("container creation refused", "MOK", 0, nullptr, nullptr);
    }
    auto c = std::make_unique<Container>();
    c->head = std::make_unique<Container::Head>();
    c->head->magic = kLiveMagic;
    c->head->refs = 1;
    // The serial comes from a file-level counter, so it does not start over with a new broker.
    c->head->serial = nextSerial++;
    c->head->primary = {nullptr, nullptr, nullptr};
    // Moving the Container moves only its pointer to the head, so this address stays good as the
    // handle.
    void* handle = c->head.get();
    containers_[handle] = std::move(c);
    *out = static_cast<MOKContainer>(handle);
    return nullptr;
}

MOKError StandInBroker::newFullContainer(MOKContainer* out, void* instance, MOKStringAtom className,
                                         MOKDestroyProc destroy, MOKStringAtom interfaceName)
{
    // A null name is allowed and stored as null. Both atoms are checked before the container is
    // made, so a bad one leaves nothing to undo.
    Atom* cls = className ? liveAtom(className, "NewFullContainer class name") : nullptr;
    Atom* iface = interfaceName ? liveAtom(interfaceName, "NewFullContainer interface name") : nullptr;
    if ((className && !cls) || (interfaceName && !iface))
        return newError("NewFullContainer with a dead atom", "MOK", 0, nullptr, nullptr);
    if (MOKError e = newContainer(out))
        return e;
    Container* c = containers_[*out].get();
    // The container takes its own references; the caller still has to delete the ones it holds.
    if (cls)
        ++cls->refs;
    if (iface)
        ++iface->refs;
    c->interfaceName = iface;
    c->instances.push_back({cls, instance, destroy});
    c->head->primary = {cls ? cls->text.c_str() : nullptr, iface ? iface->text.c_str() : nullptr, instance};
    return nullptr;
}

int32_t StandInBroker::addRefContainer(MOKContainer container)
{
    // A dead container is answered with 0 and no misuse note. A live one with count 0 is brought
    // back to 1.
    Container* c = liveContainer(container, nullptr);
    if (!c)
        return 0;
    ++c->head->refs;
    return 1;
}

void StandInBroker::destroyContainer(Container* c, bool callDestroy)
{
    // Marked dead first, so a destroy procedure that releases the same handle gets a misuse note
    // instead of a second destruction.
    c->alive = false;
    c->head->magic = kDeadMagic;
    std::vector<Container::Instance> instances;
    // The loop walks a local list, which callbacks cannot change.
    instances.swap(c->instances);
    Atom* iface = c->interfaceName;
    c->interfaceName = nullptr;
    c->head->primary = {nullptr, nullptr, nullptr};
    // Destroy procedures may call back into the broker; nothing of c is used after them.
    for (auto& in : instances) {
        // The destroy procedure runs before its class name is dropped, so the container's
        // reference still keeps that atom alive.
        if (callDestroy && in.destroy)
            in.destroy(in.instance);
        if (in.className)
            dropAtom(in.className);
    }
    if (iface)
        dropAtom(iface);
}

void StandInBroker::releaseContainer(MOKContainer container)
{
    Container* c = liveContainer(container, "Release");
    if (!c)
        return;
    // Such a container has lost its last reference through DecrementWithoutDelete; one more
    // release would take the count below 0.
    if (c->head->refs <= 0) {
        misuse("Release of a container whose count is 0");
        return;
    }
    if (--c->head->refs == 0)
        destroyContainer(c, true);
}

void StandInBroker::decrementWithoutDelete(MOKContainer container)
{
    Container* c = liveContainer(container, "DecrementWithoutDelete");
    if (!c)
        return;
    // Reaching 0 here destroys nothing: the container waits for a new reference or for
    // DeleteUnownedContainer, and leaks() still counts it.
    if (c->head->refs <= 0)
        misuse("DecrementWithoutDelete of a container whose count is 0");
    else
        --c->head->refs;
}

void StandInBroker::deleteUnownedContainer(MOKContainer container)
{
    // Skips the destroy procedures, so the instances remain the caller's to free, while the atoms
    // are dropped as usual. The count is not looked at.
    if (Container* c = liveContainer(container, "DeleteUnownedContainer"))
        destroyContainer(c, false);
}

MOKError StandInBroker::registerInstance(MOKContainer container, void* instance, MOKStringAtom className,
                                         MOKDestroyProc destroy)
{
    if (failContainers_)
        return newError("container creation refused", "MOK", 0, nullptr, nullptr);
    // Both arguments are looked up before either is judged, so each bad one gets its own misuse
    // note.
    Container* c = liveContainer(container, "RegisterInstance");
    Atom* cls = className ? liveAtom(className, "RegisterInstance class name") : nullptr;
    if (!c || (className && !cls))
        return newError("RegisterInstance with a dead container or atom", "MOK", 0, nullptr, nullptr);
    if (cls)
        ++cls->refs;
    c->instances.push_back({cls, instance, destroy});
    // The first instance put into an empty container becomes the primary one; the signature is
    // kept. Later ones are found by class name only.
    if (!c->head->primary.instance && !c->head->primary.className)
        c->head->primary = {cls ? cls->text.c_str() : nullptr, c->head->primary.signature, instance};
    return nullptr;
}

MOKError StandInBroker::getMethod(MOKProc* out, MOKContainer container, MOKStringAtom method, MOKStringAtom proc,
                                  int32_t optional)
{
    if (!out)
        return newError("GetMethod without a result pointer", "MOK", 0, nullptr, nullptr);
    *out = nullptr;
    Container* c = liveContainer(container, "GetMethod");
    Atom* m = liveAtom(method, "GetMethod method name");
    Atom* p = liveAtom(proc, "GetMethod procedure name");
    if (!c || !m || !p)
        return newError("GetMethod with a dead container or atom", "MOK", 0, nullptr, nullptr);
    // Only the registry is searched, under the container's interface name; a container made
    // without one has no methods.
    if (c->interfaceName && !hidden_.count(p->text)) {
        auto it = registry_.find({c->interfaceName->text, m->text, p->text});
        if (it != registry_.end()) {
            *out = it->second;
            return nullptr;
        }
    }
    // A missing method answers null without an error, optional or not: the
    // caller decides what a missing method means.
    (void)optional;
    return nullptr;
}

MOKError StandInBroker::getInstance(void** out, MOKContainer container)
{
    // A live container without an instance answers null and no error.
    Container* c = liveContainer(container, "GetInstance");
    if (!out || !c)
        return newError("GetInstance of a dead container", "MOK", 0, nullptr, nullptr);
    *out = c->head->primary.instance;
    return nullptr;
}

MOKError StandInBroker::nGetInstance(void** out, MOKContainer container, MOKStringAtom className)
{
    Container* c = liveContainer(container, "NGetInstance");
    Atom* cls = liveAtom(className, "NGetInstance class name");
    if (!out || !c || !cls)
        return newError("NGetInstance with a dead container or atom", "MOK", 0, nullptr, nullptr);
    *out = nullptr;
    // One live record per text makes the pointer comparison enough. Of several instances with the
    // same class, the one added first wins.
    for (const auto& in : c->instances)
        if (in.className == cls) {
            *out = in.instance;
            return nullptr;
        }
    // The temporary string lives until the call returns, and interning copies its text.
    return newError(("no instance of class " + cls->text).c_str(), "MOK", 0, nullptr, nullptr);
}

MOKError StandInBroker::getSignature(const char** out, MOKContainer container)
{
    // The signature is the text of the interface name, null for a container made by newContainer,
    // and remains the broker's.
    Container* c = liveContainer(container, "GetSignature");
    if (!out || !c)
        return newError("GetSignature of a dead container", "MOK", 0, nullptr, nullptr);
    *out = c->head->primary.signature;
    return nullptr;
}

int32_t* StandInBroker::refCountAddr(MOKContainer container)
{
    Container* c = liveContainer(container, "DebugGetRefCountAddr");
    // This is the live counter, not a copy, so a write through it changes when the container dies.
    return c ? &c->head->refs : nullptr;
}

int StandInBroker::containerRefs(MOKContainer container) const
{
    auto it = containers_.find(container);
    // 0 is a live container that nobody owns, and -1 a dead or unknown one.
    return it == containers_.end() || !it->second->alive ? -1 : it->second->head->refs;
}

// ---- memory

// malloc's blocks are aligned for max_align_t, which is the 16 bytes the
// strict mode gives.
static_assert(alignof(std::max_align_t) >= 16);

void* StandInBroker::leanAlloc(std::size_t size)
{
    if (allocBudget_ >= 0 && !takeBudget(allocBudget_))
        return nullptr;
    // Counts only requests the budget let through, while the strict alloc counts refused ones too.
    ++allocCalls_;
    // malloc may answer null for size 0, which would look like exhaustion, so at least one byte is
    // requested.
    void* block = std::malloc(size ? size : 1);  // 16-byte aligned on this platform
    leanBlocks_ += block != nullptr;
    return block;
}

void* StandInBroker::leanRealloc(void* block, std::size_t size)
{
    if (!block)
        return leanAlloc(size);
    if (allocBudget_ >= 0 && !takeBudget(allocBudget_))
        return nullptr;
    // leanBlocks_ stays as it is, since a resized block is still one block.
    ++allocCalls_;
    return std::realloc(block, size ? size : 1);  // null leaves the old block valid
}

void StandInBroker::leanFree(void* block)
{
    if (!block)
        return;
    // Lean blocks are not recorded by address, so an unknown pointer is not noticed here as it is
    // in strict mode.
    --leanBlocks_;
    std::free(block);
}

void* StandInBroker::alloc(std::size_t size)
{
    if (memoryMode_ == MemoryMode::Lean)
        return leanAlloc(size);
    ++allocCalls_;
    // The budget is charged first, so an oversized request uses it up too. The size bound also
    // keeps the rounding below from wrapping.
    if (!takeBudget(allocBudget_) || size > (std::size_t(1) << 40))
        return nullptr;
    // The size goes to aligned_alloc as a multiple of the alignment: 20 becomes 32, 16 stays 16,
    // and 0 is raised to 16 below.
    std::size_t rounded = (size + 15) & ~std::size_t(15);
    void* block = std::aligned_alloc(16, rounded ? rounded : 16);
    if (!block)
        return nullptr;
    std::memset(block, 0xA5, rounded ? rounded : 16);  // callers must not count on zeroed memory
    // Keeps the requested size, not the rounded one, so blockSize answers 20 for a request of 20.
    blocks_[block] = size;
    return block;
}

void* StandInBroker::realloc(void* block, std::size_t size)
{
    if (memoryMode_ == MemoryMode::Lean)
        return leanRealloc(block, size);
    if (!block)
        return alloc(size);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        misuse("Realloc of an unknown block");
        return nullptr;
    }
    std::size_t old = it->second;
    // Moves the block even when it shrinks, so a pointer kept to the old one goes stale every
    // time. The new block is charged and counted like any other.
    void* moved = alloc(size);
    if (!moved)
        return nullptr;  // the old block stays valid
    // Copies the smaller size: 20 bytes both from 20 to 50 and from 50 to 20. Bytes gained by
    // growing keep the fill pattern.
    std::memcpy(moved, block, old < size ? old : size);
    free(block);
    return moved;
}

void StandInBroker::free(void* block)
{
    if (!block)
        return;
    if (memoryMode_ == MemoryMode::Lean) {
        leanFree(block);
        return;
    }
    // Only recorded blocks reach std::free, so a second free of a block becomes a misuse note
    // while its address is not in use again.
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        misuse("Free of an unknown block");
        return;
    }
    blocks_.erase(it);
    std::free(block);
}

std::size_t StandInBroker::blockSize(void* block)
{
    // Unknown blocks answer 0 without a note, and so do lean ones, which are not in the map.
    auto it = blocks_.find(block);
    return it == blocks_.end() ? 0 : it->second;
}

// ---- leak check

LeakReport StandInBroker::leaks() const
{
    LeakReport r;
    for (const auto& [h, c] : containers_)
        r.containers += c->alive;
    for (const auto& [h, e] : errors_)
        r.errors += e->alive && !e->persistent;
    // Counts atoms, not references: an atom with refs 5 and pins 2 adds 1, and one held by its
    // pins alone adds nothing.
    for (const auto& [h, a] : atoms_)
        r.atoms += a->alive && a->refs > a->pins;
    r.blocks = memoryMode_ == MemoryMode::Lean ? leanBlocks_ : blocks_.size();
    r.misuse = misuse_;
    return r;
}

}  // namespace kyr::host
