// The name filter of patterns: the name ids of the engine's dictionaries
// carry the low bits of the text's hash, so differing bits mean differing
// names without reading any text; equal bits are confirmed by the texts.
#include "engine/xslt/namefilter.h"

#include <cstring>

#include "engine/base/hashtable.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"

namespace {

// Whether a dictionary text (its length is its buffer's) equals another or,
// for null, the empty text.
bool sameText(const Str& test, const Str* text)
{
    const int n = test.bufferLength();
    if (!text)
        return n == 0;
    return text->bufferLength() == n &&
           (n == 0 || std::memcmp(static_cast<char*>(test), static_cast<char*>(*text), static_cast<std::size_t>(n)) == 0);
}

}  // namespace

void PatternNameFilter::build(const Expression* pattern)
{
    usable_ = false;
    count_ = 0;
    if (!pattern)
        return;
    const int alternatives = pattern->kind == EX_UNION ? pattern->args.count() : 1;
    if (alternatives < 1 || alternatives > kMaxTests)
        return;
    for (int a = 0; a < alternatives; ++a) {
        const Expression& path = pattern->kind == EX_UNION ? *pattern->args[a] : *pattern;
        if (path.kind != EX_PATH || path.args.count() == 0)
            return;
        const LocationStep* step = path.args[path.args.count() - 1]->step;
        if (!step || step->nodeTest != NT_NAME || (step->axis != AXIS_CHILD && step->axis != AXIS_ATTRIBUTE) ||
            !step->owner)
            return;
        HashTable& dictionary = step->owner->dictionary();
        const Str* local = dictionary.find(step->name.local);
        if (!local || !local->length() || *local == "*")
            return;
        Test& test = tests_[count_++];
        test = Test();
        test.hash = HashTable::hash(*local, local->length()) & HashTable::kIdHashBits;
        test.attribute = step->axis == AXIS_ATTRIBUTE;
        const Str* uri = dictionary.find(step->name.uri);
        if (path.args.count() == 1 && !step->predicates.count() && uri) {
            test.local = local;
            test.uri = uri;
        }
    }
    usable_ = true;
}

int PatternNameFilter::decide(DOMProvider& dom, NodeHandle node) const
{
    if (!usable_ || node <= 1)
        return -1;
    const int type = dom.getNodeType(node);
    switch (type) {
    case DOM_TEXT:
    case DOM_CDATA:
    case DOM_PI:
    case DOM_COMMENT:
    case DOM_DOCUMENT:
        return 0;  // a name test never passes these
    default:
        break;
    }
    if (node & 1)
        return -1;  // a host node: its name only through the provider
    const Vertex* v = reinterpret_cast<const Vertex*>(node);
    const QName& name = v->getName();
    if (name.local == kNoNameId)
        return -1;
    const Str* localText = nullptr;
    const Str* uriText = nullptr;
    for (int i = 0; i < count_; ++i) {
        const Test& test = tests_[i];
        if ((name.local & HashTable::kIdHashBits) != test.hash)
            continue;
        if (!test.local)
            return -1;  // more steps or predicates: the whole pattern decides
        // One step: the node test of its axis, the local name, the URI.
        if (type != (test.attribute ? DOM_ATTRIBUTE : DOM_ELEMENT))
            continue;
        if (!localText) {
            const HashTable& dictionary = v->tree->dict();
            localText = dictionary.find(name.local);
            uriText = dictionary.find(name.uri);
        }
        if (sameText(*test.local, localText) && sameText(*test.uri, uriText))
            return 1;
    }
    return 0;
}
