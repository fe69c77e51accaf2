// The parser's memory suite: the three procedures through which a parser, its
// DTD, its string pools and its hash tables take and give back memory.
#pragma once

#include <cstddef>

struct XML_MemorySuite {
    void* (*allocate)(std::size_t size);                 // a block, or null
    void* (*reallocate)(void* block, std::size_t size);  // the moved block, or null (block kept)
    void (*release)(void* block);                        // accepts null
};
