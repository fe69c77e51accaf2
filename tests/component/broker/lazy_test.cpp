// The LazyTerminate list through start-up, shut-down and unload, and
// resetForUnload: afterwards, destroying holders and freeing memory calls no host.
#include "component/broker/error.h"
#include "component/broker/holders.h"
#include "component/broker/lazy.h"
#include "engine/base/memory.h"
#include "kit_fixture.h"
#include "lazy_probe.h"

#include <string>

namespace {

using namespace MOK_T_NMT;

using kyr::test::Probe;
// Follows a list of lazy elements through the client's life: start-up starts them from the head,
// shut-down terminates them in the same order, a failed start terminates those already started,
// and unload only forgets them. The probes write these calls into one shared text, which the tests
// compare as a whole. After resetForUnload the kit releases nothing any more, so those tests keep
// raw handles and give the references back to the broker themselves.
std::string& events = kyr::test::probeEvents;

class Lazy : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The text is shared by the whole process and would still hold the events of an earlier
        // test.
        events.clear();
    }
};

TEST_F(Lazy, ElementsJoinAtTheHeadAndLeaveWhenDestroyed)
{
    // Other elements may have joined the list before this test, so counts are compared with this
    // base.
    std::uint32_t base = lazyTerminateList.count;
    Probe a('a');
    {
        Probe b('b');
        Probe c('c');
        // Each new element goes in front, so the list reads c, b, a. When the inner block ends, b
        // and c unlink themselves and a is the head again.
        EXPECT_EQ(lazyTerminateList.head, &c);
        EXPECT_EQ(c.next, &b);
        EXPECT_EQ(b.next, &a);
        EXPECT_EQ(lazyTerminateList.count, base + 3);
    }
    EXPECT_EQ(lazyTerminateList.head, &a);
    EXPECT_EQ(lazyTerminateList.count, base + 1);
}

TEST_F(Lazy, StartAndStopWalkTheListInOrder)
{
    Probe a('a'), b('b'), c('c');
    ASSERT_EQ(start(), 1);
    // Built as a, b, c and started from the head, so the last one built starts first.
    EXPECT_EQ(events, "sc sb sa ");
    events.clear();
    stopBrokerClient();
    EXPECT_EQ(events, "tc tb ta ");
}

TEST_F(Lazy, AFailedStartTerminatesTheElementsBeforeItAndFailsTheStartUp)
{
    // A refusal and an exception must have the same effect. Starting goes c, then b, which fails:
    // only c is terminated, b is not, and a is never started.
    for (Probe::Start how : {Probe::refuse, Probe::raise}) {
        events.clear();
        Probe a('a'), b('b', how), c('c');
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(events, "sc sb tc ");
        EXPECT_EQ(memoryHook(), nullptr);
    }
    // Nothing was kept: a later start with a sound list succeeds.
    events.clear();
    Probe d('d');
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(events, "sd ");
}

TEST_F(Lazy, UnloadForgetsEveryElement)
{
    Probe a('a'), b('b');
    ASSERT_EQ(start(), 1);
    // The client has held a reference to each of these errors since start-up. The test notes the
    // handles because it must return those references itself.
    MOKError generic = MOK_T_NMT::broker.genericError;
    MOKError oom = MOK_T_NMT::broker.outOfMemoryError;
    events.clear();
    resetForUnload();
    EXPECT_EQ(events, "fb fa ");
    // The held errors can no longer be released through the kit; hand them back.
    auto release = reinterpret_cast<MOKErrorReleaseProc>(
        kyr::host::StandInBroker::lookup(MOK_ERROR_INTERFACE, "Release", "MOKErrorReleaseProc"));
    release(generic);
    release(oom);
    // The references have been given back, so the client must not keep the handles; TearDown still
    // calls stopBrokerClient.
    MOK_T_NMT::broker.genericError = MOK_T_NMT::broker.outOfMemoryError = nullptr;
}

TEST_F(Lazy, AfterUnloadDestroyingHoldersAndFreeingMemoryCallsNoHost)
{
    ASSERT_EQ(start(), 1);
    // The broker's own procedures are fetched before the unload, because afterwards the host::
    // ones no longer reach it and the clean-up below needs them.
    auto lookup = &kyr::host::StandInBroker::lookup;
    auto releaseContainer = reinterpret_cast<MOKReleaseContainerProc>(
        lookup(MOK_CONTAINER_INTERFACE, "Release", "MOKReleaseContainerProc"));
    auto releaseError = reinterpret_cast<MOKErrorReleaseProc>(lookup(MOK_ERROR_INTERFACE, "Release", "MOKErrorReleaseProc"));
    auto deleteAtom = reinterpret_cast<MOKDeleteStringAtomProc>(
        lookup(MOK_STRING_INTERFACE, "DeleteStringAtom", "MOKDeleteStringAtomProc"));
    auto freeBlock = reinterpret_cast<MOKMemFreeProc>(lookup(MOK_MEMORY_INTERFACE, "Free", "MOKMemFreeProc"));

    MOKContainer c = nullptr;
    {
        // The inner block ends this atom's life while the client can still release it; after the
        // reset its reference would stay behind.
        NameAtom iface("ZKYRThingInterface");
        checkHostError(host::newFullContainer(&c, nullptr, nullptr, nullptr, iface.atom()));
    }
    MOKContainer rawContainer = c;
    MOKStringAtom rawAtom = nullptr, helperClass = nullptr, helperIface = nullptr;
    MOKError rawError = nullptr;
    void* hookBlock = nullptr;
    void* hostBlock = nullptr;
    const void* classBlock = nullptr;
    const void* ifaceBlock = nullptr;
    events.clear();
    {
        ContainerRef ref = ContainerRef::adopt(c);
        NameAtom name("held name");
        CMOKError error("held error", "KYR", 1);
        hookBlock = allocateMemory(64);
        hostBlock = host::memAlloc(32);
        MOKHelper helper(1);
        helper.acquireNames("KYRThing", "ZKYRThingInterface");
        // Raw handles are noted while the holders are alive, since the holders will not give their
        // references back after the reset.
        rawAtom = name.atom();
        rawError = error.handle();
        helperClass = helper.className()->atom();
        helperIface = helper.interfaceName()->atom();
        // The helper's two name objects are host memory blocks themselves, so their addresses are
        // needed as well as their atoms.
        classBlock = helper.className();
        ifaceBlock = helper.interfaceName();

        resetForUnload();
        EXPECT_FALSE(helper.namesAcquired());
        // errorAddRef is back to handing its argument through, so the count does not rise.
        EXPECT_EQ(host::errorAddRef(rawError), rawError);
        std::uint64_t calls = broker->calls();
        releaseMemory(hookBlock);
        host::memFree(hostBlock);
        host::errorRelease(rawError);
        // ... and the holders and the helper go out of scope here.
        EXPECT_EQ(broker->calls(), calls);
    }
    // The holders are gone by now, yet both counts still stand at 1: their destructors released
    // nothing.
    EXPECT_EQ(broker->containerRefs(rawContainer), 1);
    EXPECT_EQ(broker->errorRefs(rawError), 1);

    // Hand everything back to the broker directly, so the leak check stays meaningful.
    releaseContainer(rawContainer);
    releaseError(rawError);
    deleteAtom(rawAtom);
    deleteAtom(helperClass);
    deleteAtom(helperIface);
    for (const void* b : {static_cast<const void*>(hookBlock), static_cast<const void*>(hostBlock), classBlock, ifaceBlock})
        freeBlock(const_cast<void*>(b));
    releaseError(MOK_T_NMT::broker.genericError);
    releaseError(MOK_T_NMT::broker.outOfMemoryError);
    MOK_T_NMT::broker.genericError = MOK_T_NMT::broker.outOfMemoryError = nullptr;
}

TEST_F(Lazy, ObjectListsDeleteTheirMembersAtShutDown)
{
    static int deleted = 0;
    // A local class can use a static variable but not an automatic one. Resetting it keeps the
    // count right when the test is repeated in one process.
    deleted = 0;
    struct Member : MOKListedObject {
        using MOKListedObject::MOKListedObject;
        ~Member() override { ++deleted; }
    };
    CMOKSimpleStreamTerminate streams;
    TDelVTabList<MOKDataBlockStreamTraits> tables;
    ASSERT_EQ(start(), 1);
    // No pointer is kept: the list owns its members and deletes them when the client stops.
    new Member(streams.objects());
    new Member(streams.objects());
    EXPECT_EQ(streams.objects().count, 2u);
    EXPECT_EQ(tables.tables().procCount, 2u);
    stopBrokerClient();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(streams.objects().head, nullptr);
}

}  // namespace
