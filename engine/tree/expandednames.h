// The expanded names of a tree's QNames, each made once and kept for the
// tree's lifetime (a tree's name ids always stand for the same texts).
#pragma once

#include <cstdint>

#include "engine/base/names.h"

class Tree;

class ExpandedNames {
public:
    ExpandedNames() = default;
    ExpandedNames(const ExpandedNames&) = delete;
    ExpandedNames& operator=(const ExpandedNames&) = delete;
    ~ExpandedNames();

    // The expanded name of name in tree; stays in place while the table lives.
    const EQName& get(const Tree& tree, const QName& name);

private:
    struct Slot {
        NameId prefix;
        NameId uri;
        NameId local;
        EQName* expanded;  // owned; null in a free slot
    };
    static std::uint32_t hash(NameId prefix, NameId uri, NameId local);
    void grow();

    Slot* slots_ = nullptr;
    std::uint32_t capacity_ = 0;  // a power of two, or 0
    std::uint32_t count_ = 0;
};
