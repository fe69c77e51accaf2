// The engine's memory hook for the fuzz targets: the C heap with a budget of
// bytes per input, so that runaway inputs end as out of memory, not as a
// fuzzer's out-of-memory report.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "engine/base/memory.h"

namespace budget_memory {

// Bytes requested by the current input; counted against limit only while
// an input runs.
inline std::size_t requested = 0;
inline std::size_t limit = 0;
inline bool budgeted = false;

inline bool overBudget(std::size_t size)
{
    requested += size;
    return budgeted && requested > limit;
}
inline void* allocateOrNull(std::size_t size) { return overBudget(size) ? nullptr : std::malloc(size ? size : 1); }
inline void* reallocateOrNull(void* block, std::size_t size)
{
    return overBudget(size) ? nullptr : std::realloc(block, size ? size : 1);
}
[[noreturn]] inline void outOfMemory() { throw std::bad_alloc(); }
inline const MemoryHook kHook = {allocateOrNull, reallocateOrNull, std::free, outOfMemory};

// Installs the hook once; call before anything of the engine allocates.
inline void install()
{
    static const bool installed = (installMemoryHook(&kHook), true);
    (void)installed;
}

// Runs body with at most bytes requested; a refused allocation ends it.
template <typename Body>
void runWithin(std::size_t bytes, Body body)
{
    requested = 0;
    limit = bytes;
    budgeted = true;
    try {
        body();
    } catch (const std::bad_alloc&) {
    }
    budgeted = false;
}

}  // namespace budget_memory
