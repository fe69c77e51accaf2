// The table of a tree's expanded names: open addressing by the three ids.
#include "engine/tree/expandednames.h"

#include "engine/base/holder.h"
#include "engine/base/memory.h"
#include "engine/tree/tree.h"

// Keeps one heap-allocated EQName for each distinct triple of prefix, uri and local ids. A lookup
// hashes the triple, probes linearly for it and, at the first free slot, has the tree expand the
// name and stores the result there. Growing moves just the slots and never the names, so a
// reference handed out stays valid until the destructor deletes the names.
ExpandedNames::~ExpandedNames()
{
    for (std::uint32_t i = 0; i < capacity_; ++i)
        delete slots_[i].expanded;
    releaseMemory(slots_);
}

std::uint32_t ExpandedNames::hash(NameId prefix, NameId uri, NameId local)
{
    std::uint32_t h = local * 0x9E3779B1u;
    h ^= (uri + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= (prefix + 0x165667B1u) * 0xC2B2AE3Du;
    return h ^ (h >> 15);
}

const EQName& ExpandedNames::get(const Tree& tree, const QName& name)
{
    // Growing before the probe keeps at least half of the slots free, so the loop below ends: with
    // 16 slots, the ninth name gives 18 > 16 and doubles the table to 32.
    if (2 * (count_ + 1) > capacity_)
        grow();
    const std::uint32_t mask = capacity_ - 1;
    std::uint32_t i = hash(name.prefix, name.uri, name.local) & mask;
    for (; slots_[i].expanded; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.local == name.local && s.uri == name.uri && s.prefix == name.prefix)
            return *s.expanded;
    }
    // The slot is filled after the expansion has succeeded, so an exception from expandQName
    // leaves the table as it was.
    Holder<EQName> made(new EQName);
    tree.expandQName(name, *made);
    slots_[i] = Slot{name.prefix, name.uri, name.local, made.release()};
    ++count_;
    return *slots_[i].expanded;
}

void ExpandedNames::grow()
{
    const std::uint32_t capacity = capacity_ ? 2 * capacity_ : 16;
    Slot* slots = static_cast<Slot*>(allocateMemory(sizeof(Slot) * capacity));
    for (std::uint32_t i = 0; i < capacity; ++i)
        slots[i] = Slot{kNoNameId, kNoNameId, kNoNameId, nullptr};
    const std::uint32_t mask = capacity - 1;
    for (std::uint32_t j = 0; j < capacity_; ++j) {
        if (!slots_[j].expanded)
            continue;
        const Slot& s = slots_[j];
        std::uint32_t i = hash(s.prefix, s.uri, s.local) & mask;
        while (slots[i].expanded)
            i = (i + 1) & mask;
        slots[i] = slots_[j];
    }
    releaseMemory(slots_);
    slots_ = slots;
    capacity_ = capacity;
}
