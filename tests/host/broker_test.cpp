// The stand-in broker's contract, reached the way the library reaches it:
// through the lookup and the procedures it answers.
#include "host/broker.h"

#include "engine/base/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using kyr::host::StandInBroker;
namespace m = kyr::mok;

// Drives the broker through procedures looked up by interface, method and procedure name, and
// checks the results against the broker's own counters. The fixture gives each test a fresh broker
// and a table of typed procedures. Tests create atoms, containers, errors and blocks through that
// table and give back what they took, since the teardown demands a clean report unless a test
// announces misuse. Faults and budgets are set on the broker object directly.
template <typename P>
P fetch(const char* iface, const m::ProcName& row)
{
    return reinterpret_cast<P>(StandInBroker::lookup(iface, row.method, row.proc));
}

// The broker's procedures, fetched once per test.
struct Procs {
    // The cast in fetch() is unchecked, so the pointer type on the left must belong to the row on
    // the right; a mismatch would compile and then call with the wrong signature.
    MOKRegisterProcAddressProc registerProc = fetch<MOKRegisterProcAddressProc>(MOK_INTERFACE, m::mokProcs[m::kRegisterProcAddress]);
    MOKUnregisterInterfaceProc unregister = fetch<MOKUnregisterInterfaceProc>(MOK_INTERFACE, m::mokProcs[m::kUnregisterInterface]);
    MOKGetUnregisterCountAddrProc countAddr = fetch<MOKGetUnregisterCountAddrProc>(MOK_INTERFACE, m::mokProcs[m::kGetUnregisterCountAddr]);
    MOKNewFullContainerProc newFull = fetch<MOKNewFullContainerProc>(MOK_CONTAINER_INTERFACE, m::containerProcs[m::kNewFullContainer]);
    MOKNewContainerProc newContainer = fetch<MOKNewContainerProc>(MOK_CONTAINER_INTERFACE, m::containerProcs[m::kNewContainer]);
    MOKAddRefContainerProc addRef = fetch<MOKAddRefContainerProc>(MOK_CONTAINER_INTERFACE, m::containerProcs[m::kContainerAddRef]);
    MOKReleaseContainerProc release = fetch<MOKReleaseContainerProc>(MOK_CONTAINER_INTERFACE, m::containerProcs[m::kContainerRelease]);
    MOKDecrementWithoutDeleteProc decrement = fetch<MOKDecrementWithoutDeleteProc>(MOK_CONTAINER_INTERFACE, m::containerProcs[m::kDecrementWithoutDelete]);
    MOKRegisterInstanceProc registerInstance = fetch<MOKRegisterInstanceProc>(MOK_CONTAINER_INTERFACE, m::containerProcs[m::kRegisterInstance]);
    MOKGetMethodProc getMethod = fetch<MOKGetMethodProc>(MOK_CONTAINER_INTERFACE, m::containerProcs[m::kGetMethod]);
    MOKNGetInstanceProc nGetInstance = fetch<MOKNGetInstanceProc>(MOK_CONTAINER_INTERFACE, m::containerProcs[m::kNGetInstance]);
    MOKGetOffsetToPrimaryInstProc offset = fetch<MOKGetOffsetToPrimaryInstProc>(MOK_CONTAINER_INTERFACE, m::containerProcs[m::kGetOffsetToPrimaryInstance]);
    MOKNewErrorProc newError = fetch<MOKNewErrorProc>(MOK_ERROR_INTERFACE, m::errorProcs[m::kNewError]);
    MOKGetCoreErrorProc coreError = fetch<MOKGetCoreErrorProc>(MOK_ERROR_INTERFACE, m::errorProcs[m::kGetCoreError]);
    MOKErrorAddRefProc errorAddRef = fetch<MOKErrorAddRefProc>(MOK_ERROR_INTERFACE, m::errorProcs[m::kErrorAddRef]);
    MOKErrorReleaseProc errorRelease = fetch<MOKErrorReleaseProc>(MOK_ERROR_INTERFACE, m::errorProcs[m::kErrorRelease]);
    MOKErrorGetMessageProc message = fetch<MOKErrorGetMessageProc>(MOK_ERROR_INTERFACE, m::errorProcs[m::kGetErrorMessage]);
    MOKErrorGetComponentProc component = fetch<MOKErrorGetComponentProc>(MOK_ERROR_INTERFACE, m::errorProcs[m::kGetComponent]);
    MOKErrorGetIDProc id = fetch<MOKErrorGetIDProc>(MOK_ERROR_INTERFACE, m::errorProcs[m::kGetID]);
    MOKNewStringAtomProc newAtom = fetch<MOKNewStringAtomProc>(MOK_STRING_INTERFACE, m::stringProcs[m::kNewStringAtom]);
    MOKDeleteStringAtomProc deleteAtom = fetch<MOKDeleteStringAtomProc>(MOK_STRING_INTERFACE, m::stringProcs[m::kDeleteStringAtom]);
    MOKGetCStringProc text = fetch<MOKGetCStringProc>(MOK_STRING_INTERFACE, m::stringProcs[m::kGetCString]);
    MOKAddRefStringAtomProc atomAddRef = fetch<MOKAddRefStringAtomProc>(MOK_STRING_INTERFACE, m::stringProcs[m::kStringAddRef]);
    MOKMemAllocProc alloc = fetch<MOKMemAllocProc>(MOK_MEMORY_INTERFACE, m::memoryProcs[m::kAlloc]);
    MOKMemReallocProc realloc = fetch<MOKMemReallocProc>(MOK_MEMORY_INTERFACE, m::memoryProcs[m::kRealloc]);
    MOKMemFreeProc free = fetch<MOKMemFreeProc>(MOK_MEMORY_INTERFACE, m::memoryProcs[m::kFree]);
};

// Global because the destroy callback receives only the instance pointer; SetUp() resets it so
// that counts do not carry over between tests.
int destroyed = 0;
void countDestroy(void*) { ++destroyed; }
// Only its address matters: the tests register and compare it but do not call it.
void someProc() {}
MOKProc anyProc() { return reinterpret_cast<MOKProc>(&someProc); }

// Every test leaves the broker clean: nothing alive, no misuse.
class StandInBrokerTest : public ::testing::Test {
protected:
    void SetUp() override { destroyed = 0; }
    void TearDown() override
    {
        // This runs while the broker is still alive. Recorded misuse makes a report unclean even
        // when nothing is left alive, so a test that provokes it has to opt out.
        if (!expectMisuse) {
            auto report = broker.leaks();
            EXPECT_TRUE(report.clean()) << report.describe();
        }
    }
    // Must stay ahead of p: members are built in declaration order, and building p already
    // performs the lookups.
    StandInBroker broker;
    Procs p;
    bool expectMisuse = false;
};

TEST_F(StandInBrokerTest, EveryCoreProcedureIsAnsweredAndNamesMustMatchExactly)
{
    struct Table {
        const char* iface;
        const m::ProcName* rows;
        std::size_t count;
    } tables[] = {{MOK_INTERFACE, m::mokProcs, m::kMOKRowCount},
                  {MOK_CONTAINER_INTERFACE, m::containerProcs, m::kContainerRowCount},
                  {MOK_ERROR_INTERFACE, m::errorProcs, m::kErrorRowCount},
                  {MOK_STRING_INTERFACE, m::stringProcs, m::kStringRowCount},
                  {MOK_MEMORY_INTERFACE, m::memoryProcs, m::kMemoryRowCount}};
    // Each row must be found under its own three names and missed as soon as the method or the
    // interface is another one.
    for (const Table& t : tables)
        for (std::size_t i = 0; i < t.count; ++i) {
            EXPECT_NE(StandInBroker::lookup(t.iface, t.rows[i].method, t.rows[i].proc), nullptr) << t.rows[i].proc;
            // The method must go with its procedure and its interface.
            EXPECT_EQ(StandInBroker::lookup(t.iface, "Other", t.rows[i].proc), nullptr);
            EXPECT_EQ(StandInBroker::lookup("MOKOtherInterface", t.rows[i].method, t.rows[i].proc), nullptr);
        }
    // An empty string and a null are tried in each of the three positions.
    const char* bad[][3] = {{"", "Alloc", "MOKMemAllocProc"}, {MOK_MEMORY_INTERFACE, "", "MOKMemAllocProc"},
                            {MOK_MEMORY_INTERFACE, "Alloc", ""}, {nullptr, "Alloc", "MOKMemAllocProc"},
                            {MOK_MEMORY_INTERFACE, nullptr, "MOKMemAllocProc"}, {MOK_MEMORY_INTERFACE, "Alloc", nullptr}};
    for (auto& b : bad)
        EXPECT_EQ(StandInBroker::lookup(b[0], b[1], b[2]), nullptr);
    // Hiding goes by procedure name and acts on later lookups.
    broker.hideProcedure("MOKMemAllocProc");
    EXPECT_EQ(StandInBroker::lookup(MOK_MEMORY_INTERFACE, "Alloc", "MOKMemAllocProc"), nullptr);
}

TEST_F(StandInBrokerTest, RegistrationRefusesEmptyNamesAndNullProceduresAndLookupAnswersTheRest)
{
    const char* names[][3] = {{"", "m", "p"}, {"I", "", "p"}, {"I", "m", ""}, {nullptr, "m", "p"}, {"I", nullptr, "p"},
                              {"I", "m", nullptr}};
    for (auto& n : names)
        EXPECT_EQ(p.registerProc(n[0], n[1], n[2], anyProc()), 0);
    EXPECT_EQ(p.registerProc("I", "m", "p", nullptr), 0);
    // The refused calls must leave no entry behind, besides returning 0.
    EXPECT_EQ(broker.registeredCount("I"), 0u);

    ASSERT_EQ(p.registerProc("I", "m", "p", anyProc()), 1);
    EXPECT_EQ(StandInBroker::lookup("I", "m", "p"), reinterpret_cast<void*>(&someProc));
    EXPECT_EQ(StandInBroker::lookup("I", "m", "q"), nullptr);

    // The refusal applies to one procedure name; the call returns 0 and the table stays without
    // the entry.
    broker.refuseRegistration("refused");
    EXPECT_EQ(p.registerProc("I", "n", "refused", anyProc()), 0);
    EXPECT_FALSE(broker.registered("I", "n", "refused"));
}

TEST_F(StandInBrokerTest, UnregisterRemovesTheInterfaceAndMovesTheCounterWhichIsNeverZero)
{
    // The caller keeps this address and rereads it to notice that an interface has gone, hence the
    // volatile read and the copy taken before the call.
    const volatile std::uint32_t* counter = p.countAddr();
    ASSERT_NE(counter, nullptr);
    EXPECT_NE(*counter, 0u);
    p.registerProc("I", "a", "pa", anyProc());
    p.registerProc("I", "b", "pb", anyProc());
    // The same method and procedure names under a second interface show that removal goes by
    // interface alone.
    p.registerProc("J", "a", "pa", anyProc());
    std::uint32_t before = *counter;
    p.unregister("I");
    EXPECT_NE(*counter, before);
    EXPECT_EQ(broker.registeredCount("I"), 0u);
    EXPECT_EQ(StandInBroker::lookup("I", "a", "pa"), nullptr);
    EXPECT_NE(StandInBroker::lookup("J", "a", "pa"), nullptr);

    // The next increment would give 0, a value the counter must not show, so it moves on to 1.
    broker.setUnregisterCount(0xFFFFFFFFu);
    p.unregister("J");
    EXPECT_EQ(*counter, 1u);  // wrapped past 0
}

TEST_F(StandInBrokerTest, AtomsAreInternedAndCounted)
{
    MOKStringAtom a = p.newAtom("name");
    MOKStringAtom b = p.newAtom("name");
    MOKStringAtom empty = p.newAtom("");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(empty, nullptr);
    // Pointer equality, not equal text, is the point: equal names share one stored string.
    EXPECT_EQ(p.text(a), p.text(b));
    EXPECT_STREQ(p.text(a), "name");
    EXPECT_STREQ(p.text(empty), "");
    EXPECT_EQ(p.atomAddRef(a), a);
    // Two creations and one added reference make three, so three deletes are needed below,
    // whichever of the two handles they use.
    EXPECT_EQ(broker.atomRefs("name"), 3);
    p.deleteAtom(a);
    p.deleteAtom(b);
    p.deleteAtom(a);
    p.deleteAtom(empty);
    EXPECT_EQ(broker.atomRefs("name"), 0);

    // The budget counts down from here: x uses it up and y gets null.
    broker.setStringAtomBudget(1);
    MOKStringAtom last = p.newAtom("x");
    EXPECT_NE(last, nullptr);
    EXPECT_EQ(p.newAtom("y"), nullptr);
    p.deleteAtom(last);
}

TEST_F(StandInBrokerTest, ContainersCountReferencesAndDestroyOnceAtZero)
{
    int object = 0;
    MOKStringAtom cls = p.newAtom("KYRThing");
    MOKStringAtom iface = p.newAtom("ZKYRThingInterface");
    MOKContainer c = nullptr;
    // A null return means success. The new container starts with one reference, held by the
    // caller.
    ASSERT_EQ(p.newFull(&c, &object, cls, countDestroy, iface, nullptr, nullptr, nullptr), nullptr);
    ASSERT_NE(c, nullptr);

    // The record lies inside the container at a byte offset the broker reports, so the step is
    // made on a char pointer. Its names are the atoms' own strings, which allows comparing by
    // address.
    auto* rec = reinterpret_cast<const MOKPrimaryRecord*>(reinterpret_cast<const char*>(c) + p.offset());
    EXPECT_EQ(rec->className, p.text(cls));
    EXPECT_EQ(rec->signature, p.text(iface));
    EXPECT_EQ(rec->instance, &object);

    // The 1 reports success and is not the count, which is 2 by now.
    EXPECT_EQ(p.addRef(c), 1);
    EXPECT_EQ(broker.containerRefs(c), 2);
    p.release(c);
    EXPECT_EQ(destroyed, 0);
    p.release(c);
    EXPECT_EQ(destroyed, 1);
    // Adding a reference to a dead container is refused with 0 but not recorded as misuse, or the
    // teardown would fail.
    EXPECT_EQ(p.addRef(c), 0);  // dead
    EXPECT_EQ(p.addRef(nullptr), 0);
    p.deleteAtom(cls);
    p.deleteAtom(iface);
}

TEST_F(StandInBrokerTest, DecrementWithoutDeleteLeavesTheInstanceForTheNextRelease)
{
    int object = 0;
    MOKStringAtom cls = p.newAtom("KYRBinInputStream");
    MOKContainer c = nullptr;
    ASSERT_EQ(p.newContainer(&c), nullptr);
    ASSERT_EQ(p.registerInstance(c, &object, cls, countDestroy), nullptr);
    // The count drops from 1 to 0 without the destroy callback, so the instance can still be
    // fetched and a new reference taken. Only the release that follows destroys it.
    p.decrement(c);
    EXPECT_EQ(broker.containerRefs(c), 0);
    EXPECT_EQ(destroyed, 0);
    void* found = nullptr;
    EXPECT_EQ(p.nGetInstance(&found, c, cls), nullptr);
    EXPECT_EQ(found, &object);
    EXPECT_EQ(p.addRef(c), 1);
    p.release(c);
    EXPECT_EQ(destroyed, 1);
    p.deleteAtom(cls);
}

TEST_F(StandInBrokerTest, GetMethodResolvesAgainstTheContainersInterface)
{
    MOKStringAtom iface = p.newAtom("ZKYRThingInterface");
    MOKStringAtom method = p.newAtom("getX");
    MOKStringAtom proc = p.newAtom("KYRThing_getXMeth");
    MOKContainer c = nullptr;
    // The container carries just an interface name and no instance. getMethod() takes its
    // interface from there, as the call itself names none.
    ASSERT_EQ(p.newFull(&c, nullptr, nullptr, nullptr, iface, nullptr, nullptr, nullptr), nullptr);

    // Starting from a non-null value proves that the call wrote the null itself.
    MOKProc out = anyProc();
    EXPECT_EQ(p.getMethod(&out, c, method, proc, 1), nullptr);  // optional and missing
    EXPECT_EQ(out, nullptr);
    out = anyProc();
    EXPECT_EQ(p.getMethod(&out, c, method, proc, 0), nullptr);  // required and missing: null, no error
    EXPECT_EQ(out, nullptr);

    // Registering after the container was made is enough, so the answer is not fixed at creation.
    p.registerProc("ZKYRThingInterface", "getX", "KYRThing_getXMeth", anyProc());
    EXPECT_EQ(p.getMethod(&out, c, method, proc, 0), nullptr);
    EXPECT_EQ(out, anyProc());
    p.release(c);
    for (MOKStringAtom a : {iface, method, proc})
        p.deleteAtom(a);
}

int infoReleased = 0;
TEST_F(StandInBrokerTest, ErrorsCountReferencesAndAcceptNull)
{
    infoReleased = 0;
    static int info;
    // A lambda that converts to a plain function pointer cannot capture, so the counter is global
    // and info is static. The comparison adds 1 only when the callback gets the very pointer
    // passed in.
    MOKError e = p.newError("bad thing", "", 7, &info, [](void* i) { infoReleased += i == &info; });
    ASSERT_NE(e, nullptr);
    // The message and component atoms remain the error's property, so the test does not delete
    // them.
    EXPECT_STREQ(p.text(p.message(e)), "bad thing");
    EXPECT_STREQ(p.text(p.component(e)), "");
    EXPECT_EQ(p.id(e), 7);
    EXPECT_EQ(p.errorAddRef(e), e);
    EXPECT_EQ(broker.errorRefs(e), 2);
    p.errorRelease(e);
    EXPECT_EQ(infoReleased, 0);
    p.errorRelease(e);
    EXPECT_EQ(infoReleased, 1);
    // A dead error answers -1, which keeps it apart from a real count.
    EXPECT_EQ(broker.errorRefs(e), -1);
    EXPECT_EQ(p.errorAddRef(nullptr), nullptr);
    p.errorRelease(nullptr);

    for (int which : {0, 1}) {
        // Fetching a core error through the procedure takes a reference that the caller must
        // release; asking the broker object for it takes none.
        MOKError core = p.coreError(which);
        EXPECT_EQ(core, broker.coreError(which));
        EXPECT_EQ(broker.errorRefs(core), 2);  // the broker's own and the caller's
        EXPECT_EQ(p.id(core), which);
        p.errorRelease(core);
    }
}

TEST_F(StandInBrokerTest, MemoryIsAlignedBudgetedAndFreeOfNullIsHarmless)
{
    void* blocks[5];
    std::size_t sizes[] = {0, 1, 15, 17, 4096};
    for (int i = 0; i < 5; ++i) {
        blocks[i] = p.alloc(sizes[i]);
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % 16, 0u);
    }
    std::memcpy(blocks[1], "k", 1);
    // The one byte written must survive growth from 1 to 100 bytes, and the array must hold the
    // new pointer before the loop frees it.
    blocks[1] = p.realloc(blocks[1], 100);
    EXPECT_EQ(*static_cast<char*>(blocks[1]), 'k');
    for (void* b : blocks)
        p.free(b);
    p.free(nullptr);

    // Blocks made earlier do not count against the budget: it allows one more from here, and the
    // realloc is refused like the second alloc.
    broker.setAllocBudget(1);
    void* last = p.alloc(8);
    EXPECT_NE(last, nullptr);
    EXPECT_EQ(p.alloc(8), nullptr);
    EXPECT_EQ(p.realloc(last, 64), nullptr);  // the old block stays valid
    p.free(last);
}

TEST_F(StandInBrokerTest, TheMemoryHookThrowsWhenTheBudgetIsSpent)
{
    // The hook is shared beyond this test, so the earlier one is kept and put back before the
    // broker goes away. The checks in between use EXPECT, which does not return early and skip
    // that step.
    const MemoryHook* previous = installMemoryHook(StandInBroker::memoryHook());
    void* block = allocateMemory(32);
    EXPECT_EQ(broker.leaks().blocks, 1u);
    releaseMemory(block);
    broker.setAllocBudget(0);
    // Engine code gets an exception where the raw procedure would return null.
    EXPECT_THROW(allocateMemory(8), kyr::host::OutOfMemory);
    installMemoryHook(previous);
}

TEST_F(StandInBrokerTest, TheLeakCheckSeesEveryKindAndEveryMisuse)
{
    expectMisuse = true;
    MOKContainer c = nullptr;
    p.newContainer(&c);
    MOKError e = p.newError("m", "c", 1, nullptr, nullptr);
    MOKStringAtom a = p.newAtom("leaked");
    void* block = p.alloc(8);
    auto report = broker.leaks();
    // The error holds two atoms of its own; the core errors are left out.
    EXPECT_EQ(report.containers, 1u);
    EXPECT_EQ(report.errors, 1u);
    // One atom made here plus the error's message and component make three.
    EXPECT_EQ(report.atoms, 3u);
    EXPECT_EQ(report.blocks, 1u);
    EXPECT_FALSE(report.clean());

    // Giving back one of each kind must be enough for a clean report, the error's own atoms
    // included.
    p.release(c);
    p.errorRelease(e);
    p.deleteAtom(a);
    p.free(block);
    EXPECT_TRUE(broker.leaks().clean()) << broker.leaks().describe();

    // The broker must survive these wrong calls and record each one, so the report lists four
    // entries.
    p.release(c);                   // dead
    p.errorRelease(e);              // dead
    p.free(block);                  // unknown
    p.errorRelease(broker.coreError(0));  // a reference nobody took
    EXPECT_EQ(broker.leaks().misuse.size(), 4u) << broker.leaks().describe();
}

}  // namespace

namespace {
TEST_F(StandInBrokerTest, ContainerCreationCanBeMadeToFail)
{
    broker.failContainerCreation(true);
    // Any non-null address will do; it shows that a failed creation sets the handle to null.
    MOKContainer c = reinterpret_cast<MOKContainer>(&broker);
    MOKError e = p.newContainer(&c);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(c, nullptr);
    // The failure itself arrives as an error with a reference, which would show up as a leak if
    // kept.
    p.errorRelease(e);
    e = p.newFull(&c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    p.errorRelease(e);
    broker.clearFaults();
    ASSERT_EQ(p.newContainer(&c), nullptr);
    // The same fault also stops registering an instance in a container that already exists. That
    // container survives the failure and still needs its release.
    broker.failContainerCreation(true);
    e = p.registerInstance(c, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    p.errorRelease(e);
    broker.clearFaults();
    p.release(c);
}

TEST_F(StandInBrokerTest, AnErrorsInformationBlockCanBeRead)
{
    static int info;
    MOKError e = p.newError("m", "c", 1, &info, [](void*) {});
    // The block is handed back by address, and once the last reference is gone the broker answers
    // null for the same handle.
    EXPECT_EQ(broker.errorInfo(e), &info);
    p.errorRelease(e);
    EXPECT_EQ(broker.errorInfo(e), nullptr);
}
}  // namespace
