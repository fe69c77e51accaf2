// NodeMarks: a set of node handles (open addressing, linear probing) that
// the walks of one location step share, so that no walk repeats the part of
// an axis an earlier walk has already gone through.
#pragma once

#include <cstddef>

#include "engine/tree/clist.h"

class NodeMarks {
public:
    NodeMarks() = default;
    ~NodeMarks();
    NodeMarks(const NodeMarks&) = delete;
    NodeMarks& operator=(const NodeMarks&) = delete;

    // Adds a handle greater than 1; answers false when it was in already.
    // A failed allocation throws the out-of-memory error and leaves the set as it was.
    bool insert(NodeHandle h);
    bool contains(NodeHandle h) const;

private:
    std::size_t slotOf(NodeHandle h) const;
    void grow();

    NodeHandle* slots_ = nullptr;  // owned; 0 marks a free slot
    std::size_t mask_ = 0;         // slot count - 1; the count is a power of two
    std::size_t count_ = 0;
};
