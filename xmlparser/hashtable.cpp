// Hash table lookup with creation, and doubling when half the slots are used.
#include "xmlparser/hashtable.h"

#include <cstring>

#include "xmlparser/siphash.h"

namespace {

// A table of 64 slots doubles to 128 when the 33rd name is added, since 32 entries already fill
// half of it.
constexpr std::uint8_t kInitialPower = 6;  // 64 slots

// Slot for a hash: an equal name's slot, or the first empty one on the probe.
std::size_t findSlot(XML_Named** slots, std::size_t size, unsigned power, std::uint32_t hash,
                     const char* name) {
    // Needs a power-of-two size and at least one empty slot, or the probe for an absent name would
    // not end.
    const std::uint32_t mask = static_cast<std::uint32_t>(size - 1);
    std::size_t i = hash & mask;
    std::uint32_t step = 0;
    while (slots[i]) {
        // A null name skips the comparison and just seeks an empty slot, for callers that know the
        // name is absent.
        if (name && std::strcmp(slots[i]->name, name) == 0)
            return i;
        // Computed at the first collision only; a real step is odd, so 0 can mean "not yet". With
        // hash 453 and 64 slots, slot 5 is tried first, then step 15 leads to 5 + 64 - 15 = 54.
        if (!step)
            step = XML_ProbeStep(hash, mask, power);
        i = XML_ProbeNext(i, step, size);
    }
    return i;
}

XML_Named** newSlots(const XML_MemorySuite* memory, std::size_t size) {
    void* raw = memory->allocate(size * sizeof(XML_Named*));
    if (raw)
        std::memset(raw, 0, size * sizeof(XML_Named*));
    return static_cast<XML_Named**>(raw);
}

}  // namespace

void XML_HashTable::init(const XML_MemorySuite* suite) {
    slots = nullptr;
    power = 0;
    size = 0;
    used = 0;
    memory = suite;
}

// Empty slots pass null to release, which accepts it. The names are not released, and the table
// can be used again with the same suite.
void XML_HashTable::destroy() {
    for (std::size_t i = 0; i < size; ++i)
        memory->release(slots[i]);
    memory->release(slots);
    init(memory);
}

XML_Named* XML_HashTable::lookup(std::uint32_t salt, const char* name, std::size_t createSize) {
    const std::uint32_t hash = XML_HashString(salt, name);
    std::size_t i;
    if (size == 0) {
        if (!createSize)
            return nullptr;
        XML_Named** fresh = newSlots(memory, std::size_t{1} << kInitialPower);
        if (!fresh)
            return nullptr;
        slots = fresh;
        power = kInitialPower;
        size = std::size_t{1} << kInitialPower;
        i = hash & (size - 1);
    } else {
        i = findSlot(slots, size, power, hash, name);
        if (slots[i])
            return slots[i];
        if (!createSize)
            return nullptr;
        // Reached only for a new name, so finding an existing one never grows the table.
        if (used >> (power - 1)) {
            const unsigned newPower = power + 1u;
            if (newPower >= 32)
                return nullptr;
            const std::size_t newSize = std::size_t{1} << newPower;
            XML_Named** fresh = newSlots(memory, newSize);
            if (!fresh)
                return nullptr;
            for (std::size_t j = 0; j < size; ++j) {
                // Only pointers move, so entry addresses held elsewhere stay valid.
                if (XML_Named* e = slots[j])
                    fresh[findSlot(fresh, newSize, newPower, XML_HashString(salt, e->name), nullptr)] = e;
            }
            memory->release(slots);
            slots = fresh;
            power = static_cast<std::uint8_t>(newPower);
            size = newSize;
            // The earlier index belonged to the old size.
            i = findSlot(slots, size, power, hash, nullptr);
        }
    }
    if (createSize < sizeof(XML_Named))
        createSize = sizeof(XML_Named);
    // A failure here leaves the slot empty and the count unchanged, though the table may have
    // grown.
    void* raw = memory->allocate(createSize);
    if (!raw)
        return nullptr;
    std::memset(raw, 0, createSize);
    XML_Named* entry = static_cast<XML_Named*>(raw);
    entry->name = name;
    slots[i] = entry;
    ++used;
    return entry;
}
