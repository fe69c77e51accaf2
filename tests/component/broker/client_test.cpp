// Start-up, shut-down and restart of the broker client against the strict
// stand-in broker; registration and fetching of procedure tables.
#include "component/broker/client.h"
#include "component/broker/error.h"
#include "component/broker/holders.h"
#include "engine/base/memory.h"
#include "kit_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace MOK_T_NMT;
namespace m = kyr::mok;

// What the process looks like before anything starts the client: taken by a
// global environment, which runs before every test.
struct BeforeStartUp : ::testing::Environment {
    // Runs before any test has started the client, so the host procedures still hold their initial
    // values. Results are only stored here; the StaticSetUp test asserts them later.
    void SetUp() override
    {
        // 0x40 is a made-up, non-null address. A call that dereferenced it would most likely
        // crash, so getting it back unchanged shows that the handle was passed through unread.
        auto* fake = reinterpret_cast<MOKError>(std::uintptr_t(0x40));
        errorAddRefIsIdentity = host::errorAddRef(fake) == fake;
        host::errorRelease(fake);
        host::containerRelease(reinterpret_cast<MOKContainer>(std::uintptr_t(0x40)));
        host::deleteStringAtom(reinterpret_cast<MOKStringAtom>(std::uintptr_t(0x40)));
        host::memFree(reinterpret_cast<void*>(std::uintptr_t(0x40)));
        // Seeded with a non-null value, so that finding null afterwards proves the fetch cleared
        // the slot.
        MOKProc out[1] = {reinterpret_cast<MOKProc>(std::uintptr_t(0x40))};
        const ProcName row[] = {{"a", "b"}};
        fetchWithoutLookup = fetchInterfaceProcs(row, 1, "I", out) == 0 && out[0] == nullptr;
        noHostProc = getHostProc(MOK_INTERFACE, MOK_REPORT_ERROR, MOK_REPORT_ERROR) == nullptr;
        noHook = memoryHook() == nullptr;
        // Read last, so that it covers every call made above.
        strays = kyr::host::StandInBroker::strayCalls();
    }
    static inline bool errorAddRefIsIdentity = false;
    static inline bool fetchWithoutLookup = false;
    static inline bool noHostProc = false;
    static inline bool noHook = false;
    // Starts at 1, and the flags above at false, so the test fails if SetUp never ran.
    static inline std::uint64_t strays = 1;
};
// Registered during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of
// the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const beforeStartUp = ::testing::AddGlobalTestEnvironment(new BeforeStartUp);

TEST(StaticSetUp, ReleasingProceduresAreEmptyAndNothingReachesAHost)
{
    EXPECT_TRUE(BeforeStartUp::errorAddRefIsIdentity);
    EXPECT_TRUE(BeforeStartUp::fetchWithoutLookup);
    EXPECT_TRUE(BeforeStartUp::noHostProc);
    EXPECT_TRUE(BeforeStartUp::noHook);
    EXPECT_EQ(BeforeStartUp::strays, 0u);  // the empty procedures called no broker
}

using StartUp = KitTest;

TEST_F(StartUp, ALookupMissingOneMOKProcedureAnswersZeroAndFetchesNoTable)
{
    // Hides one row per pass. With i = 2, two lookups succeed and the third fails, which makes
    // three; a larger number would mean that start-up went on after the failure.
    for (std::size_t i = 0; i < m::kMOKRowCount; ++i) {
        broker->clearFaults();
        broker->hideProcedure(m::mokProcs[i].proc);
        // The broker's counter runs on across passes, so only the difference belongs to this
        // start.
        std::uint64_t before = broker->lookups();
        EXPECT_EQ(start(), 0) << m::mokProcs[i].proc;
        // The "MOK" procedures are fetched in order, up to the missing one.
        EXPECT_EQ(broker->lookups() - before, i + 1) << m::mokProcs[i].proc;
    }
    EXPECT_EQ(startBrokerClient(nullptr), 0);
}

TEST_F(StartUp, ALookupMissingOneCoreRowAnswersZeroWithoutThrowing)
{
    struct Table {
        const m::ProcName* rows;
        std::size_t count;
    } tables[] = {{m::containerProcs, m::kContainerRowCount},
                  {m::errorProcs, m::kErrorRowCount},
                  {m::stringProcs, m::kStringRowCount},
                  {m::memoryProcs, m::kMemoryRowCount}};
    // Each pass sets a counter value not used before, 0x7001 on the first. With an unchanged
    // counter, tables fetched by an earlier pass would still count as current and the hidden row
    // would not be looked up.
    std::uint32_t count = 0x7000;
    for (const Table& t : tables)
        for (std::size_t i = 0; i < t.count; ++i) {
            broker->clearFaults();
            broker->setUnregisterCount(++count);  // every table is fetched afresh
            broker->hideProcedure(t.rows[i].proc);
            // Neither valid answer is -1, so a start that throws fails the equality check as well.
            int answer = -1;
            EXPECT_NO_THROW(answer = start()) << t.rows[i].proc;
            EXPECT_EQ(answer, 0) << t.rows[i].proc;
            EXPECT_EQ(memoryHook(), nullptr);
        }
    // A sound start at the end shows that the failed ones left no state that blocks the client.
    broker->clearFaults();
    EXPECT_EQ(start(), 1);
}

TEST_F(StartUp, ASecondStartAnswersOneAndMakesNoBrokerCall)
{
    ASSERT_EQ(start(), 1);
    // Taken after the first start; the second one must return before it reaches the broker, even
    // for a lookup.
    std::uint64_t calls = broker->calls();
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(broker->calls(), calls);
}

TEST_F(StartUp, ARestartRefetchesOnlyTheTablesWhoseCounterMoved)
{
    ASSERT_EQ(start(), 1);
    // Stopping keeps the fetched tables. While the unregister counter stands still, the next start
    // looks up only the "MOK" rows again.
    stopBrokerClient();
    std::uint64_t before = broker->lookups();
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(broker->lookups() - before, m::kMOKRowCount);  // no table refetched
    stopBrokerClient();

    // One step of the counter makes all four tables stale, so the expected number is the "MOK"
    // rows plus the rows of every table.
    broker->setUnregisterCount(broker->unregisterCount() + 1);
    before = broker->lookups();
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(broker->lookups() - before,
              m::kMOKRowCount + m::kContainerRowCount + m::kErrorRowCount + m::kStringRowCount + m::kMemoryRowCount);
}

TEST_F(StartUp, AFailedStartIsFollowedByAGoodOneThatFetchesWhatIsMissing)
{
    // The container and error tables get in; the string table does not.
    broker->hideProcedure("MOKGetCStringProc");
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(broker->errorRefs(broker->coreError(0)), 1);  // the failure let the core errors go
    broker->clearFaults();
    std::uint64_t before = broker->lookups();
    ASSERT_EQ(start(), 1);
    // The container and error rows are left out of the sum: those tables survived the failed start
    // and the counter has not moved since.
    EXPECT_EQ(broker->lookups() - before, m::kMOKRowCount + m::kStringRowCount + m::kMemoryRowCount);
    // One reference is the broker's own and the other is the client's, held from start-up until it
    // stops.
    EXPECT_EQ(broker->errorRefs(broker->coreError(0)), 2);
    EXPECT_EQ(broker->errorRefs(broker->coreError(1)), 2);
    // Interning a name goes through the string table that was missing before, so this proves the
    // table is usable and not merely counted.
    NameAtom works("works");
    EXPECT_STREQ(works.text(), "works");
}

TEST_F(StartUp, TheMemoryHookIsTheHostsWhileStarted)
{
    ASSERT_EQ(start(), 1);
    std::uint64_t allocs = broker->allocCalls();
    void* block = allocateMemory(40);
    EXPECT_EQ(broker->allocCalls(), allocs + 1);
    // The block has to be resized and released before the client stops, while the hook still leads
    // to the host that allocated it.
    block = reallocateMemory(block, 400);
    releaseMemory(block);

    // With no budget the next allocation fails. The exception carries the broker's own core error
    // 1, so the handle itself can be compared.
    broker->setAllocBudget(0);
    try {
        allocateMemory(8);
        ADD_FAILURE() << "no exception";
    } catch (const CMOKError& e) {
        EXPECT_EQ(e.handle(), broker->coreError(1));
    }
    stopBrokerClient();
    EXPECT_EQ(memoryHook(), nullptr);
}

int someValue = 0;
// These two are registered and compared by address, never called. Their bodies differ, so a linker
// that folds identical functions cannot give them one address.
void someProc() { ++someValue; }
void otherProc() { --someValue; }
MOKProc proc(void (*f)()) { return reinterpret_cast<MOKProc>(f); }

using Tables = KitTest;

TEST_F(Tables, RegistrationStopsAtTheEmptyRowAndAtTheFirstRefusal)
{
    ASSERT_EQ(start(), 1);
    const MOKRegRow rows[] = {{"a", "KYRT_a", proc(someProc)}, {"b", "KYRT_b", proc(someProc)}, {nullptr, nullptr, nullptr}};
    // The count of 3 includes the empty row, which ends the table without being registered or
    // counted as a failure: the answer is 1 and two procedures are in.
    EXPECT_EQ(registerProcTable(rows, 3, "ZKYRTInterface"), 1);
    EXPECT_EQ(broker->registeredCount("ZKYRTInterface"), 2u);
    EXPECT_EQ(getHostProc("ZKYRTInterface", "b", "KYRT_b"), proc(someProc));

    // The refusal hits the second row. The first stays registered, the third is never tried, and
    // the answer is 0.
    broker->refuseRegistration("KYRU_b");
    const MOKRegRow more[] = {{"a", "KYRU_a", proc(someProc)}, {"b", "KYRU_b", proc(someProc)}, {"c", "KYRU_c", proc(someProc)}};
    EXPECT_EQ(registerProcTable(more, 3, "ZKYRUInterface"), 0);
    EXPECT_TRUE(broker->registered("ZKYRUInterface", "a", "KYRU_a"));
    EXPECT_FALSE(broker->registered("ZKYRUInterface", "c", "KYRU_c"));

    // A refused table is not rolled back, so its caller has to remove the rows that got in.
    unregisterInterface("ZKYRUInterface");
    EXPECT_EQ(broker->registeredCount("ZKYRUInterface"), 0u);
}

TEST_F(Tables, FetchInterfaceProcsGoesFromTheLastRowAndThrowsOnceTablesAreComplete)
{
    const ProcName rows[] = {{"a", "KYRT_a"}, {"b", "KYRT_b"}};
    // Both slots start non-null, so the null checks below show that the call cleared them before
    // the client was started.
    MOKProc out[2] = {proc(someProc), proc(someProc)};
    EXPECT_EQ(fetchInterfaceProcs(rows, 2, "ZKYRTInterface", out), 0);  // not started
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);

    ASSERT_EQ(start(), 1);
    // Only the second row exists at first. The fetch works down from index 1, so it fills out[1]
    // and then throws at index 0.
    const MOKRegRow reg[] = {{"b", "KYRT_b", proc(otherProc)}};
    registerProcTable(reg, 1, "ZKYRTInterface");
    try {
        fetchInterfaceProcs(rows, 2, "ZKYRTInterface", out);
        ADD_FAILURE() << "no exception";
    } catch (const CMOKError& e) {
        // The error for a missing procedure has no text and code 0; only its component, "MOK",
        // tells where it came from.
        EXPECT_STREQ(e.getMessage(), "");
        EXPECT_STREQ(e.getComponent().text(), "MOK");
        EXPECT_EQ(e.getID(), 0);
    }
    EXPECT_EQ(out[1], proc(otherProc));  // fetched before the missing first row

    const MOKRegRow regA[] = {{"a", "KYRT_a", proc(someProc)}};
    // Adding the missing row under the same interface leaves the earlier one in place, so the
    // whole fetch now succeeds.
    registerProcTable(regA, 1, "ZKYRTInterface");
    EXPECT_EQ(fetchInterfaceProcs(rows, 2, "ZKYRTInterface", out), 1);
    EXPECT_EQ(out[0], proc(someProc));
}

TEST_F(Tables, AFactoryTableIsKeptRetriedWhileMissingAndRefetchedAfterAnUnregister)
{
    ASSERT_EQ(start(), 1);
    const ProcName rows[] = {{"New", "KYRNewT_NewFunc"}};
    // Value-initialised, so the table starts out empty and the first get has to try a fetch.
    MOKFactoryTable<1> factory{};
    EXPECT_EQ(factory.get(rows, "ZKYRNewTInterface"), nullptr);  // the throw is caught: fall back

    const MOKRegRow reg[] = {{"New", "KYRNewT_NewFunc", proc(someProc)}};
    registerProcTable(reg, 1, "ZKYRNewTInterface");
    const MOKProc* procs = factory.get(rows, "ZKYRNewTInterface");
    ASSERT_NE(procs, nullptr);
    EXPECT_EQ(procs[0], proc(someProc));
    std::uint64_t calls = broker->calls();
    // A filled table answers with the same pointer and without a broker call.
    EXPECT_EQ(factory.get(rows, "ZKYRNewTInterface"), procs);
    EXPECT_EQ(broker->calls(), calls);

    // Unregistering makes the kept table stale. Without that, get would go on serving someProc
    // after otherProc has taken its place.
    unregisterInterface("ZKYRNewTInterface");
    const MOKRegRow again[] = {{"New", "KYRNewT_NewFunc", proc(otherProc)}};
    registerProcTable(again, 1, "ZKYRNewTInterface");
    ASSERT_NE(factory.get(rows, "ZKYRNewTInterface"), nullptr);
    EXPECT_EQ(factory.procs[0], proc(otherProc));
}

}  // namespace
