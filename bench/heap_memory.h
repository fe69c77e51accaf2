// The engine's memory hook for benchmarks: the C heap, installed before main
// by including this header (a failed allocation throws std::bad_alloc).
#pragma once

#include <cstdlib>
#include <new>

#include "engine/base/memory.h"

namespace heap_memory {
inline void* allocate(std::size_t size) { return std::malloc(size ? size : 1); }
inline void* reallocate(void* block, std::size_t size) { return std::realloc(block, size ? size : 1); }
inline void outOfMemory() { throw std::bad_alloc(); }
inline const MemoryHook kHook = {allocate, reallocate, std::free, outOfMemory};
inline const MemoryHook* const kInstalled = installMemoryHook(&kHook);
}  // namespace heap_memory
