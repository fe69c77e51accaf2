// QNameIndex: a hash index from an expanded name (namespace and local ids of
// one dictionary) to a value (a list position or an object), for the
// directories of a stylesheet that are searched by name.
#pragma once

#include <cstdint>

#include "engine/base/memory.h"
#include "engine/base/names.h"

class QNameIndex {
public:
    QNameIndex() = default;
    ~QNameIndex() { releaseMemory(slots_); }
    QNameIndex(const QNameIndex&) = delete;
    QNameIndex& operator=(const QNameIndex&) = delete;

    // The value recorded for the name's uri and local ids, or none.
    std::intptr_t find(const QName& name, std::intptr_t none = -1) const;
    // Records value for a name not recorded yet.
    void add(const QName& name, std::intptr_t value);
    // Replaces the value of a recorded name.
    void replace(const QName& name, std::intptr_t value);

private:
    struct Slot {
        std::uint64_t key;
        std::intptr_t value;
        bool used;
    };
    static std::uint64_t keyOf(const QName& name) { return (std::uint64_t(name.uri) << 32) | name.local; }
    static std::uint32_t hashOf(std::uint64_t key)
    {
        return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32);
    }
    void grow();

    Slot* slots_ = nullptr;
    int size_ = 0;  // a power of two
    int used_ = 0;
};
