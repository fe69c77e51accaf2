// The list templates: growth and shrink of the block, removal, the bounds
// contract (int -1), PList::freeAll, and a subclass's own block operations.
#include "engine/base/list.h"

#include <gtest/gtest.h>

#include <new>

#include "engine/base/str.h"
#include "tests/support/test_memory.h"

namespace {

// Checks the list templates through their public calls, with the allocation hook supplied by
// TestMemory so that blocks can be counted and made to fail. A list is built with a hint, appended
// to and cut back, and after such steps count(), allocated() and the items are compared with fixed
// numbers. Later tests hand ownership of items to freeAll, replace the block allocation in a
// subclass and refuse memory in the middle of growth. The fixture ends a test by requiring that no
// block is left.
class ListTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, so the lists local to it are already destroyed and a
    // block still counted here is a real leak.
    void TearDown() override { EXPECT_EQ(TestMemory::liveBlocks(), 0) << "leaked blocks"; }
    TestMemory memory;
};

TEST_F(ListTest, GrowsByDoublingFromTheHint)
{
    // The hint is the power of two of the first block's item count: 2 gives 4 items, 0 gives 1.
    // Nothing is allocated before the first append.
    List<int> list(2);
    EXPECT_EQ(list.allocated(), 0);
    struct Step {
        int appends, allocated;
    } steps[] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {17, 32}};
    int made = 0;
    for (const Step& s : steps) {
        // made carries over from step to step, so appends is a running total: the step {5, 8} adds
        // just the fifth item, which doubles 4 to 8.
        while (made < s.appends)
            list.append(made++ * 10);
        EXPECT_EQ(list.allocated(), s.allocated) << s.appends;
    }
    for (int i = 0; i < list.count(); ++i)
        EXPECT_EQ(list[i], i * 10);
    List<void*> one(0);
    one.append(nullptr);
    EXPECT_EQ(one.allocated(), 1);
    one.append(nullptr);
    EXPECT_EQ(one.allocated(), 2);
}

TEST_F(ListTest, ShrinksItsBookkeepingAtPowersOfTwoButKeepsTheBlock)
{
    List<int> list(2);
    for (int i = 0; i < 5; ++i)
        list.append(i);
    EXPECT_EQ(list.allocated(), 8);
    list.removeLast();
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(list.allocated(), 4);
    // Passing counts 2 and 1 no longer lowers allocated: it stops at 4, the first size the hint of
    // 2 gives.
    while (list.count())
        list.removeLast();
    EXPECT_EQ(list.allocated(), 4);
    EXPECT_EQ(TestMemory::liveBlocks(), 1);  // the block stays
    for (int i = 0; i < 5; ++i)
        list.append(i + 100);  // the fifth doubles again and copies the block
    EXPECT_EQ(list.allocated(), 8);
    EXPECT_EQ(list[4], 104);
    EXPECT_EQ(list[0], 100);

    List<int> big(2);
    // Item 33 no longer fits in 32, so allocated stands at 64 before the removal.
    for (int i = 0; i < 33; ++i)
        big.append(i);
    big.removeAt(0);  // 32 left: allocated follows
    EXPECT_EQ(big.allocated(), 32);
    big.removeAt(31);
    EXPECT_EQ(big.allocated(), 32);  // 31 is no power of two
}

TEST_F(ListTest, RemoveAtMovesLaterItemsDown)
{
    List<char> unused(0);  // one-byte items work too
    unused.append('x');
    PList<const char*> list;
    const char* a = "a";
    const char* b = "b";
    const char* c = "c";
    list.append(a);
    list.append(b);
    list.append(c);
    list.removeAt(1);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], c);
    EXPECT_EQ(list.last(), c);
    list.swap(0, 1);
    EXPECT_EQ(list[0], c);
}

TEST_F(ListTest, BadIndexAndLastOfAnEmptyListThrowMinusOne)
{
    List<int> list;
    // Catches int alone: an exception of another type leaves the lambda and fails the test, and an
    // operation that returns normally answers false.
    auto throwsMinusOne = [](auto operation) {
        try {
            operation();
        } catch (int code) {
            return code == -1;
        }
        return false;
    };
    EXPECT_TRUE(throwsMinusOne([&] { list.last(); }));
    EXPECT_TRUE(throwsMinusOne([&] { list[0]; }));
    EXPECT_TRUE(throwsMinusOne([&] { list.removeLast(); }));
    list.append(1);
    EXPECT_TRUE(throwsMinusOne([&] { list[1]; }));
    EXPECT_TRUE(throwsMinusOne([&] { list[-1]; }));
    EXPECT_TRUE(throwsMinusOne([&] { list.removeAt(1); }));
    EXPECT_TRUE(throwsMinusOne([&] { list.swap(0, 1); }));
    // Goes through the const access operations, which are separate from the ones used above.
    const List<int>& view = list;
    EXPECT_EQ(view[0], 1);
    EXPECT_EQ(view.last(), 1);
}

TEST_F(ListTest, BlockThatWouldReach2To31BytesThrowsBadAlloc)
{
    // A list whose hint alone is 2^31 bytes never allocates.
    List<double> huge(28);
    // 2^28 doubles of 8 bytes make 2^31 bytes, one more than a 32-bit int can hold. The size is
    // refused with std::bad_alloc, and the list stays empty.
    EXPECT_THROW(huge.append(1.0), std::bad_alloc);
    EXPECT_EQ(huge.count(), 0);
    EXPECT_EQ(huge.allocated(), 0);
}

// Allocated sends new and delete through the hook, so a lost Record shows up in liveBlocks().
struct Record : Allocated {
    Str name;
    explicit Record(const char* n) : name(n) {}
};

TEST_F(ListTest, FreeAllDeletesTheItems)
{
    PList<Record*> records;
    records.append(new Record("a text long enough for a buffer of its own"));
    records.append(new Record("b"));
    PList<char*> buffers;
    buffers.append(static_cast<char*>(allocateMemory(10)));
    records.freeAll();
    buffers.freeAll();
    EXPECT_EQ(records.count(), 0);
    EXPECT_EQ(records.allocated(), 0);
    // Checked while both lists still exist: freeAll has to give back the items, the text buffers
    // inside the records and the lists' own blocks.
    EXPECT_EQ(TestMemory::liveBlocks(), 0);
    records.append(new Record("again"));
    records.freeAll();
}

// A list that keeps its blocks in a pool of its own, as arena lists do.
class CountingList : public List<int> {
public:
    CountingList() : List<int>(1) {}
    // Virtual calls made here still reach this class; once the base destructor runs they no longer
    // do, so the block is given back now.
    ~CountingList() override { freeBlock(&items_); }
    void* allocBlock(int bytes) override
    {
        // Counts the request and leaves the allocation itself to the base class.
        ++blocks;
        return List<int>::allocBlock(bytes);
    }
    int blocks = 0;
};

TEST_F(ListTest, SubclassBlockOperationsAreUsed)
{
    CountingList list;
    for (int i = 0; i < 9; ++i)
        list.append(i);
    EXPECT_EQ(list.blocks, 4);  // 2, 4, 8, 16 items
}

struct Sorted : SList<Str*> {
    // Receives two indices, not items, and looks the strings up itself.
    int compare(int i, int j, void*) override { return (*this)[i]->compare(*(*this)[j]); }
};

TEST_F(ListTest, SortedListsCompareThroughTheirOwnOperation)
{
    Sorted list;
    list.append(new Str("b"));
    list.append(new Str("a"));
    EXPECT_GT(list.compare(0, 1, nullptr), 0);
    list.freeAll();
}

TEST_F(ListTest, FailedGrowthLeavesTheListIntact)
{
    List<int> list(1);
    long total = forEveryFailingAllocation([&] {
        List<int> local(1);
        for (int i = 0; i < 100; ++i)
            local.append(i);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(local[i], i);
    });
    // Item 100 needs the 128-item block, and doubling from 2 to 128 takes seven allocations.
    EXPECT_EQ(total, 7);  // 2, 4, ..., 128 items
    for (int i = 0; i < 4; ++i)
        list.append(i);
    // The four items fill the block exactly, so the next append must allocate, and that allocation
    // is made to fail until failAfter(0).
    TestMemory::failAfter(1);
    EXPECT_THROW(list.append(4), TestOutOfMemory);  // needs 8 items
    TestMemory::failAfter(0);
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.allocated(), 4);
    EXPECT_EQ(list[3], 3);
    list.append(4);
    EXPECT_EQ(list[4], 4);
}

}  // namespace
