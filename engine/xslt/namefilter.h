// PatternNameFilter: the local names that the last steps of a pattern test,
// for a quick no to nodes of any other name before the pattern is matched.
#pragma once

#include <cstdint>

#include "engine/tree/domprovider.h"

class Expression;

class PatternNameFilter {
public:
    // A filter for pattern (null or any other shape: one that rejects nothing).
    // It serves when every alternative ends in a child or attribute step
    // testing one local name (predicates and earlier steps do not matter).
    void build(const Expression* pattern);
    // Whether node cannot match the pattern: its type has no name, or, for
    // a node of this engine's trees, the hash that its local name's id
    // carries differs from that of every tested name.
    bool rejects(DOMProvider& dom, NodeHandle node) const;

private:
    static constexpr int kMaxNames = 8;
    bool usable_ = false;
    int count_ = 0;
    std::uint32_t hashes_[kMaxNames] = {};
};
