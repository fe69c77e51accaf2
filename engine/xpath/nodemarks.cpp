// The node table of the step walks: multiplicative hashing into a table
// kept at most half full.
#include "engine/xpath/nodemarks.h"

#include <cstdint>
#include <cstring>

#include "engine/base/memory.h"

namespace {
constexpr std::size_t kFirstSlots = 64;
}  // namespace

NodeMarks::~NodeMarks() { releaseMemory(slots_); }

std::size_t NodeMarks::slotOf(NodeHandle h) const
{
    // Handles are addresses (own vertices) or host values: the high product bits mix both.
    std::uint64_t x = static_cast<std::uint64_t>(h) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>((x >> 32) ^ x) & mask_;
}

const NodeMarks::Entry* NodeMarks::find(NodeHandle h) const
{
    if (!slots_)
        return nullptr;
    for (std::size_t i = slotOf(h);; i = (i + 1) & mask_) {
        if (slots_[i].node == h)
            return &slots_[i];
        if (!slots_[i].node)
            return nullptr;
    }
}

// The slot of h, taken for it when h is new (its handles then null).
NodeMarks::Entry& NodeMarks::place(NodeHandle h)
{
    if (!slots_ || 2 * (count_ + 1) > mask_ + 1)
        grow();
    std::size_t i = slotOf(h);
    for (; slots_[i].node; i = (i + 1) & mask_)
        if (slots_[i].node == h)
            return slots_[i];
    slots_[i] = {h, 0, 0};
    ++count_;
    return slots_[i];
}

bool NodeMarks::insert(NodeHandle h)
{
    const std::size_t before = count_;
    place(h);
    return count_ != before;
}

void NodeMarks::remember(NodeHandle h, NodeHandle first, NodeHandle second)
{
    Entry& e = place(h);
    e.first = first;
    e.second = second;
}

void NodeMarks::grow()
{
    const std::size_t size = slots_ ? 2 * (mask_ + 1) : kFirstSlots;
    auto* bigger = static_cast<Entry*>(allocateMemory(size * sizeof(Entry)));
    std::memset(static_cast<void*>(bigger), 0, size * sizeof(Entry));
    Entry* old = slots_;
    const std::size_t oldSize = slots_ ? mask_ + 1 : 0;
    slots_ = bigger;
    mask_ = size - 1;
    for (std::size_t k = 0; k < oldSize; ++k) {
        if (!old[k].node)
            continue;
        std::size_t i = slotOf(old[k].node);
        while (slots_[i].node)
            i = (i + 1) & mask_;
        slots_[i] = old[k];
    }
    releaseMemory(old);
}
