// OMOKHashtable: a string-keyed table of pointers with open addressing, used
// for a parsing context's transcoders, a transformer's parameters and
// pending namespace declarations. Keys are copied; values are not owned.
#pragma once

#include "engine/base/memory.h"

#include <cstdint>

namespace MOK_T_NMT {

class OMOKHashtable : public Allocated {
public:
    // A maximum length of all ones compares and hashes whole keys.
    static constexpr std::uint32_t kWholeKey = 0xFFFFFFFFu;

    // 0 gives 64. No memory is taken before the first put.
    explicit OMOKHashtable(std::uint32_t initialCapacity = 0);
    OMOKHashtable(const OMOKHashtable&) = delete;
    OMOKHashtable& operator=(const OMOKHashtable&) = delete;
    // Frees every key copy and the array, never the values.
    virtual ~OMOKHashtable();

    // Stores value under a copy of key; answers the value stored before under
    // it, or null. A null key stores nothing. Throws the out-of-memory error
    // with every pair kept.
    void* put(const char* key, void* value);
    // The value of the first key equal to key over at most maximum bytes
    // (only that prefix is hashed), or null.
    void* get(const char* key, std::uint32_t maximum = kWholeKey) const;
    // The value at a slot (its key to *key when key is not null); null for an
    // empty slot or one at or beyond the capacity.
    void* getAt(std::uint32_t slot, const char** key) const;
    // Empties a slot and answers its value; the count stays, as callers empty
    // the whole table this way just before destroying it.
    void* removeAt(std::uint32_t slot);

    // Slots to walk for iteration.
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t count() const { return count_; }
    std::uint32_t threshold() const { return threshold_; }

    // h = h * 33 + byte, bytes taken as signed, up to maximum bytes or the zero byte.
    static std::uint32_t hash(const char* key, std::uint32_t maximum);

private:
    struct Entry {
        char* key;  // owned copy, null for an empty slot
        void* value;
    };
    // The slot holding key, or the empty slot where it would go; capacity
    // when the table is full and lacks it.
    static std::uint32_t probe(const Entry* entries, std::uint32_t capacity, const char* key, std::uint32_t maximum);
    static Entry* newEntries(std::uint32_t capacity);

    Entry* entries_ = nullptr;
    std::uint32_t initialCapacity_;
    std::uint32_t capacity_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t threshold_ = 0;
};

}  // namespace MOK_T_NMT
