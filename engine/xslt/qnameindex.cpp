// The hash index of expanded names.
#include "engine/xslt/qnameindex.h"

// Maps names to values in an open-addressing table with linear probing, the key being both name
// ids packed into 64 bits. Growth keeps at least half of the slots free, which ends every probe,
// and no entry is ever removed, so a free slot proves a name absent. add compares no keys and
// relies on the name being new.
std::intptr_t QNameIndex::find(const QName& name, std::intptr_t none) const
{
    if (!size_)
        return none;
    const std::uint64_t key = keyOf(name);
    const std::uint32_t mask = std::uint32_t(size_ - 1);
    for (std::uint32_t at = hashOf(key) & mask;; at = (at + 1) & mask) {
        if (!slots_[at].used)
            return none;
        if (slots_[at].key == key)
            return slots_[at].value;
    }
}

void QNameIndex::grow()
{
    const int size = size_ ? size_ * 2 : 16;
    Slot* fresh = static_cast<Slot*>(allocateMemory(sizeof(Slot) * static_cast<std::size_t>(size)));
    const std::uint32_t mask = std::uint32_t(size - 1);
    for (int i = 0; i < size; ++i)
        fresh[i] = {0, 0, false};
    for (int i = 0; i < size_; ++i) {
        if (!slots_[i].used)
            continue;
        // A slot position depends on the mask, so each entry is probed for afresh in the larger
        // table.
        std::uint32_t at = hashOf(slots_[i].key) & mask;
        while (fresh[at].used)
            at = (at + 1) & mask;
        fresh[at] = slots_[i];
    }
    releaseMemory(slots_);
    slots_ = fresh;
    size_ = size;
}

void QNameIndex::add(const QName& name, std::intptr_t value)
{
    // Counts the entry to come: with 8 used of 16 slots, 18 > 16 grows the table to 32 first.
    if ((used_ + 1) * 2 > size_)
        grow();
    const std::uint64_t key = keyOf(name);
    const std::uint32_t mask = std::uint32_t(size_ - 1);
    std::uint32_t at = hashOf(key) & mask;
    while (slots_[at].used)
        at = (at + 1) & mask;
    slots_[at] = {key, value, true};
    ++used_;
}

void QNameIndex::replace(const QName& name, std::intptr_t value)
{
    if (!size_)
        return;
    const std::uint64_t key = keyOf(name);
    const std::uint32_t mask = std::uint32_t(size_ - 1);
    for (std::uint32_t at = hashOf(key) & mask; slots_[at].used; at = (at + 1) & mask)
        if (slots_[at].key == key) {
            slots_[at].value = value;
            return;
        }
}
