// The engine base on the host's memory: with the broker client started
// against the stand-in broker, failing the k-th host allocation for every k
// inside DStr appends, list growth and dictionary growth brings out the
// out-of-memory CMOKError, leaks nothing and leaves every object destroyable.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "component/broker/client.h"
#include "component/broker/error.h"
#include "engine/base/hashtable.h"
#include "engine/base/list.h"
#include "engine/base/str.h"
#include "host/broker.h"

namespace {

class HostMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        broker = std::make_unique<kyr::host::StandInBroker>();
        ASSERT_EQ(MOK_T_NMT::startBrokerClient(&kyr::host::StandInBroker::lookup), 1);
    }
    void TearDown() override
    {
        MOK_T_NMT::stopBrokerClient();
        auto report = broker->leaks();
        EXPECT_TRUE(report.clean()) << report.describe();
        broker.reset();
    }

    // Runs body with a budget of k host allocations for k = 0, 1, ... until it
    // completes; every failed run must end in the out-of-memory CMOKError with
    // the host's blocks back where they were. Answers the budget that sufficed.
    template <typename Body>
    std::int64_t failEveryAllocation(Body body)
    {
        for (std::int64_t k = 0;; ++k) {
            std::size_t before = broker->leaks().blocks;
            broker->setAllocBudget(k);
            bool failed = false;
            try {
                body();
            } catch (const MOK_T_NMT::CMOKError& e) {
                failed = true;
                EXPECT_EQ(e.handle(), broker->coreError(1)) << "not the out-of-memory error at " << k;
            }
            broker->setAllocBudget(-1);
            EXPECT_EQ(broker->leaks().blocks, before) << "leak with a budget of " << k;
            if (!failed || k >= 100000)
                return k;
        }
    }

    std::unique_ptr<kyr::host::StandInBroker> broker;
};

TEST_F(HostMemory, DStrAppends)
{
    EXPECT_GT(failEveryAllocation([] {
        DStr s("start");
        for (int i = 0; i < 40; ++i) {
            s += "a piece longer than one block of the chain";
            s += 'c';
            s += i;
        }
        s += s;
        Str joined(s);
        ASSERT_EQ(joined.length(), s.length());
    }), 40);
}

TEST_F(HostMemory, ListGrowth)
{
    EXPECT_GT(failEveryAllocation([] {
        PList<Str*> list(0);
        try {
            for (int i = 0; i < 100; ++i)
                list.appendOwned(new Str("an item whose text needs a buffer"));
        } catch (...) {
            list.freeAll();
            throw;
        }
        list.freeAll();
    }), 100);
}

TEST_F(HostMemory, DictionaryGrowth)
{
    EXPECT_GT(failEveryAllocation([] {
        QuenArena arena(4096, true);
        HashTable table(arena, 2, true);
        for (int i = 0; i < 200; ++i)
            table.insertKey(Str(("name-" + std::to_string(i)).c_str()));
        ASSERT_EQ(table.buckets(), 256);
    }), 6);
}

}  // namespace
