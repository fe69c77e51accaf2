// NodeMarks: a table of node handles (open addressing, linear probing) that
// the walks of one location step share, so that no walk repeats what an
// earlier walk found: as a set, the nodes walks have passed; as a map, what
// a climb from a node found (two handles per node).
#pragma once

#include <cstddef>

#include "engine/tree/clist.h"

class NodeMarks {
public:
    struct Entry {
        NodeHandle node;  // 0 marks a free slot
        NodeHandle first;
        NodeHandle second;
    };

    NodeMarks() = default;
    ~NodeMarks();
    NodeMarks(const NodeMarks&) = delete;
    NodeMarks& operator=(const NodeMarks&) = delete;

    // Adds a handle greater than 1 (with two null handles); answers false
    // when it was in already. A failed allocation throws the out-of-memory
    // error and leaves the table as it was.
    bool insert(NodeHandle h);
    bool contains(NodeHandle h) const { return find(h) != nullptr; }
    // The entry of h, null when h is not in; valid until the next insertion.
    const Entry* find(NodeHandle h) const;
    // Adds h, or finds it, and sets its two handles.
    void remember(NodeHandle h, NodeHandle first, NodeHandle second);

private:
    std::size_t slotOf(NodeHandle h) const;
    Entry& place(NodeHandle h);
    void grow();

    Entry* slots_ = nullptr;  // owned
    std::size_t mask_ = 0;    // slot count - 1; the count is a power of two
    std::size_t count_ = 0;
};
