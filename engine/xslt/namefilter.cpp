// The name filter of patterns: the name ids of the engine's dictionaries
// carry the low 24 bits of the text's hash, so differing bits mean
// differing names without reading any text.
#include "engine/xslt/namefilter.h"

#include "engine/base/hashtable.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"

void PatternNameFilter::build(const Expression* pattern)
{
    usable_ = false;
    count_ = 0;
    if (!pattern)
        return;
    const int alternatives = pattern->kind == EX_UNION ? pattern->args.count() : 1;
    if (alternatives < 1 || alternatives > kMaxNames)
        return;
    for (int a = 0; a < alternatives; ++a) {
        const Expression& path = pattern->kind == EX_UNION ? *pattern->args[a] : *pattern;
        if (path.kind != EX_PATH || path.args.count() == 0)
            return;
        const LocationStep* step = path.args[path.args.count() - 1]->step;
        if (!step || step->nodeTest != NT_NAME || (step->axis != AXIS_CHILD && step->axis != AXIS_ATTRIBUTE) ||
            !step->owner)
            return;
        const Str* local = step->owner->dictionary().find(step->name.local);
        if (!local || !local->length() || *local == "*")
            return;
        hashes_[count_++] = HashTable::hash(*local, local->length()) & HashTable::kIdHashBits;
    }
    usable_ = true;
}

bool PatternNameFilter::rejects(DOMProvider& dom, NodeHandle node) const
{
    if (!usable_ || node <= 1)
        return false;
    switch (dom.getNodeType(node)) {
    case DOM_TEXT:
    case DOM_CDATA:
    case DOM_PI:
    case DOM_COMMENT:
    case DOM_DOCUMENT:
        return true;  // a name test never passes these
    default:
        break;
    }
    if (node & 1)
        return false;  // a host node: its name only through the provider
    const NameId local = reinterpret_cast<const Vertex*>(node)->getName().local;
    if (local == kNoNameId)
        return false;
    for (int i = 0; i < count_; ++i)
        if ((local & HashTable::kIdHashBits) == hashes_[i])
            return false;
    return true;
}
