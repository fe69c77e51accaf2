// Node sets: location paths walked depth-first step by step without lists
// per step, filters and unions, predicates with position counting and early
// stops, and the axes with their node tests over any DOM provider.
#include <cstring>

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"

namespace {

bool isOwn(NodeHandle h) { return (h & 1) == 0; }
bool isNode(NodeHandle h) { return h > 1; }

// Enterable: elements and document nodes.
bool hasChildren(DOMProvider& p, NodeHandle h)
{
    int t = p.getNodeType(h);
    return (t == DOM_ELEMENT || t == DOM_DOCUMENT) && p.getChildCount(h) > 0;
}

// The next node after h in document order that is not inside h, staying below top (0: no limit).
NodeHandle nextAfterSubtree(DOMProvider& p, NodeHandle h, NodeHandle top)
{
    while (isNode(h) && h != top) {
        NodeHandle sibling = p.getNextSibling(h);
        if (isNode(sibling))
            return sibling;
        h = p.getParent(h);
    }
    return 0;
}

NodeHandle lastDescendant(DOMProvider& p, NodeHandle h)
{
    while (hasChildren(p, h))
        h = p.getChildNo(h, p.getChildCount(h) - 1);
    return h;
}

bool isAncestorOf(DOMProvider& p, NodeHandle ancestor, NodeHandle node)
{
    for (NodeHandle h = p.getParent(node); isNode(h); h = p.getParent(h))
        if (h == ancestor)
            return true;
    return false;
}

// The node after cursor on the axis, before any node test.
NodeHandle axisStep(DOMProvider& p, Axis axis, NodeHandle cursor, NodeHandle c)
{
    switch (axis) {
    case AXIS_ANCESTOR:
        return p.getParent(cursor ? cursor : c);
    case AXIS_ANCESTOR_OR_SELF:
        return cursor ? p.getParent(cursor) : c;
    case AXIS_ATTRIBUTE:
        if (!cursor)
            return p.getNodeType(c) == DOM_ELEMENT ? p.getAttributeNo(c, 0) : 0;
        return p.getNextAttrNS(cursor);
    case AXIS_NAMESPACE:
        if (!cursor)
            return p.getNodeType(c) == DOM_ELEMENT ? p.getNamespaceNo(c, 0) : 0;
        return p.getNextAttrNS(cursor);
    case AXIS_CHILD:
        if (!cursor)
            return hasChildren(p, c) ? p.getChildNo(c, 0) : 0;
        return p.getNextSibling(cursor);
    case AXIS_DESCENDANT:
    case AXIS_DESCENDANT_OR_SELF:
        if (!cursor) {
            if (axis == AXIS_DESCENDANT_OR_SELF)
                return c;
            return hasChildren(p, c) ? p.getChildNo(c, 0) : 0;
        }
        if (hasChildren(p, cursor))
            return p.getChildNo(cursor, 0);
        return cursor == c ? 0 : nextAfterSubtree(p, cursor, c);
    case AXIS_FOLLOWING: {
        if (!cursor) {
            int t = p.getNodeType(c);
            // An attribute or namespace node has no siblings: start after its element's subtree.
            NodeHandle from = (t == DOM_ATTRIBUTE || t == DOM_NAMESPACE) ? p.getParent(c) : c;
            return nextAfterSubtree(p, from, 0);
        }
        if (hasChildren(p, cursor))
            return p.getChildNo(cursor, 0);
        return nextAfterSubtree(p, cursor, 0);
    }
    case AXIS_FOLLOWING_SIBLING:
    case AXIS_PRECEDING_SIBLING: {
        if (!cursor) {
            int t = p.getNodeType(c);
            if (t == DOM_ATTRIBUTE || t == DOM_DOCUMENT || t == DOM_NAMESPACE)
                return 0;
            cursor = c;
        }
        return axis == AXIS_FOLLOWING_SIBLING ? p.getNextSibling(cursor) : p.getPreviousSibling(cursor);
    }
    case AXIS_PRECEDING: {
        // Reverse document order, skipping the ancestors of c.
        NodeHandle h = cursor ? cursor : c;
        for (;;) {
            NodeHandle previous = p.getPreviousSibling(h);
            if (isNode(previous))
                return lastDescendant(p, previous);
            h = p.getParent(h);
            if (!isNode(h))
                return 0;
            if (!isAncestorOf(p, h, c))
                return h;
        }
    }
    case AXIS_PARENT:
        return cursor ? 0 : p.getParent(c);
    case AXIS_SELF:
        return cursor ? 0 : c;
    case AXIS_ROOT: {
        if (cursor)
            return 0;
        NodeHandle document = p.getOwnerDocument(c);
        return isNode(document) ? document : c;
    }
    default:
        return 0;
    }
}

// Name test of a local part and namespace URI against the step's name.
bool namesMatch(const LocationStep& step, const char* uri, const char* local)
{
    if (!step.testTextsKnown) {
        HashTable& dictionary = step.owner->dictionary();
        step.testLocal = dictionary.find(step.name.local);
        step.testUri = dictionary.find(step.name.uri);
        step.testTextsKnown = true;
    }
    const Str* testLocal = step.testLocal;
    bool any = testLocal && testLocal->length() == 1 && (*testLocal)[0] == '*';
    if (!any && !(testLocal && *testLocal == (local ? local : "")))
        return false;
    if (any && step.name.prefix == kNoNameId)
        return true;
    return step.testUri && *step.testUri == (uri ? uri : "");
}

// A child step whose predicates cannot depend on positions: none is
// positional and none can yield a number at run time.
bool positionFree(const LocationStep& step)
{
    if (step.axis != AXIS_CHILD || step.hasPositionalPredicate)
        return false;
    for (int i = 0; i < step.predicates.count(); ++i) {
        ValueType t = step.predicates[i]->type;
        if (t != VT_BOOLEAN && t != VT_STRING && t != VT_NODESET)
            return false;
    }
    return true;
}

}  // namespace

int sortNodeSet(Situation& situation, Context& nodes)
{
    const CList& given = *nodes.getList();
    bool ordered = true;
    if (given.count() > 1) {
        DOMProvider& provider = domProviderOf(situation);
        for (int i = 1; i < given.count() && ordered; ++i)
            ordered = provider.compareNodes(given.handle(i - 1), given.handle(i)) < 0;
    }
    if (!ordered) {
        // A list that other contexts share is copied before it is reordered.
        CList& list = nodes.ownList();
        if (list.sort(situation, nullptr, nodes, nullptr))
            return 1;
        // Duplicates sit next to each other after the sort: one compacting pass.
        int kept = 1;
        for (int i = 1; i < list.count(); ++i)
            if (list.handle(i) != list.handle(kept - 1))
                list[kept++] = list[i];
        while (list.count() > kept)
            list.removeLast();
    }
    nodes.reset();
    return 0;
}

NodeHandle LocationStep::nextOnAxis(DOMProvider& provider, NodeHandle cursor, NodeHandle contextNode,
                                    Axis along) const
{
    if (!isNode(contextNode))
        return 0;
    do
        cursor = axisStep(provider, along, cursor, contextNode);
    while (isNode(cursor) && !matchesNodeTest(provider, cursor, along));
    return isNode(cursor) ? cursor : 0;
}

bool LocationStep::matchesNodeTest(DOMProvider& provider, NodeHandle node, Axis axis) const
{
    if (!isNode(node))
        return false;
    int t = provider.getNodeType(node);
    switch (nodeTest) {
    case NT_TEXT:
        if (t != DOM_TEXT && t != DOM_CDATA)
            return false;
        break;
    case NT_PI:
        if (t != DOM_PI)
            return false;
        break;
    case NT_COMMENT:
        if (t != DOM_COMMENT)
            return false;
        break;
    case NT_NAME:
        if (t == DOM_TEXT || t == DOM_CDATA || t == DOM_PI || t == DOM_COMMENT || t == DOM_DOCUMENT)
            return false;
        break;
    default:
        break;
    }
    switch (axis) {
    case AXIS_ATTRIBUTE:
        if (t != DOM_ATTRIBUTE)
            return false;
        break;
    case AXIS_NAMESPACE:
        if (t != DOM_NAMESPACE)
            return false;
        break;
    case AXIS_SELF:
        if (nodeTest == NT_NAME && t != DOM_ELEMENT)
            return false;
        break;
    case AXIS_ROOT:
        return t == DOM_DOCUMENT;
    case AXIS_PARENT:
        break;
    default:
        if (t == DOM_ATTRIBUTE || t == DOM_NAMESPACE)
            return false;
        if (t == DOM_DOCUMENT && axis != AXIS_ANCESTOR && axis != AXIS_ANCESTOR_OR_SELF &&
            axis != AXIS_DESCENDANT_OR_SELF)
            return false;
        break;
    }
    if (nodeTest == NT_PI && literal.length()) {
        // The target is compared for host nodes too.
        char* target = provider.getNodeName(node);
        bool same = target && literal == static_cast<const char*>(target);
        provider.freeName(node, target);
        return same;
    }
    if (nodeTest != NT_NAME)
        return true;
    if (isOwn(node)) {
        const Vertex* v = reinterpret_cast<const Vertex*>(node);
        const QName& name = v->getName();
        const HashTable& nodeDictionary = v->tree->dict();
        const Str* uri = nodeDictionary.find(name.uri);
        const Str* local = nodeDictionary.find(name.local);
        return namesMatch(*this, uri ? static_cast<const char*>(*uri) : "",
                          local ? static_cast<const char*>(*local) : "");
    }
    char* uri = provider.getNodeNameURI(node);
    char* local = t == DOM_NAMESPACE ? provider.getNodeName(node) : provider.getNodeNameLocal(node);
    bool same = namesMatch(*this, uri, local);
    provider.freeName(node, uri);
    provider.freeName(node, local);
    return same;
}

int Expression::evaluatePredicate(Situation& situation, Context& context, bool& out, int resolvingGlobals)
{
    Expression result(owner, EX_NONE);
    if (evaluate(situation, result, context, resolvingGlobals))
        return 1;
    if (result.type == VT_NUMBER)
        out = Number(result.numberValue()) == static_cast<double>(context.getPosition() + 1);
    else
        out = result.toBoolean();
    return 0;
}

int Expression::filterByPredicates(Situation& situation, Context*& nodes, PList<Expression*>& predicates, int from,
                                   int to, int resolvingGlobals)
{
    for (int j = from; j <= to && !nodes->isEmpty(); ++j) {
        Holder<Context> kept(new Context(nodes->getCurrentNode()));
        int size = nodes->getSize();
        for (int i = 0; i < size; ++i) {
            nodes->setPosition(i);
            bool pass;
            if (predicates[j]->evaluatePredicate(situation, *nodes, pass, resolvingGlobals))
                return 1;
            if (pass)
                kept->append((*nodes)[i]);
        }
        kept->reset();
        delete nodes;
        nodes = kept.release();
    }
    nodes->reset();
    return 0;
}

int Expression::createContext(Situation& situation, Context*& out, Context& input, int position,
                              int resolvingGlobals)
{
    NodeHandle start = position < 0 ? input.current() : input[position];
    switch (kind) {
    case EX_ATOM:
        if (type != VT_NODESET)
            return report(situation, XE_NOT_NODESET);
        out = value_.nodeSet->copy();
        return 0;
    case EX_VARIABLE: {
        Expression* bound;
        if (findVariable(situation, bound, resolvingGlobals))
            return 1;
        Context* made;
        if (bound->createContext(situation, made, input, position, 0))
            return 1;
        made->setCurrentNode(input.getCurrentNode());
        out = made;
        return 0;
    }
    case EX_PATH:
        return createPathContext(situation, out, start, input.getCurrentNode(), resolvingGlobals);
    case EX_STEP: {
        Holder<Context> made(new Context(input.getCurrentNode()));
        DOMProvider& provider = domProviderOf(situation);
        for (NodeHandle h = step->nextOnAxis(provider, 0, start); h; h = step->nextOnAxis(provider, h, start))
            made->append(h);
        Context* nodes = made.release();
        if (filterByPredicates(situation, nodes, step->predicates, 0, step->predicates.count() - 1,
                               resolvingGlobals)) {
            delete nodes;
            return 1;
        }
        out = nodes;
        return 0;
    }
    case EX_FILTER: {
        Context* primary;
        if (args[0]->createContext(situation, primary, input, position, resolvingGlobals))
            return 1;
        primary->setCurrentNode(input.getCurrentNode());
        int last = args.count() - 1 - (hasPath ? 1 : 0);
        if (filterByPredicates(situation, primary, args, 1, last, resolvingGlobals)) {
            delete primary;
            return 1;
        }
        if (!hasPath) {
            out = primary;
            return 0;
        }
        // Every remaining node's path results go into one list, sorted once.
        Holder<Context> nodes(primary);
        Holder<Context> united(new Context(input.getCurrentNode()));
        Context predicateContext(input.getCurrentNode());
        Expression& path = *args.last();
        for (int i = 0; i < nodes->getSize(); ++i)
            if (path.args.count() &&
                path.walkStepsFrom(situation, 0, (*nodes)[i], predicateContext, *united, resolvingGlobals))
                return 1;
        if (sortNodeSet(situation, *united))
            return 1;
        out = united.release();
        return 0;
    }
    case EX_UNION: {
        Holder<Context> united;
        for (int i = 0; i < args.count(); ++i) {
            Context* part;
            if (args[i]->createContext(situation, part, input, position, resolvingGlobals))
                return 1;
            if (!united.get()) {
                united.assign(part, true);
                continue;
            }
            Holder<Context> partHolder(part);
            united.assign(united->merge(situation, *part), true);
        }
        if (!united.get())
            united.assign(new Context(input.getCurrentNode()), true);
        united->setCurrentNode(input.getCurrentNode());
        united->reset();
        out = united.release();
        return 0;
    }
    default:
        break;
    }
    if (kind == EX_EXTENSION || (kind >= EXF_LAST && kind < EXF_UNKNOWN)) {
        Expression result(owner, EX_NONE);
        if (evaluate(situation, result, input, resolvingGlobals))
            return 1;
        return result.createContext(situation, out, input, position, resolvingGlobals);
    }
    return report(situation, XE_NOT_NODESET);
}

int Expression::createPathContext(Situation& situation, Context*& out, NodeHandle start, NodeHandle xsltCurrent,
                                  int resolvingGlobals)
{
    Holder<Context> result(new Context(xsltCurrent));
    Context predicateContext(xsltCurrent);
    if (args.count() && walkStepsFrom(situation, 0, start, predicateContext, *result, resolvingGlobals))
        return 1;
    if (sortNodeSet(situation, *result))
        return 1;
    out = result.release();
    return 0;
}

namespace {

// Passed nodes go to the next step, or into the result after the last one.
class NextStepSink : public StepSink {
public:
    NextStepSink(Expression& path, int index, Context& predicateContext, Context& result, int resolvingGlobals)
        : path_(path), index_(index), predicateContext_(predicateContext), result_(result), globals_(resolvingGlobals)
    {
    }
    int take(Situation& situation, NodeHandle node, bool passed, bool&) override;

private:
    Expression& path_;
    int index_;
    Context& predicateContext_;
    Context& result_;
    int globals_;
};

}  // namespace

int walkStep(Situation& situation, const LocationStep& st, NodeHandle start, Context& predicateContext,
             int resolvingGlobals, StepSink& sink, Axis along)
{
    if (along == AXIS_NONE)
        along = st.axis;
    DOMProvider& provider = domProviderOf(situation);
    const int predicates = st.predicates.count();
    bool stop = false;
    if (predicates == 0) {
        for (NodeHandle x = st.nextOnAxis(provider, 0, start, along); x && !stop; x = st.nextOnAxis(provider, x, start, along))
            if (sink.take(situation, x, true, stop))
                return 1;
        return 0;
    }

    // Positions counted per predicate level, and the known context sizes.
    constexpr int kInline = 8;
    int countsInline[kInline + 1], sizesInline[kInline + 1];
    List<int> countsHeap(4), sizesHeap(4);
    int* counts = countsInline;
    int* sizes = sizesInline;
    if (predicates > kInline) {
        for (int k = 0; k <= predicates; ++k) {
            countsHeap.append(0);
            sizesHeap.append(-1);
        }
        counts = &countsHeap[0];
        sizes = &sizesHeap[0];
    }
    for (int k = 0; k <= predicates; ++k)
        sizes[k] = -1;
    int lastKnown = -1;

    for (int stage = 0; stage <= predicates; ++stage) {
        if (stage < predicates && !st.predicates[stage]->usesLast)
            continue;
        for (int k = 0; k <= stage; ++k)
            counts[k] = 0;
        for (NodeHandle x = st.nextOnAxis(provider, 0, start, along); x; x = st.nextOnAxis(provider, x, start, along)) {
            ++counts[0];
            bool pass = true, beyond = false;
            for (int j = 0; j < stage; ++j) {
                Expression& p = *st.predicates[j];
                if (p.positionTo && counts[j] > p.positionTo) {
                    pass = false;
                    beyond = true;
                    break;
                }
                if (p.positionFrom && counts[j] < p.positionFrom) {
                    pass = false;
                    break;
                }
                if (!predicateContext.isEmpty())
                    predicateContext.removeLast();
                predicateContext.setVirtualPosition(x, counts[j] - 1, sizes[j]);
                bool ok;
                if (p.evaluatePredicate(situation, predicateContext, ok, resolvingGlobals))
                    return 1;
                if (!ok) {
                    pass = false;
                    break;
                }
                ++counts[j + 1];
            }
            if (stage == predicates) {
                if (sink.take(situation, x, pass, stop))
                    return 1;
                if (stop)
                    return 0;
            }
            // No later node can pass a predicate whose upper bound it is beyond.
            if (beyond)
                break;
        }
        for (int k = lastKnown + 1; k <= stage; ++k)
            sizes[k] = counts[k];
        lastKnown = stage;
    }
    return 0;
}

int NextStepSink::take(Situation& situation, NodeHandle node, bool passed, bool&)
{
    if (!passed)
        return 0;
    return path_.walkStepsFrom(situation, index_ + 1, node, predicateContext_, result_, globals_);
}

int Expression::walkStepsFrom(Situation& situation, int index, NodeHandle start, Context& predicateContext,
                              Context& result, int resolvingGlobals)
{
    if (index == args.count()) {
        result.append(start);
        return 0;
    }
    // `//x` without positional predicates on x is descendant::x, which yields
    // document order and needs no sort afterwards.
    const LocationStep& st = *args[index]->step;
    if (index + 1 < args.count() && st.axis == AXIS_DESCENDANT_OR_SELF && st.nodeTest == NT_NODE &&
        st.predicates.count() == 0 && positionFree(*args[index + 1]->step)) {
        NextStepSink sink(*this, index + 1, predicateContext, result, resolvingGlobals);
        return walkStep(situation, *args[index + 1]->step, start, predicateContext, resolvingGlobals, sink,
                        AXIS_DESCENDANT);
    }
    NextStepSink sink(*this, index, predicateContext, result, resolvingGlobals);
    return walkStep(situation, st, start, predicateContext, resolvingGlobals, sink);
}
