// The tests' malloc-backed memory hook with live-block counting and a budget.
#include "tests/support/test_memory.h"

#include <cstdlib>

namespace {

// Counts blocks and allocation attempts in file-wide variables that the hook's functions share,
// and refuses attempts once a chosen number is reached.
long live = 0;
long made = 0;
long failAt = 0;  // allocation number (counted in made) that fails first; 0 none

bool refuse()
{
    ++made;
    return failAt && made >= failAt;
}

void* allocate(std::size_t size)
{
    if (refuse())
        return nullptr;
    // A size of 0 still asks for one byte, so null can only mean failure.
    void* block = std::malloc(size ? size : 1);
    if (block)
        ++live;
    return block;
}

void* reallocate(void* block, std::size_t size)
{
    if (refuse())
        return nullptr;
    void* moved = std::realloc(block, size ? size : 1);
    // Only a null block makes this a new allocation; resizing leaves the live count alone.
    if (moved && !block)
        ++live;
    return moved;
}

void release(void* block)
{
    if (block)
        --live;
    std::free(block);
}

[[noreturn]] void throwOutOfMemory() { throw TestOutOfMemory(); }

const MemoryHook hook = {allocate, reallocate, release, throwOutOfMemory};

const MemoryHook* previous = nullptr;

}  // namespace

TestMemory::TestMemory()
{
    previous = installMemoryHook(&hook);
    live = made = failAt = 0;
}

TestMemory::~TestMemory() { installMemoryHook(previous); }

long TestMemory::liveBlocks() { return live; }
long TestMemory::allocations() { return made; }
// With made at 5, k = 2 sets 7: the sixth attempt passes, the seventh and later ones fail.
void TestMemory::failAfter(long k) { failAt = k ? made + k : 0; }
