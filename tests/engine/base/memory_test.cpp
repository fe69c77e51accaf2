// The allocation hook: every block goes through it, failure throws, and a
// missing hook stops the process instead of calling through a null slot.
#include "engine/base/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// Installs a hook built on malloc that counts calls and can be told to refuse, then drives objects
// and raw blocks through it. The hook's lambdas capture nothing, so the counters and the refuse
// switch live at namespace scope and SetUp resets them. The hook found at the start is put back
// after a test.
int allocations = 0;
int releases = 0;
bool refuse = false;

struct OutOfMemory : std::runtime_error {
    OutOfMemory() : std::runtime_error("out of memory") {}
};

const MemoryHook countingHook = {
    [](std::size_t size) -> void* {
        if (refuse)
            return nullptr;
        ++allocations;
        // malloc(0) may return null, which would be taken for a failure, so at least one byte is
        // requested.
        return std::malloc(size ? size : 1);
    },
    [](void* block, std::size_t size) -> void* { return refuse ? nullptr : std::realloc(block, size); },
    [](void* block) {
        ++releases;
        std::free(block);
    },
    [] { throw OutOfMemory(); },
};

struct Widget : Allocated {
    int value = 7;
};

class MemoryHookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = installMemoryHook(&countingHook);
        allocations = releases = 0;
        refuse = false;
    }
    void TearDown() override { installMemoryHook(previous); }
    const MemoryHook* previous = nullptr;
};

TEST_F(MemoryHookTest, ObjectsAndBlocksGoThroughTheHook)
{
    Widget* w = new Widget;
    EXPECT_EQ(w->value, 7);
    delete w;
    void* block = allocateMemory(100);
    block = reallocateMemory(block, 1000);
    releaseMemory(block);
    releaseMemory(nullptr);
    // The widget and the raw block count; the reallocation is not counted, and releasing null does
    // not reach the hook.
    EXPECT_EQ(allocations, 2);
    EXPECT_EQ(releases, 2);
}

TEST_F(MemoryHookTest, FailureThrowsThroughTheHookAndNeverAnswersNull)
{
    refuse = true;
    EXPECT_THROW(allocateMemory(16), OutOfMemory);
    EXPECT_THROW(new Widget, OutOfMemory);
    // Comes straight from malloc because the hook is refusing. After the failed reallocation the
    // old block still belongs to the caller.
    void* block = std::malloc(8);
    EXPECT_THROW(reallocateMemory(block, 64), OutOfMemory);
    std::free(block);
}

TEST(MemoryHookDeathTest, AllocationWithoutHookStopsWithAMessage)
{
    const MemoryHook* previous = installMemoryHook(nullptr);
    EXPECT_DEATH(allocateMemory(8), "host memory interface");
    // Releasing after shut-down is harmless: it must not stop the process.
    int local = 0;
    // A stack address could not be freed, so this passes only if the call leaves it alone.
    releaseMemory(&local);
    installMemoryHook(previous);
}

}  // namespace
