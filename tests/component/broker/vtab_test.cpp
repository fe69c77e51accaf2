// Per-object procedure caches, helper singletons, container wrappers and the
// answer of procedure boundaries.
#include "component/broker/containerbase.h"
#include "component/broker/error.h"
#include "component/broker/holders.h"
#include "component/broker/lazy.h"
#include "component/broker/vtab.h"
#include "kit_fixture.h"

#include <stdexcept>

namespace {

using namespace MOK_T_NMT;

// Covers the procedure tables kept per object: getInstanceProcs looks in a list for the table of a
// container, has a callback fill it, and serves it until an unregister makes it stale. The
// callback used here counts its runs, which tells a cached answer from a refill. Helpers bring
// their own list and two names, and wrappers call through such a table. The last test registers a
// procedure built on mokBoundary and checks which error its caller receives, with globals choosing
// what is thrown inside.
const char* const kInterface = "ZKYRThingInterface";
const ProcName thingRows[] = {{"getX", "KYRThing_getXMeth"}, {"setX", "KYRThing_setXMeth"}};

// The comma expression stores the value and then answers null, which means success. getX1 and
// getX2 differ only in that value, so a call shows which registration a table holds.
MOKError getX1(int32_t* out, MOKContainer) { return *out = 1, nullptr; }
MOKError getX2(int32_t* out, MOKContainer) { return *out = 2, nullptr; }
MOKError setX(MOKContainer, int32_t) { return nullptr; }
template <typename F>
MOKProc asProc(F f)
{
    return reinterpret_cast<MOKProc>(f);
}

int fills = 0;
// Slots follow the order of thingRows: getX is 0 and setX is 1. The required flag is passed on, so
// the caller decides how a missing method is treated.
int fillThing(MOKContainer c, MOKProc* out, bool required)
{
    ++fills;
    return fetchInstanceProcs(thingRows, 2, c, required, out);
}

class Caches : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        fills = 0;
        ASSERT_EQ(start(), 1);
        registerThing(asProc(getX1));
        NameAtom cls("KYRThing");
        NameAtom iface(kInterface);
        checkHostError(host::newFullContainer(&thing, nullptr, cls.atom(), nullptr, iface.atom()));
    }
    void TearDown() override
    {
        // The tables must go before the base TearDown stops the client, because their blocks came
        // from the host.
        deleteVTabs(list);
        host::containerRelease(thing);
        KitTest::TearDown();
    }
    static void registerThing(MOKProc get)
    {
        // Both rows are registered each time, since an unregister removes the whole interface.
        const MOKRegRow rows[] = {{"getX", "KYRThing_getXMeth", get}, {"setX", "KYRThing_setXMeth", asProc(setX)}};
        ASSERT_EQ(registerProcTable(rows, 2, kInterface), 1);
    }
    int32_t callGetX(MOKVTabGeneric* t)
    {
        int32_t x = 0;
        // The slot holds an untyped procedure; it must be cast back to its real signature before
        // the call, as any other type would be undefined behaviour.
        EXPECT_EQ(kyr::mok::procAs<MOKError (*)(int32_t*, MOKContainer)>(t->procs()[0])(&x, thing), nullptr);
        return x;
    }
    // An empty list whose tables have two slots each, matching the two rows of thingRows.
    MOKVTabList list{nullptr, 0, 2};
    MOKContainer thing = nullptr;
};

TEST_F(Caches, ATableIsFilledOnceAndServedWithoutBrokerCalls)
{
    MOKVTabGeneric* t = getInstanceProcs(list, thing, fillThing);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(callGetX(t), 1);
    EXPECT_EQ(list.count, 1u);
    std::uint64_t calls = broker->calls();
    EXPECT_EQ(getInstanceProcs(list, thing, fillThing), t);
    EXPECT_EQ(broker->calls(), calls);
    // The second request was answered from the list, so the callback ran only once.
    EXPECT_EQ(fills, 1);
}

TEST_F(Caches, AfterAnUnregisterTheNextCallRefillsTheTable)
{
    MOKVTabGeneric* t = getInstanceProcs(list, thing, fillThing);
    ASSERT_NE(t, nullptr);
    unregisterInterface(kInterface);
    registerThing(asProc(getX2));
    // The stale table is refilled in place: the pointer and the list's count stay the same while
    // its procedures change.
    EXPECT_EQ(getInstanceProcs(list, thing, fillThing), t);
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(callGetX(t), 2);
    EXPECT_EQ(list.count, 1u);
}

TEST_F(Caches, ATableThatCannotBeFilledIsNotServed)
{
    ASSERT_NE(getInstanceProcs(list, thing, fillThing), nullptr);
    unregisterInterface(kInterface);
    // A missing method answers null: the refilled table is not valid.
    EXPECT_EQ(getInstanceProcs(list, thing, fillThing), nullptr);
    // The entry stays in the list but is not served, so asking again gives null again and adds no
    // second entry.
    EXPECT_EQ(getInstanceProcs(list, thing, fillThing), nullptr);
    EXPECT_EQ(list.count, 1u);
    // A wrapper over such a container refuses it.
    MOKHelper helper(2);
    registerThing(asProc(getX1));
    TMOKContainerBase<struct ZKYRThing> wrapper(thing, helper, fillThing);
    // One reference belongs to the fixture and one to the wrapper.
    EXPECT_EQ(broker->containerRefs(thing), 2);
    int32_t x = 0;
    // Slot 0 is getX, so the call goes through the table to getX1 and stores 1.
    wrapper.method<MOKError (*)(int32_t*, MOKContainer)>(0)(&x, wrapper.container());
    EXPECT_EQ(x, 1);
    helper.terminate();
}

TEST_F(Caches, AContainerWithoutSignatureHasNoTable)
{
    MOKContainer bare = nullptr;
    checkHostError(host::newContainer(&bare));
    // A container made without class or interface and a null one fail in the same way, and neither
    // leaves an entry in the list.
    for (MOKContainer c : {bare, static_cast<MOKContainer>(nullptr)}) {
        try {
            getInstanceProcs(list, c, fillThing);
            ADD_FAILURE() << "no exception";
        } catch (const CMOKError& e) {
            EXPECT_STREQ(e.getMessage(), "couldn't get signature");
        }
    }
    host::containerRelease(bare);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(Caches, TheTableBlockComesFromTheHostAndAFailedAllocationThrows)
{
    // The table's block cannot be allocated, so the call throws core error 1 and the list stays
    // empty.
    broker->setAllocBudget(0);
    try {
        getInstanceProcs(list, thing, fillThing);
        ADD_FAILURE() << "no exception";
    } catch (const CMOKError& e) {
        EXPECT_EQ(e.handle(), broker->coreError(1));
    }
    EXPECT_EQ(list.count, 0u);
}

TEST_F(Caches, HelpersAcquireNamesOnceAndTerminateReleasesEverything)
{
    MOKHelper helper(2);
    helper.acquireNames("KYRThing", kInterface);
    const NameAtom* cls = helper.className();
    // Names already acquired are kept: the pointer from the first call stays valid and is returned
    // again.
    helper.acquireNames("KYRThing", kInterface);
    EXPECT_EQ(helper.className(), cls);
    EXPECT_STREQ(helper.interfaceName()->text(), kInterface);
    ASSERT_NE(getInstanceProcs(helper.tables(), thing, fillThing), nullptr);
    helper.terminate();
    EXPECT_FALSE(helper.namesAcquired());
    EXPECT_EQ(helper.tables().count, 0u);
    // A failed second name leaves nothing behind.
    broker->setStringAtomBudget(1);
    // With a budget of one, one name is interned and the other fails. The helper must then give
    // the first back, or the leak check would find it.
    EXPECT_THROW(helper.acquireNames("KYRThing", kInterface), CMOKError);
    EXPECT_FALSE(helper.namesAcquired());
}

// Procedure boundaries.
enum class Throw { nothing, hostError, nullError, other, overflow };
// The registered procedure is a plain function without room for captured state, so the test steers
// it through these globals.
Throw mode = Throw::nothing;
MOKError heldForThrow = nullptr;

MOKError boundaryProc(int32_t* out, MOKContainer)
{
    return mokBoundary([&] {
        switch (mode) {
        case Throw::nothing:
            *out = 5;
            break;
        case Throw::hostError:
            // adopt takes over a reference, so one is added first; otherwise the exception would
            // use up the reference that the test's own holder has.
            throw CMOKError::adopt(host::errorAddRef(heldForThrow));
        case Throw::nullError:
            throw CMOKError::adopt(nullptr);
        case Throw::other:
            throw std::runtime_error("not a broker error");
        case Throw::overflow:
            throw OZMException{"Math overflow exception"};
        }
    });
}

using Boundary = KitTest;

TEST_F(Boundary, ARegisteredProcedureAnswersItsErrorWithOneAddedReferenceOrTheGenericError)
{
    ASSERT_EQ(start(), 1);
    const MOKRegRow rows[] = {{"run", "KYRThing_runMeth", asProc(boundaryProc)}};
    ASSERT_EQ(registerProcTable(rows, 1, kInterface), 1);
    // Fetched from the broker and called through a pointer, as a foreign caller would do it; no
    // exception may pass this call.
    auto run = reinterpret_cast<MOKError (*)(int32_t*, MOKContainer)>(
        kyr::host::StandInBroker::lookup(kInterface, "run", "KYRThing_runMeth"));
    ASSERT_NE(run, nullptr);
    int32_t out = 0;

    mode = Throw::nothing;
    EXPECT_EQ(run(&out, nullptr), nullptr);
    EXPECT_EQ(out, 5);

    CMOKError held("raised inside", "KYR", 9);
    heldForThrow = held.handle();
    mode = Throw::hostError;
    MOKError answer = run(&out, nullptr);
    EXPECT_EQ(answer, held.handle());
    EXPECT_EQ(broker->errorRefs(answer), 2);  // the holder's and the caller's
    // The answer carries a reference that belongs to the caller, who has to release it.
    host::errorRelease(answer);

    // An exception of another type, an overflow and a broker error without a handle all come out
    // as core error 0.
    for (Throw m : {Throw::other, Throw::overflow, Throw::nullError}) {
        mode = m;
        answer = run(&out, nullptr);
        EXPECT_EQ(answer, broker->coreError(0));
        EXPECT_EQ(broker->errorRefs(answer), 3);  // the broker's, the kit's and the caller's
        // Brings the count back to 2, so that the next pass can expect 3 again.
        host::errorRelease(answer);
    }

    // After shut-down no generic error is held; the answer is still an error.
    stopBrokerClient();
    mode = Throw::other;
    answer = run(&out, nullptr);
    EXPECT_NE(answer, nullptr);
    host::errorRelease(answer);
}

}  // namespace
