// The allocation hook and the allocate/release pair built on it.
#include "engine/base/memory.h"

#include <cstdio>
#include <cstdlib>

namespace {
const MemoryHook* currentHook = nullptr;

[[noreturn]] void noHook()
{
    std::fputs("kyrtransformer: memory requested before the host memory interface was installed\n", stderr);
    std::abort();
}
}  // namespace

const MemoryHook* installMemoryHook(const MemoryHook* hook)
{
    const MemoryHook* old = currentHook;
    currentHook = hook;
    return old;
}

const MemoryHook* memoryHook() { return currentHook; }

void throwOutOfMemory()
{
    if (!currentHook || !currentHook->throwOutOfMemory)
        noHook();
    currentHook->throwOutOfMemory();
    // A hook whose thrower returns breaks the contract; stopping is the only safe answer.
    std::fputs("kyrtransformer: out of memory\n", stderr);
    std::abort();
}

void* allocateMemory(std::size_t size)
{
    if (!currentHook || !currentHook->allocate)
        noHook();
    void* block = currentHook->allocate(size);
    if (!block)
        throwOutOfMemory();
    return block;
}

void* reallocateMemory(void* block, std::size_t size)
{
    if (!currentHook || !currentHook->reallocate)
        noHook();
    void* moved = currentHook->reallocate(block, size);
    if (!moved)
        throwOutOfMemory();
    return moved;
}

void releaseMemory(void* block)
{
    // After shut-down the hook is gone while static objects may still give
    // blocks back; a destructor cannot report, so such a block is left alone.
    if (!block || !currentHook || !currentHook->release)
        return;
    currentHook->release(block);
}
