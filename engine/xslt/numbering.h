// The counting half of xsl:number: a node's numbers at levels single,
// multiple and any with count and from patterns, the walks they use, and the
// per-instruction cache that makes numbering in document order O(1) a node.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/tree/clist.h"
#include "engine/xslt/namefilter.h"
#include "engine/xslt/numberformat.h"
#include "engine/xslt/numbersettings.h"

class DOMProvider;
class Expression;
class Situation;

enum NumberLevel : int { NUMBER_SINGLE = 0, NUMBER_MULTIPLE = 1, NUMBER_ANY = 2 };

// What one xsl:number instruction counted last, so that its next call can
// count on from there instead of walking back over the whole tree. It holds
// node handles without owning them: its owner (the run, one cache per
// instruction) clears it when trees go away. A cache serves one instruction
// only, since it assumes the same level and patterns on every call.
// Its fields belong to countNumbers.
struct NumberCache : Allocated {
    void clear();

    struct Entry {
        NodeHandle node;
        std::int32_t count;
    };
    // Levels single and multiple: the nodes counted by the last call, each
    // with its count among its preceding siblings.
    List<Entry> levels_;
    // Level any: the last node numbered, with the count of its walk.
    NodeHandle last_ = 0;
    std::int32_t lastCount_ = 0;
    // What the instruction's patterns allow, worked out on the first call
    // (clear keeps it: it depends on the patterns only): whether answers may
    // be remembered, and the name filters of count and from.
    bool patternsKnown_ = false;
    bool repeatable_ = false;
    PatternNameFilter filters_[2];
    // The instruction's settings when they are the same at every context
    // (its templates are literal) and reading them reports nothing; kept by
    // clear like the above. They belong to makeNumberText.
    bool settingsKnown_ = false;
    NumberSettings settings_;
    FormatTokens formatTokens_;  // settings_.format split, when settingsKnown_
    // The instruction's value, count and from expressions (null when
    // absent), looked up on the first call; kept by clear. They belong to
    // makeNumberText.
    bool expressionsKnown_ = false;
    Expression* value_ = nullptr;
    Expression* count_ = nullptr;
    Expression* from_ = nullptr;
};

// The numbers of node into out (emptied first), outermost level first.
// count and from are patterns or null; resolvingGlobals goes to their
// evaluation; cache, when given, must be the same instruction's on every
// call. Level any with no counted node gives warning 97 and the number 1.
// 0, or 1 after a pattern error.
int countNumbers(Situation& situation, int level, Expression* count, Expression* from, NodeHandle node,
                 NumberList& out, int resolvingGlobals = 0, NumberCache* cache = nullptr);

// The node before node in the walks of xsl:number: with siblingsOnly the
// previous sibling; otherwise the previous sibling's last descendant, or the
// parent when there is no previous sibling (none for a root parent).
// Attributes, roots and namespace nodes have none (0).
NodeHandle previousNode(Situation& situation, NodeHandle node, int siblingsOnly);
// Whether a and b count as nodes of one kind: the same node; or the same
// node type and, for elements, attributes, processing instructions and
// namespace nodes, the same name.
bool sameNodeKind(Situation& situation, NodeHandle a, NodeHandle b);
// The local names, then the namespace URIs, byte by byte: -1, 0 or 1.
int compareNodeNames(Situation& situation, NodeHandle a, NodeHandle b);
