// A memory suite for tests that counts what goes through it and can be told
// to fail the next allocations.
#pragma once

#include <cstdlib>

#include "xmlparser/memorysuite.h"

struct CountingMemory {
    static inline int allocations = 0;   // allocate and reallocate calls that succeeded
    static inline int live = 0;          // blocks not yet released
    static inline int failAfter = -1;    // allocations still allowed; -1 for no limit

    static void reset() {
        allocations = 0;
        live = 0;
        failAfter = -1;
    }
    static bool mayAllocate() {
        if (failAfter == 0)
            return false;
        if (failAfter > 0)
            --failAfter;
        return true;
    }
    static void* allocate(std::size_t size) {
        if (!mayAllocate())
            return nullptr;
        ++allocations;
        ++live;
        return std::malloc(size);
    }
    static void* reallocate(void* block, std::size_t size) {
        if (!mayAllocate())
            return nullptr;
        ++allocations;
        if (!block)
            ++live;
        return std::realloc(block, size);
    }
    static void release(void* block) {
        if (block)
            --live;
        std::free(block);
    }
    static constexpr XML_MemorySuite suite{allocate, reallocate, release};
};
