// The stand-in broker's lean memory: the same procedures over the C runtime's
// malloc and free, aligned as the strict mode, budgeted, with only a count of
// live blocks for the leak check.
#include "host/broker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using kyr::host::MemoryMode;
using kyr::host::StandInBroker;
namespace m = kyr::mok;

// Runs the memory procedures of a lean-mode broker, obtained by name through the static lookup,
// and compares the results with the broker's own leak report. Each test builds its broker before
// it fetches the procedures.
template <typename P>
P fetch(const m::ProcName& row)
{
    return reinterpret_cast<P>(StandInBroker::lookup(MOK_MEMORY_INTERFACE, row.method, row.proc));
}

struct MemoryProcs {
    MOKMemAllocProc alloc = fetch<MOKMemAllocProc>(m::memoryProcs[m::kAlloc]);
    MOKMemReallocProc realloc = fetch<MOKMemReallocProc>(m::memoryProcs[m::kRealloc]);
    MOKMemFreeProc free = fetch<MOKMemFreeProc>(m::memoryProcs[m::kFree]);
};

TEST(StandInBrokerLeanMemory, BlocksAreAlignedKeptAcrossReallocAndCountedLive)
{
    StandInBroker broker(MemoryMode::Lean);
    EXPECT_EQ(broker.memoryMode(), MemoryMode::Lean);
    MemoryProcs p;
    // The sizes cover an empty request, both sides of the 16-byte boundary and a large block; even
    // size 0 must give a block that counts as live.
    const std::size_t sizes[] = {0, 1, 15, 17, 4096};
    void* blocks[std::size(sizes)];
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        blocks[i] = p.alloc(sizes[i]);
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % 16, 0u);
    }
    EXPECT_EQ(broker.leaks().blocks, std::size(sizes));
    // Fourteen characters and the closing null fill the 15-byte block exactly.
    std::memcpy(blocks[2], "fifteen bytes!", 15);
    // Growing to 1 MiB may move the block, so alignment and contents are checked again on the new
    // pointer.
    blocks[2] = p.realloc(blocks[2], 1 << 20);
    ASSERT_NE(blocks[2], nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[2]) % 16, 0u);
    EXPECT_EQ(std::memcmp(blocks[2], "fifteen bytes!", 15), 0);
    void* fromNull = p.realloc(nullptr, 8);  // a new block
    // Six live blocks: the five above, with the grown one still counted once, and this one.
    EXPECT_EQ(broker.leaks().blocks, std::size(sizes) + 1);
    p.free(fromNull);
    for (void* b : blocks)
        p.free(b);
    p.free(nullptr);
    EXPECT_TRUE(broker.leaks().clean()) << broker.leaks().describe();
}

TEST(StandInBrokerLeanMemory, TheBudgetAndTheLeakCountWorkAsInStrictMode)
{
    StandInBroker broker(MemoryMode::Lean);
    MemoryProcs p;
    broker.setAllocBudget(1);
    void* last = p.alloc(8);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(p.alloc(8), nullptr);
    // With the budget spent, a failed realloc leaves ownership with the caller, so last still
    // counts as one block and must be freed.
    EXPECT_EQ(p.realloc(last, 64), nullptr);  // the old block stays valid
    EXPECT_FALSE(broker.leaks().clean());
    EXPECT_EQ(broker.leaks().blocks, 1u);
    p.free(last);
    EXPECT_TRUE(broker.leaks().clean());
}

TEST(StandInBrokerLeanMemory, StrictRemainsTheDefault)
{
    StandInBroker broker;
    EXPECT_EQ(broker.memoryMode(), MemoryMode::Strict);
}

}  // namespace
