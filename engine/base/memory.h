// The library's one allocation road: every list block, string buffer, arena
// block and engine object is taken with allocateMemory and given back with

// the host layer installs at start-up. Allocation never answers null.
#pragma once

#include <cstddef>
#include <new>

// Filled by the host layer (the broker client kit) at start-up and cleared at
// shut-down; the engine never reaches the host layer in any other way.
struct MemoryHook {
    void* (*allocate)(std::size_t size);                 // null when memory runs out
    void* (*reallocate)(void* block, std::size_t size);  // null when memory runs out
    void (*release)(void* block);                        // accepts null
    void (*throwOutOfMemory)();                          // throws; must not return
};

// Installs the hook (copied by pointer: it must outlive its installation);
// null clears it. Answers the hook that was installed before.
const MemoryHook* installMemoryHook(const MemoryHook* hook);
const MemoryHook* memoryHook();

// Never null: a failed allocation throws through the hook's throwOutOfMemory.
// Without a hook, allocation stops the process with a message on the standard
// error stream, and release does nothing (the host is stopped or gone).
void* allocateMemory(std::size_t size);
void* reallocateMemory(void* block, std::size_t size);
void releaseMemory(void* block);
[[noreturn]] void throwOutOfMemory();

// Base of every engine class whose objects are made with new: routes the
// class-level operators to the pair above.
struct Allocated {
    static void* operator new(std::size_t size) { return allocateMemory(size); }
    static void* operator new[](std::size_t size) { return allocateMemory(size); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept { releaseMemory(block); }
    static void operator delete[](void* block) noexcept { releaseMemory(block); }
    static void operator delete(void* block, std::size_t) noexcept { releaseMemory(block); }
    static void operator delete[](void* block, std::size_t) noexcept { releaseMemory(block); }
    static void operator delete(void*, void*) noexcept {}
};
