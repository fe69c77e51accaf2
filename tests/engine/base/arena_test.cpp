// The block arena: block sizes with and without the growing start, alignment,
// oversized requests, refused sizes, reuse after freeAll, arena members.
#include "engine/base/arena.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/test_memory.h"

namespace {

// Checks where QuenArena places its allocations and which blocks it opens, by reading the block
// list and comparing offsets, free counts and block sizes. Memory comes through TestMemory, which
// counts live blocks and can be made to fail. Each test declares it before the arena, so that it
// outlives the blocks the arena gives back.
std::uint32_t offsetIn(const QuenArenaBlock* block, void* p)
{
    return static_cast<std::uint32_t>(static_cast<char*>(p) - block->data);
}

int blockCount(const QuenArena& arena)
{
    int n = 0;
    for (const QuenArenaBlock* b = arena.firstBlock(); b; b = b->next)
        ++n;
    return n;
}

TEST(QuenArena, GrowingStartUsesSmallBlocksFirst)
{
    // The steps are 1536, then 8192, then the full 65536. The first 1000 bytes leave 536, too few
    // for the second request, which opens the next block.
    TestMemory memory;
    QuenArena arena(65536, true);
    void* a = arena.allocate(1000, 8);
    EXPECT_EQ(arena.currentBlockSize(), 1536u);
    EXPECT_EQ(a, arena.firstBlock()->data);
    void* b = arena.allocate(1000, 8);
    EXPECT_EQ(arena.currentBlockSize(), 8192u);
    EXPECT_EQ(b, arena.lastBlock()->data);
    EXPECT_EQ(arena.firstBlock()->free, 536u);  // the abandoned tail keeps its count
    void* c = arena.allocate(1000, 8);
    EXPECT_EQ(offsetIn(arena.lastBlock(), c), 1000u);
    // Together with b and c these make eight requests, 8000 bytes, and the remaining 192 cannot
    // hold another.
    for (int i = 0; i < 6; ++i)
        arena.allocate(1000, 8);  // 8000 of 8192 used
    EXPECT_EQ(blockCount(arena), 2);
    void* d = arena.allocate(1000, 8);
    EXPECT_EQ(arena.currentBlockSize(), 65536u);
    EXPECT_EQ(d, arena.lastBlock()->data);

    arena.freeAll();
    EXPECT_EQ(arena.firstBlock(), nullptr);
    EXPECT_EQ(TestMemory::liveBlocks(), 0);
    // freeAll also restarts the growth, so the small block comes first again.
    arena.allocate(10, 1);
    EXPECT_EQ(arena.currentBlockSize(), 1536u);
    arena.allocate(1600, 1);
    EXPECT_EQ(arena.currentBlockSize(), 8192u);
}

TEST(QuenArena, OversizedRequestGetsABlockOfItsOwn)
{
    TestMemory memory;
    QuenArena arena(65536, false);
    arena.allocate(10, 8);
    // 70000 is 4375 times 16, already a multiple, and still gets 16 bytes more: 70016.
    void* big = arena.allocate(70000, 8);
    EXPECT_EQ(arena.currentBlockSize(), 70016u);
    EXPECT_EQ(big, arena.lastBlock()->data);
    QuenArena exact(64, false);
    // A request of exactly the block size fits an ordinary block; only a larger one gets its own.
    exact.allocate(64, 1);
    EXPECT_EQ(exact.currentBlockSize(), 64u);
    exact.allocate(80, 1);  // already a multiple of 16: 16 bytes more
    EXPECT_EQ(exact.currentBlockSize(), 96u);
}

TEST(QuenArena, BlocksDoubleUpToTheMaximum)
{
    TestMemory memory;
    QuenArena arena(4096, false, 32768);
    const std::uint32_t expected[] = {4096, 8192, 16384, 32768, 32768};
    for (std::uint32_t size : expected) {
        arena.allocate(1500, 8);
        // Fills the block until another 1500 bytes cannot fit. The request after the check then
        // opens the next block, which the next round measures.
        while (arena.lastBlock()->free >= 1500)
            arena.allocate(1500, 8);
        EXPECT_EQ(arena.currentBlockSize(), size);
        arena.allocate(1500, 8);
    }
    // An oversized request still gets a block of its own; doubling goes on from the maximum.
    arena.allocate(100000, 8);
    EXPECT_EQ(arena.currentBlockSize(), 100016u);
    // The oversized block has no room for 100 bytes, and the space left in the block before it is
    // not used again.
    arena.allocate(100, 8);
    EXPECT_EQ(arena.currentBlockSize(), 32768u);
    arena.freeAll();
    arena.allocate(10, 1);
    EXPECT_EQ(arena.currentBlockSize(), 4096u);
}

TEST(QuenArena, OnlyTheLastAllocationGrowsAndShrinksInPlace)
{
    TestMemory memory;
    // A block of 256 bytes keeps the sums simple: growing to 100 leaves 156, and shrinking to 20
    // leaves 236. An allocation counts as the last one if its start plus its stated size is the
    // end of the used part.
    QuenArena arena(256, false);
    char* a = static_cast<char*>(arena.allocate(10, 1));
    EXPECT_TRUE(arena.growLast(a, 10, 100));
    EXPECT_EQ(arena.lastBlock()->free, 156u);
    EXPECT_FALSE(arena.growLast(a, 100, 257));  // past the block
    EXPECT_FALSE(arena.growLast(a, 50, 60));    // not its size: not the last allocation
    arena.shrinkLast(a, 100, 20);
    EXPECT_EQ(arena.lastBlock()->free, 236u);
    char* b = static_cast<char*>(arena.allocate(8, 1));
    EXPECT_EQ(b, a + 20);
    EXPECT_FALSE(arena.growLast(a, 20, 30));
    arena.shrinkLast(a, 20, 10);  // not the last: nothing changes
    EXPECT_EQ(arena.lastBlock()->free, 228u);
    // b starts at 20, so 236 bytes reach exactly to 256, the largest growth allowed.
    EXPECT_TRUE(arena.growLast(b, 8, 228 + 8));
    EXPECT_EQ(arena.lastBlock()->free, 0u);
}

TEST(QuenArena, AlignmentIsRelativeToTheBlockAndZeroBytesCostOnlyAlignment)
{
    TestMemory memory;
    QuenArena arena(1000, false);  // rounded down to 992
    EXPECT_EQ(arena.blockSize(), 992u);
    struct Case {
        int size, alignment;
        std::uint32_t offset;
    } cases[] = {{3, 1, 0}, {1, 1, 3}, {8, 8, 8}, {0, 16, 16}, {0, 16, 16}, {5, 4, 16}, {1, 2, 22}, {2, 16, 32}};
    for (const Case& c : cases) {
        void* p = arena.allocate(c.size, c.alignment);
        EXPECT_EQ(offsetIn(arena.lastBlock(), p), c.offset) << c.size << "/" << c.alignment;
        // Offsets alone would not give this; the data of a block must itself start on a multiple
        // of 16.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % unsigned(c.alignment), 0u);
    }
    EXPECT_EQ(blockCount(arena), 1);
}

TEST(QuenArena, RefusedSizesThrowAndLeaveTheArenaUnchanged)
{
    TestMemory memory;
    QuenArena arena(4096, false);
    arena.allocate(100, 8);
    const QuenArenaBlock* last = arena.lastBlock();
    std::uint32_t free = last->free;
    EXPECT_THROW(arena.allocate(-1, 8), TestOutOfMemory);
    EXPECT_THROW(arena.allocate(INT32_MIN, 1), TestOutOfMemory);
    EXPECT_EQ(arena.lastBlock(), last);
    EXPECT_EQ(last->free, free);
    // A failed block allocation too.
    TestMemory::failAfter(1);
    // 8000 bytes do not fit the current block, so a new one is requested and refused. The arena
    // must not have linked a block or raised its size before that.
    EXPECT_THROW(arena.allocate(8000, 8), TestOutOfMemory);
    TestMemory::failAfter(0);
    EXPECT_EQ(arena.lastBlock(), last);
    EXPECT_EQ(arena.currentBlockSize(), 4096u);
    EXPECT_EQ(last->free, free);
}

// Counts destructor calls, so the test can tell running the destructor from freeing memory.
struct Member : QuenArenaMember {
    static int destroyed;
    long value = 42;
    ~Member() { ++destroyed; }
};
int Member::destroyed = 0;

TEST(QuenArena, MembersLiveInTheArenaAndDeleteFreesNothing)
{
    TestMemory memory;
    QuenArena arena(4096, false);
    Member* m = new (arena) Member;
    EXPECT_EQ(m->value, 42);
    EXPECT_EQ(static_cast<void*>(m), arena.firstBlock()->data);
    long live = TestMemory::liveBlocks();
    // Runs the destructor but returns nothing to the allocator; the bytes stay in the block until
    // the arena frees it.
    delete m;
    EXPECT_EQ(Member::destroyed, 1);
    EXPECT_EQ(TestMemory::liveBlocks(), live);
}

}  // namespace
