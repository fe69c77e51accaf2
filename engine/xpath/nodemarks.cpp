// The node handle set of the step walks: multiplicative hashing into a table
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

bool NodeMarks::contains(NodeHandle h) const
{
    if (!slots_)
        return false;
    for (std::size_t i = slotOf(h);; i = (i + 1) & mask_) {
        if (slots_[i] == h)
            return true;
        if (!slots_[i])
            return false;
    }
}

bool NodeMarks::insert(NodeHandle h)
{
    if (!slots_ || 2 * (count_ + 1) > mask_ + 1)
        grow();
    std::size_t i = slotOf(h);
    for (; slots_[i]; i = (i + 1) & mask_)
        if (slots_[i] == h)
            return false;
    slots_[i] = h;
    ++count_;
    return true;
}

void NodeMarks::grow()
{
    const std::size_t size = slots_ ? 2 * (mask_ + 1) : kFirstSlots;
    auto* bigger = static_cast<NodeHandle*>(allocateMemory(size * sizeof(NodeHandle)));
    std::memset(bigger, 0, size * sizeof(NodeHandle));
    NodeHandle* old = slots_;
    const std::size_t oldSize = slots_ ? mask_ + 1 : 0;
    slots_ = bigger;
    mask_ = size - 1;
    for (std::size_t k = 0; k < oldSize; ++k) {
        if (!old[k])
            continue;
        std::size_t i = slotOf(old[k]);
        while (slots_[i])
            i = (i + 1) & mask_;
        slots_[i] = old[k];
    }
    releaseMemory(old);
}
