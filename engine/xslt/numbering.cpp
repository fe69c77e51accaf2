// xsl:number counting: walks back through the tree by previous siblings,
// last descendants and parents, pattern tests on one reused context, and
// counting on from what the instruction's cache remembers of its last call.
#include "engine/xslt/numbering.h"

#include <cstring>
#include <optional>

#include "engine/base/situation.h"
#include "engine/tree/domprovider.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/singlenode.h"

namespace {

enum NumberingWarning : int { NW_NOT_POSITIVE = 97 };

// A name part of h through the lending operation, or a copy that the
// holder frees.
class NamePart {
public:
    NamePart(DOMProvider& dom, NodeHandle h, bool local) : dom_(dom), h_(h)
    {
        text_ = local ? dom.getNodeNameLocalNoCopy(h) : dom.getNodeNameURINoCopy(h);
        if (!text_) {
            copy_ = local ? dom.getNodeNameLocal(h) : dom.getNodeNameURI(h);
            text_ = copy_;
        }
    }
    ~NamePart()
    {
        if (copy_)
            dom_.freeName(h_, copy_);
    }
    NamePart(const NamePart&) = delete;
    NamePart& operator=(const NamePart&) = delete;
    const char* text() const { return text_ ? text_ : ""; }

private:
    DOMProvider& dom_;
    NodeHandle h_;
    const char* text_ = nullptr;
    char* copy_ = nullptr;
};

int comparePart(DOMProvider& dom, NodeHandle a, NodeHandle b, bool local)
{
    NamePart x(dom, a, local), y(dom, b, local);
    if (x.text() == y.text())
        return 0;
    const int c = std::strcmp(x.text(), y.text());  // unsigned bytes
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Whether answers remembered from an earlier call still hold: the patterns
// must answer the same for a node on every call.
bool isRepeatable(const Expression* pattern)
{
    return !pattern || !(pattern->containsKind(EX_VARIABLE) || pattern->containsKind(EXF_CURRENT) ||
                         pattern->containsKind(EX_EXTENSION));
}

// The count and from tests, each node tested in the same reused context.
class NodeTests {
public:
    // filters: those of count and from.
    NodeTests(Situation& situation, Expression* count, Expression* from, NodeHandle current, int resolvingGlobals,
              const PatternNameFilter* filters)
        : situation_(situation), dom_(domProviderOf(situation)), count_(count), from_(from), current_(current),
          filters_(filters), resolvingGlobals_(resolvingGlobals)
    {
    }
    // Whether h is counted: the count pattern, or the same kind as kindOf.
    int counted(NodeHandle h, NodeHandle kindOf, bool& out)
    {
        if (!count_) {
            out = sameNodeKind(situation_, h, kindOf);
            return 0;
        }
        return test(*count_, filters_[0], h, out);
    }
    // Whether h matches the from pattern (never without one).
    int stops(NodeHandle h, bool& out)
    {
        out = false;
        return from_ ? test(*from_, filters_[1], h, out) : 0;
    }

private:
    int test(Expression& pattern, const PatternNameFilter& filter, NodeHandle h, bool& out)
    {
        const int known = filter.decide(dom_, h);
        if (known >= 0) {
            out = known == 1;
            return 0;
        }
        // The context is made on the first test the names leave open.
        if (!one_)
            one_.emplace();
        return pattern.matchesPattern(situation_, one_->at(h, current_), out, resolvingGlobals_);
    }

    Situation& situation_;
    DOMProvider& dom_;
    Expression* count_;
    Expression* from_;
    NodeHandle current_;
    const PatternNameFilter* filters_;
    std::optional<SingleNodeContext> one_;
    int resolvingGlobals_;
};

}  // namespace

void NumberCache::clear()
{
    levels_.clear();
    last_ = 0;
    lastCount_ = 0;
}

NodeHandle previousNode(Situation& situation, NodeHandle node, int siblingsOnly)
{
    DOMProvider& dom = domProviderOf(situation);
    const int type = dom.getNodeType(node);
    if (type == DOM_ATTRIBUTE || type == DOM_DOCUMENT || type == DOM_NAMESPACE)
        return 0;
    NodeHandle previous = dom.getPreviousSibling(node);
    if (siblingsOnly)
        return previous > 1 ? previous : 0;
    if (previous > 1) {
        for (;;) {
            const int children = dom.getChildCount(previous);
            const NodeHandle last = children > 0 ? dom.getChildNo(previous, children - 1) : 0;
            if (last <= 1)
                return previous;
            previous = last;
        }
    }
    const NodeHandle parent = dom.getParent(node);
    if (parent <= 1 || dom.getNodeType(parent) == DOM_DOCUMENT)
        return 0;
    return parent;
}

int compareNodeNames(Situation& situation, NodeHandle a, NodeHandle b)
{
    DOMProvider& dom = domProviderOf(situation);
    const int byLocal = comparePart(dom, a, b, true);
    return byLocal ? byLocal : comparePart(dom, a, b, false);
}

bool sameNodeKind(Situation& situation, NodeHandle a, NodeHandle b)
{
    if (a == b)
        return true;
    DOMProvider& dom = domProviderOf(situation);
    const int type = dom.getNodeType(a);
    if (type != dom.getNodeType(b))
        return false;
    switch (type) {
    case DOM_ELEMENT:
    case DOM_ATTRIBUTE:
    case DOM_PI:
    case DOM_NAMESPACE:
        return compareNodeNames(situation, a, b) == 0;
    default:
        return true;
    }
}

int countNumbers(Situation& situation, int level, Expression* count, Expression* from, NodeHandle node,
                 NumberList& out, int resolvingGlobals, NumberCache* cache)
{
    out.clear();
    PatternNameFilter ownFilters[2];
    const PatternNameFilter* filters = ownFilters;
    if (cache) {
        if (!cache->patternsKnown_) {
            cache->repeatable_ = isRepeatable(count) && isRepeatable(from);
            cache->filters_[0].build(count);
            cache->filters_[1].build(from);
            cache->patternsKnown_ = true;
        }
        filters = cache->filters_;
        if (!cache->repeatable_)
            cache = nullptr;
    } else {
        ownFilters[0].build(count);
        ownFilters[1].build(from);
    }
    NodeTests tests(situation, count, from, node, resolvingGlobals, filters);
    bool hit, stop;

    if (level == NUMBER_ANY) {
        // Every node before this one in reverse document order, up to a
        // from match; the walk from the cached node is the rest of this one.
        const bool useCache = cache && cache->last_ && (count || sameNodeKind(situation, cache->last_, node));
        std::int32_t c = 0;
        for (NodeHandle n = node; n > 1; n = previousNode(situation, n, 0)) {
            if (useCache && n == cache->last_) {
                c += cache->lastCount_;
                break;
            }
            if (tests.stops(n, stop))
                return 1;
            if (stop)
                break;
            if (tests.counted(n, node, hit))
                return 1;
            if (hit)
                ++c;
        }
        if (cache) {
            cache->last_ = node;
            cache->lastCount_ = c;
        }
        if (c < 1) {
            situation.reportMessage(MT_WARNING, NW_NOT_POSITIVE, Str(), Str());
            c = 1;
        }
        out.append(c);
        return 0;
    }

    // Levels single and multiple: the counted ancestors-or-self below a from
    // match, innermost first; at level single only the first.
    DOMProvider& dom = domProviderOf(situation);
    List<NodeHandle> collected(2);
    for (NodeHandle n = node; n > 1; n = dom.getParent(n)) {
        if (tests.stops(n, stop))
            return 1;
        if (stop)
            break;
        if (tests.counted(n, node, hit))
            return 1;
        if (hit) {
            collected.append(n);
            if (level == NUMBER_SINGLE)
                break;
        }
    }
    // Each one's place among its counted siblings, counting on from a cached
    // sibling when the walk back reaches it.
    for (int i = collected.count() - 1; i >= 0; --i) {
        const NodeHandle c = collected[i];
        const NumberCache::Entry* known = nullptr;
        if (cache) {
            const NodeHandle parent = dom.getParent(c);
            for (int j = 0; j < cache->levels_.count() && !known; ++j) {
                const NumberCache::Entry& e = cache->levels_[j];
                if (dom.getParent(e.node) == parent && (count || sameNodeKind(situation, e.node, c)))
                    known = &e;
            }
        }
        std::int32_t place = 0;
        for (NodeHandle s = c; s > 1; s = previousNode(situation, s, 1)) {
            if (known && s == known->node) {
                place += known->count;
                break;
            }
            if (tests.counted(s, c, hit))
                return 1;
            if (hit)
                ++place;
        }
        out.append(place);
    }
    if (cache) {
        // The entries of this call, outermost first as in out.
        const int n = collected.count();
        while (cache->levels_.count() > n)
            cache->levels_.removeLast();
        for (int i = 0; i < n; ++i) {
            const NumberCache::Entry e{collected[n - 1 - i], out[i]};
            if (i < cache->levels_.count())
                cache->levels_[i] = e;
            else
                cache->levels_.append(e);
        }
    }
    return 0;
}
