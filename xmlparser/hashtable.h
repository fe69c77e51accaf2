// Open-addressing hash tables keyed by zero-terminated names, salted with a
// 32-bit value: the dictionaries of the DTD (entities, element types,
// attribute ids, prefixes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "xmlparser/memorysuite.h"

// Every entry begins with its name; the rest belongs to the table's user.
struct XML_Named {
    const char* name;
};

// Step of the backward probe: bits of the hash above the slot index, so that
// names colliding on a slot spread over the table. Always odd, hence it
// visits every slot of a power-of-two table.
constexpr std::uint32_t XML_ProbeStep(std::uint32_t hash, std::uint32_t mask, unsigned power) {
    return static_cast<std::uint8_t>(((hash & ~mask) >> (power - 1)) & (mask >> 2)) | 1u;
}

// Next slot of a backward probe, wrapping at the array start.
constexpr std::size_t XML_ProbeNext(std::size_t i, std::uint32_t step, std::size_t size) {
    return i < step ? i + size - step : i - step;
}

// A plain record (no constructor): init before use, destroy to release.
// Keeps at least half its slots empty.
struct XML_HashTable {
    XML_Named** slots;
    std::uint8_t power;  // log2 of size; 0 while there are no slots
    std::size_t size;    // number of slots
    std::size_t used;    // number of entries
    const XML_MemorySuite* memory;  // not owned; must outlive the table

    void init(const XML_MemorySuite* suite);
    // Releases every entry and the slot array.
    void destroy();

    // The entry named name; when there is none, null with createSize 0,
    // else a new zeroed entry of createSize bytes (at least sizeof(XML_Named))
    // whose name is the given pointer, which the caller keeps alive. Null
    // when an allocation fails. The same salt must be given to every lookup.
    XML_Named* lookup(std::uint32_t salt, const char* name, std::size_t createSize);
};

// Visits the entries in slot order, skipping empty slots.
struct XML_HashTableIter {
    XML_Named** p;
    XML_Named** end;

    void init(const XML_HashTable* table) {
        p = table->slots;
        end = p ? p + table->size : p;
    }
    // The next entry, or null after the last.
    XML_Named* next() {
        while (p != end) {
            XML_Named* e = *p++;
            if (e)
                return e;
        }
        return nullptr;
    }
};
