// PatternNameFilter: the names that the last steps of a pattern test, to
// answer a node of another name, or a one-step pattern outright, before the
// pattern is matched.
#pragma once

#include <cstdint>

#include "engine/tree/domprovider.h"

class Expression;
class Str;

class PatternNameFilter {
public:
    // A filter for pattern (null or any other shape: one that decides nothing).
    // It serves when every alternative ends in a child or attribute step
    // testing one local name.
    void build(const Expression* pattern);
    // The pattern's answer for node when the names decide it: 0 when the
    // node cannot match (a type without name, or, for a node of this
    // engine's trees, the hash that its local name's id carries differs
    // from every tested name's), 1 when the first alternative that can
    // match is one step without predicates and matches; -1 otherwise.
    int decide(DOMProvider& dom, NodeHandle node) const;

private:
    struct Test {
        std::uint32_t hash;       // the tested local name's hash bits
        const Str* local = nullptr;  // one step without predicates: its texts, else null
        const Str* uri = nullptr;
        bool attribute = false;   // on the attribute axis (else the child axis)
    };
    static constexpr int kMaxTests = 8;
    bool usable_ = false;
    int count_ = 0;
    Test tests_[kMaxTests];
};
