// OMOKHashtable: hashing, downward probing with wrap-around, and growth to
// twice the capacity when the count reaches half of it on a new key.
#include "component/api/omokhashtable.h"

#include <cstring>

namespace MOK_T_NMT {

OMOKHashtable::OMOKHashtable(std::uint32_t initialCapacity) : initialCapacity_(initialCapacity ? initialCapacity : 64)
{
}

// With no put so far, capacity_ is 0 and entries_ null, so the loop does nothing.
OMOKHashtable::~OMOKHashtable()
{
    for (std::uint32_t i = 0; i < capacity_; ++i)
        releaseMemory(entries_[i].key);
    releaseMemory(entries_);
}

std::uint32_t OMOKHashtable::hash(const char* key, std::uint32_t maximum)
{
    std::uint32_t h = 0;
    // Unsigned arithmetic wraps, which makes negative bytes well defined. For "ab" the hash is 97
    // * 33 + 98 = 3299.
    for (std::uint32_t i = 0; (maximum == kWholeKey || i < maximum) && key[i]; ++i)
        h = h * 33 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(key[i])));
    return h;
}

std::uint32_t OMOKHashtable::probe(const Entry* entries, std::uint32_t capacity, const char* key,
                                   std::uint32_t maximum)
{
    // The mask equals a modulo for capacities that are powers of two, and doubling keeps them so.
    // 3299 in a table of 8 starts at slot 3.
    std::uint32_t slot = hash(key, maximum) & (capacity - 1);
    // At most one walk over all slots: a full table without the key answers capacity.
    for (std::uint32_t steps = 0; steps < capacity; ++steps) {
        if (!entries[slot].key)
            return slot;
        bool equal = maximum == kWholeKey ? std::strcmp(entries[slot].key, key) == 0
                                          : std::strncmp(entries[slot].key, key, maximum) == 0;
        if (equal)
            return slot;
        // Walks downward and wraps: from slot 1 of 8 the order is 1, 0, 7, 6.
        slot = slot ? slot - 1 : capacity - 1;
    }
    return capacity;
}

OMOKHashtable::Entry* OMOKHashtable::newEntries(std::uint32_t capacity)
{
    auto* entries = static_cast<Entry*>(allocateMemory(sizeof(Entry) * capacity));
    for (std::uint32_t i = 0; i < capacity; ++i)
        entries[i] = Entry{nullptr, nullptr};
    return entries;
}

void* OMOKHashtable::put(const char* key, void* value)
{
    if (!key)
        return nullptr;
    std::uint32_t slot;
    if (capacity_ == 0) {
        // The array is assigned before capacity_, so a throwing allocation leaves the table in its
        // untouched state.
        entries_ = newEntries(initialCapacity_);
        capacity_ = initialCapacity_;
        threshold_ = capacity_ / 2;
        slot = hash(key, kWholeKey) & (capacity_ - 1);
    } else {
        slot = probe(entries_, capacity_, key, kWholeKey);
        if (slot < capacity_ && entries_[slot].key) {
            void* old = entries_[slot].value;
            entries_[slot].value = value;
            return old;
        }
        // At or past the threshold: a table of one slot has a threshold of 0.
        if (count_ >= threshold_) {
            // Doubling 0x80000000 would wrap to 0 in 32 bits.
            if (capacity_ > 0x7FFFFFFFu)
                throwOutOfMemory();
            std::uint32_t grown = capacity_ * 2;
            Entry* moved = newEntries(grown);
            // Slots depend on the mask, so each key is probed anew. Entries move with their key
            // pointers, so only the old array is released afterwards.
            for (std::uint32_t i = 0; i < capacity_; ++i)
                if (entries_[i].key)
                    moved[probe(moved, grown, entries_[i].key, kWholeKey)] = entries_[i];
            releaseMemory(entries_);
            entries_ = moved;
            capacity_ = grown;
            threshold_ = grown / 2;
            // The slot found earlier belongs to the old array.
            slot = probe(entries_, capacity_, key, kWholeKey);
        }
    }
    std::size_t n = std::strlen(key) + 1;
    // The key is copied before the slot and count_ change, so a failing allocation leaves no
    // half-filled entry.
    auto* copy = static_cast<char*>(allocateMemory(n));
    std::memcpy(copy, key, n);
    entries_[slot] = Entry{copy, value};
    ++count_;
    return nullptr;
}

void* OMOKHashtable::get(const char* key, std::uint32_t maximum) const
{
    if (!key || capacity_ == 0)
        return nullptr;
    std::uint32_t slot = probe(entries_, capacity_, key, maximum);
    return slot < capacity_ && entries_[slot].key ? entries_[slot].value : nullptr;
}

void* OMOKHashtable::getAt(std::uint32_t slot, const char** key) const
{
    if (slot >= capacity_ || !entries_[slot].key)
        return nullptr;
    if (key)
        *key = entries_[slot].key;
    return entries_[slot].value;
}

// Fit for emptying the whole table only: probe stops at an empty slot, so a hole would hide keys
// stored beyond it.
void* OMOKHashtable::removeAt(std::uint32_t slot)
{
    if (slot >= capacity_)
        return nullptr;
    void* value = entries_[slot].value;
    releaseMemory(entries_[slot].key);
    entries_[slot] = Entry{nullptr, nullptr};
    return value;
}

}  // namespace MOK_T_NMT
