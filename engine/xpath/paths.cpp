// Node sets: location paths walked one step at a time, each step's nodes
// freed of duplicates before the next starts from them; filters and unions;
// predicates with position counting and early stops; and the axis walks with
// their node tests over any DOM provider.
#include <cstring>

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/nodemarks.h"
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

// A text of a dictionary (null: none) against n bytes: dictionary keys
// are plain strings, whose buffer length is their length.
bool sameKey(const Str* key, const char* bytes, int n)
{
    return key && key->bufferLength() == n && (n == 0 || std::memcmp(static_cast<const char*>(*key), bytes, static_cast<std::size_t>(n)) == 0);
}

// The step's name test texts, looked up on first use.
void knowTestTexts(const LocationStep& step)
{
    if (step.testTextsKnown)
        return;
    HashTable& dictionary = step.owner->dictionary();
    const Str* local = dictionary.find(step.name.local);
    step.testLocal = local;
    step.testUri = dictionary.find(step.name.uri);
    step.testAnyLocal = local && local->bufferLength() == 1 && (*local)[0] == '*';
    step.testTextsKnown = true;
}

// Name test of a local part and namespace URI (n bytes each) against the step's name.
bool namesMatch(const LocationStep& step, const char* uri, int uriLength, const char* local, int localLength)
{
    knowTestTexts(step);
    const Str* testLocal = step.testLocal;
    const bool any = step.testAnyLocal;
    if (!any && !sameKey(testLocal, local, localLength))
        return false;
    if (any && step.name.prefix == kNoNameId)
        return true;
    return sameKey(step.testUri, uri, uriLength);
}

bool namesMatch(const LocationStep& step, const char* uri, const char* local)
{
    if (!uri)
        uri = "";
    if (!local)
        local = "";
    return namesMatch(step, uri, static_cast<int>(std::strlen(uri)), local, static_cast<int>(std::strlen(local)));
}

// The same for the dictionary texts of an own node (null: none, read as "").
bool namesMatch(const LocationStep& step, const Str* uri, const Str* local)
{
    const int uriLength = uri ? uri->bufferLength() : 0;
    const int localLength = local ? local->bufferLength() : 0;
    return namesMatch(step, uriLength ? static_cast<const char*>(*uri) : "", uriLength,
                      localLength ? static_cast<const char*>(*local) : "", localLength);
}

// Predicates that cannot depend on positions: none is positional and none
// can yield a number at run time. Their answer for a node is the same from
// every context node.
bool predicatesPositionFree(const LocationStep& step)
{
    if (step.hasPositionalPredicate)
        return false;
    for (int i = 0; i < step.predicates.count(); ++i) {
        ValueType t = step.predicates[i]->type;
        if (t != VT_BOOLEAN && t != VT_STRING && t != VT_NODESET)
            return false;
    }
    return true;
}

// `//x` with a child step x of such predicates is descendant::x.
bool joinsDescendants(const LocationStep& step, const LocationStep& next)
{
    return step.axis == AXIS_DESCENDANT_OR_SELF && step.nodeTest == NT_NODE && step.predicates.count() == 0 &&
           next.axis == AXIS_CHILD && predicatesPositionFree(next);
}

bool isReverseAxis(Axis axis) { return axis == AXIS_PRECEDING || axis == AXIS_PRECEDING_SIBLING; }

}  // namespace

AxisWalk::AxisWalk(DOMProvider& provider, Axis axis, NodeHandle contextNode, NodeMarks* marks, NodeMarks* climbs)
    : provider_(provider), axis_(axis), context_(contextNode), done_(!isNode(contextNode))
{
    const bool climbing = axis == AXIS_FOLLOWING || axis == AXIS_PRECEDING;
    const bool marked = climbing || axis == AXIS_ANCESTOR || axis == AXIS_ANCESTOR_OR_SELF ||
                        axis == AXIS_FOLLOWING_SIBLING || axis == AXIS_PRECEDING_SIBLING;
    marks_ = marked ? marks : nullptr;
    climbs_ = climbing ? climbs : nullptr;
}

// The first node after h's subtree, climbing from h. When the walk starts,
// each node of the climb is marked: an earlier walk that passed one has
// gone on from it to the end of the document.
NodeHandle AxisWalk::afterSubtree(NodeHandle h)
{
    const NodeHandle from = h;
    NodeHandle found = 0;
    while (isNode(h)) {
        if (marks_ && !marks_->insert(h))
            return 0;
        if (const NodeMarks::Entry* known = climbs_ ? climbs_->find(h) : nullptr) {
            found = known->first;
            break;
        }
        NodeHandle sibling = provider_.getNextSibling(h);
        if (isNode(sibling)) {
            found = sibling;
            h = provider_.getParent(h);
            break;
        }
        h = provider_.getParent(h);
    }
    rememberClimb(from, h, found, 0);
    return found;
}

// From h, the context node or one of its ancestors, up to the nearest node
// of that chain with a previous sibling: the walk goes on with the last
// descendant of that sibling. The chain itself is skipped, and marked: an
// earlier walk (from a later context node) that passed a node of it has
// gone on from there as this one would.
NodeHandle AxisWalk::climbPreceding(NodeHandle h)
{
    const NodeHandle from = h;
    NodeHandle found = 0, chain = 0;
    while (isNode(h)) {
        if (marks_ && !marks_->insert(h))
            return 0;
        if (const NodeMarks::Entry* known = climbs_ ? climbs_->find(h) : nullptr) {
            found = known->first;
            chain = known->second;
            break;
        }
        NodeHandle previous = provider_.getPreviousSibling(h);
        h = provider_.getParent(h);
        if (isNode(previous)) {
            chain = h;
            // An earlier walk passed that sibling, and with it all before.
            if (marks_ && marks_->contains(previous))
                return 0;
            found = lastDescendant(provider_, previous);
            break;
        }
    }
    rememberClimb(from, h, found, chain);
    chain_ = chain;
    return found;
}

void AxisWalk::rememberClimb(NodeHandle h, NodeHandle stop, NodeHandle found, NodeHandle chain)
{
    if (!climbs_)
        return;
    for (; isNode(h) && h != stop; h = provider_.getParent(h))
        climbs_->remember(h, found, chain);
}

NodeHandle AxisWalk::step()
{
    DOMProvider& p = provider_;
    const NodeHandle c = context_, cursor = cursor_;
    switch (axis_) {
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
            if (axis_ == AXIS_DESCENDANT_OR_SELF)
                return c;
            return hasChildren(p, c) ? p.getChildNo(c, 0) : 0;
        }
        if (hasChildren(p, cursor))
            return p.getChildNo(cursor, 0);
        return cursor == c ? 0 : nextAfterSubtree(p, cursor, c);
    case AXIS_FOLLOWING: {
        if (!cursor) {
            int t = p.getNodeType(c);
            if (t == DOM_ATTRIBUTE || t == DOM_NAMESPACE) {
                // An attribute or namespace node comes before its element's
                // children: the walk starts at the first child (which next()
                // marks, so the walk from another attribute of the element
                // stops there at once).
                NodeHandle element = p.getParent(c);
                return hasChildren(p, element) ? p.getChildNo(element, 0) : afterSubtree(element);
            }
            return afterSubtree(c);
        }
        if (hasChildren(p, cursor))
            return p.getChildNo(cursor, 0);
        return nextAfterSubtree(p, cursor, 0);
    }
    case AXIS_FOLLOWING_SIBLING:
    case AXIS_PRECEDING_SIBLING: {
        NodeHandle from = cursor;
        if (!from) {
            int t = p.getNodeType(c);
            if (t == DOM_ATTRIBUTE || t == DOM_DOCUMENT || t == DOM_NAMESPACE)
                return 0;
            // An earlier walk passed c and went on along the same siblings.
            if (marks_ && marks_->contains(c))
                return 0;
            from = c;
        }
        return axis_ == AXIS_FOLLOWING_SIBLING ? p.getNextSibling(from) : p.getPreviousSibling(from);
    }
    case AXIS_PRECEDING: {
        // Reverse document order, skipping the ancestors of c.
        if (!cursor)
            return climbPreceding(c);
        NodeHandle previous = p.getPreviousSibling(cursor);
        if (isNode(previous))
            return lastDescendant(p, previous);
        NodeHandle parent = p.getParent(cursor);
        if (!isNode(parent))
            return 0;
        return parent == chain_ ? climbPreceding(parent) : parent;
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

NodeHandle AxisWalk::next()
{
    if (done_)
        return 0;
    NodeHandle x = step();
    if (!isNode(x) || (marks_ && !marks_->insert(x))) {
        done_ = true;
        return 0;
    }
    cursor_ = x;
    return x;
}

int sortNodeSet(Situation& situation, Context& nodes)
{
    const CList& given = *nodes.getList();
    const int n = given.count();
    if (n > 1) {
        DOMProvider& provider = domProviderOf(situation);
        // A list in strict order, either way, needs no sort (reverse axes give the reverse).
        const int way = provider.compareNodes(given.handle(0), given.handle(1));
        bool ordered = way != 0;
        for (int i = 2; i < n && ordered; ++i) {
            int order = provider.compareNodes(given.handle(i - 1), given.handle(i));
            ordered = order != 0 && (order < 0) == (way < 0);
        }
        // A list that other contexts share is copied before it changes.
        if (ordered && way > 0) {
            CList& list = nodes.ownList();
            for (int i = 0, j = n - 1; i < j; ++i, --j)
                list.swap(i, j);
        } else if (!ordered) {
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
    }
    nodes.reset();
    return 0;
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
        // An attribute or namespace node is on an -or-self axis only as the
        // context node itself, and a name test there wants an element.
        if ((t == DOM_ATTRIBUTE || t == DOM_NAMESPACE) &&
            ((axis != AXIS_ANCESTOR_OR_SELF && axis != AXIS_DESCENDANT_OR_SELF) || nodeTest == NT_NAME))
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
        // * takes every name, and most other names differ in their ids'
        // hash bits: no text needs reading.
        knowTestTexts(*this);
        if (testAnyLocal) {
            if (this->name.prefix == kNoNameId)
                return true;
        } else if (!HashTable::maySameText(name.local, this->name.local)) {
            return false;
        }
        const HashTable& nodeDictionary = v->tree->dict();
        const Str* uri = nodeDictionary.find(name.uri);
        const Str* local = nodeDictionary.find(name.local);
        return namesMatch(*this, uri, local);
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

int Expression::filterByPredicates(Situation& situation, Holder<Context>& nodes, PList<Expression*>& predicates,
                                   int from, int to, int resolvingGlobals)
{
    for (int j = from; j <= to && !nodes->isEmpty(); ++j) {
        Holder<Context> kept(new Context(nodes->getCurrentNode()));
        const int size = nodes->getSize();
        // Positions outside a positional predicate's bounds cannot pass: a
        // [1] after a long list tests one node.
        const Expression& p = *predicates[j];
        int first = 0, end = size;
        if (p.positionFrom > 0)
            first = p.positionFrom - 1 < size ? p.positionFrom - 1 : size;
        if (p.positionTo < 0)
            end = 0;
        else if (p.positionTo > 0 && p.positionTo < size)
            end = p.positionTo;
        for (int i = first; i < end; ++i) {
            nodes->setPosition(i);
            bool pass;
            if (predicates[j]->evaluatePredicate(situation, *nodes, pass, resolvingGlobals))
                return 1;
            if (pass)
                kept->append((*nodes)[i]);
        }
        kept->reset();
        nodes.assign(kept.release(), true);
    }
    nodes->reset();
    return 0;
}

// The union's parts, each in document order, into one list: parts that
// follow each other (attributes, then children) are joined as they are,
// others merged. Kept out of createContext, whose frame every nested path
// repeats.
int Expression::uniteParts(Situation& situation, Context*& out, Context& input, int position, int resolvingGlobals)
{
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
        if (part->isEmpty())
            continue;
        if (united->isEmpty()) {
            united.assign(partHolder.release(), true);
            continue;
        }
        const int had = united->getList()->count();
        if (domProviderOf(situation).compareNodes((*united)[had - 1], (*part)[0]) < 0) {
            for (int k = 0; k < part->getList()->count(); ++k)
                united->append((*part)[k]);
            continue;
        }
        united.assign(united->merge(situation, *part), true);
    }
    if (!united.get())
        united.assign(new Context(input.getCurrentNode()), true);
    united->setCurrentNode(input.getCurrentNode());
    united->reset();
    out = united.release();
    return 0;
}

// Inline: a frame of its own would lengthen every level of nested paths.
[[gnu::always_inline]] inline int Expression::walkWithPredicateContext(Situation& situation, NodeHandle start,
                                                                       Holder<Context>& nodes, Context& input,
                                                                       int resolvingGlobals)
{
    // Only steps with predicates touch the predicate context: a path
    // without any makes none and hands the input on, which stays as it is.
    bool predicates = false;
    for (int i = 0; i < args.count() && !predicates; ++i)
        predicates = args[i]->step->predicates.count() > 0;
    if (!predicates)
        return walkPath(situation, start, nodes, input, resolvingGlobals);
    Context predicateContext(input.getCurrentNode());
    return walkPath(situation, start, nodes, predicateContext, resolvingGlobals);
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
        return createPathContext(situation, out, start, input, resolvingGlobals);
    case EX_STEP: {
        Holder<Context> made(new Context(input.getCurrentNode()));
        AxisWalk walk(domProviderOf(situation), step->axis, start);
        for (NodeHandle h = step->nextOnAxis(walk); h; h = step->nextOnAxis(walk))
            made->append(h);
        if (filterByPredicates(situation, made, step->predicates, 0, step->predicates.count() - 1, resolvingGlobals))
            return 1;
        out = made.release();
        return 0;
    }
    case EX_FILTER: {
        if (hasPath && args.count() == 2 && args[0]->kind == EX_VARIABLE) {
            const int walked = walkFromVariable(situation, out, input, resolvingGlobals);
            if (walked != 2)
                return walked;
        }
        Context* made;
        if (args[0]->createContext(situation, made, input, position, resolvingGlobals))
            return 1;
        Holder<Context> nodes(made);
        nodes->setCurrentNode(input.getCurrentNode());
        int last = args.count() - 1 - (hasPath ? 1 : 0);
        if (filterByPredicates(situation, nodes, args, 1, last, resolvingGlobals))
            return 1;
        if (!hasPath) {
            out = nodes.release();
            return 0;
        }
        // The path walks from the remaining nodes together.
        Holder<Context> level(new Context(input.getCurrentNode()));
        Expression& path = *args.last();
        if (path.args.count()) {
            for (int i = 0; i < nodes->getSize(); ++i)
                level->append((*nodes)[i]);
            if (sortNodeSet(situation, *level) ||
                path.walkWithPredicateContext(situation, 0, level, input, resolvingGlobals))
                return 1;
        }
        out = level.release();
        return 0;
    }
    case EX_UNION:
        return uniteParts(situation, out, input, position, resolvingGlobals);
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

// Out of line, so that createContext's frame stays as it is.
[[gnu::noinline]] int Expression::walkFromVariable(Situation& situation, Context*& out, Context& input,
                                                   int resolvingGlobals)
{
    Expression* bound;
    if (args[0]->findVariable(situation, bound, resolvingGlobals))
        return 1;
    const Context* nodes = bound->getNodeSet();
    if (!nodes)
        return 2;
    Holder<Context> level(new Context(input.getCurrentNode()));
    Expression& path = *args.last();
    const int size = nodes->getSize();
    if (path.args.count() && size) {
        // One node: the walk starts from it and needs no list to start from.
        NodeHandle start = size == 1 ? (*nodes)[0] : 0;
        if (!start) {
            for (int i = 0; i < size; ++i)
                level->append((*nodes)[i]);
            if (sortNodeSet(situation, *level))
                return 1;
        }
        if (path.walkWithPredicateContext(situation, start, level, input, resolvingGlobals))
            return 1;
    }
    out = level.release();
    return 0;
}

int Expression::createPathContext(Situation& situation, Context*& out, NodeHandle start, Context& input,
                                  int resolvingGlobals)
{
    Holder<Context> nodes(new Context(input.getCurrentNode()));
    if (args.count() && isNode(start) && walkWithPredicateContext(situation, start, nodes, input, resolvingGlobals))
        return 1;
    out = nodes.release();
    return 0;
}


int walkStep(Situation& situation, const LocationStep& st, NodeHandle start, Context& predicateContext,
             int resolvingGlobals, StepSink& sink, Axis along, NodeMarks* marks, NodeMarks* climbs)
{
    if (along == AXIS_NONE)
        along = st.axis;
    DOMProvider& provider = domProviderOf(situation);
    const int predicates = st.predicates.count();
    bool stop = false;
    if (predicates == 0) {
        AxisWalk walk(provider, along, start, marks, climbs);
        for (NodeHandle x = st.nextOnAxis(walk); x && !stop; x = st.nextOnAxis(walk))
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
        AxisWalk walk(provider, along, start, stage == predicates ? marks : nullptr, climbs);
        for (NodeHandle x = st.nextOnAxis(walk); x; x = st.nextOnAxis(walk)) {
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

namespace {

// Steps that never give one node from two context nodes.
bool isDisjoint(Axis axis)
{
    return axis == AXIS_CHILD || axis == AXIS_ATTRIBUTE || axis == AXIS_NAMESPACE || axis == AXIS_SELF;
}

int streamSteps(Situation& situation, Expression& path, int index, int end, NodeHandle node,
                Context& predicateContext, Context& out, int resolvingGlobals);

// Hands each passed node on through the steps up to end, or into out after
// them; with produced, only the nodes it has not handed on before.
class ChainSink : public StepSink {
public:
    ChainSink(Expression& path, int index, int end, Context& predicateContext, Context& out, int resolvingGlobals,
              NodeMarks* produced)
        : path_(path), index_(index), end_(end), predicateContext_(predicateContext), out_(out),
          globals_(resolvingGlobals), produced_(produced)
    {
    }
    int take(Situation& situation, NodeHandle node, bool passed, bool&) override
    {
        if (!passed || (produced_ && !produced_->insert(node)))
            return 0;
        return streamSteps(situation, path_, index_, end_, node, predicateContext_, out_, globals_);
    }

private:
    Expression& path_;
    int index_;
    int end_;
    Context& predicateContext_;
    Context& out_;
    int globals_;
    NodeMarks* produced_;
};

// Steps index to end - 1 of the path from one node, depth first, each
// node of a step going on to the next step as it comes; the nodes after
// them are appended to out.
int streamSteps(Situation& situation, Expression& path, int index, int end, NodeHandle node,
                Context& predicateContext, Context& out, int resolvingGlobals)
{
    if (index == end) {
        out.append(node);
        return 0;
    }
    ChainSink sink(path, index + 1, end, predicateContext, out, resolvingGlobals, nullptr);
    return walkStep(situation, *path.args[index]->step, node, predicateContext, resolvingGlobals, sink);
}

// One step from every node of inputs (two or more, document order, no
// duplicates) into sink, in no particular order. Where the predicates
// cannot depend on positions, a node's answer is the same from every
// context node, so the walks share marks and stop where an earlier walk went
// before (no node comes twice); descendant walks skip the context nodes
// inside a subtree already walked. Positional steps walk from each node as
// from one, reusing the climbs of the walks before at their start.
int stepFromAll(Situation& situation, const LocationStep& st, Axis along, Context& inputs, Context& predicateContext,
                int resolvingGlobals, StepSink& sink)
{
    const int n = inputs.getSize();
    const bool shared = predicatesPositionFree(st);
    const bool descendants = shared && (along == AXIS_DESCENDANT || along == AXIS_DESCENDANT_OR_SELF);
    const bool reverse = isReverseAxis(along);
    DOMProvider& provider = domProviderOf(situation);
    NodeMarks marks;  // passed nodes where the walks share them, else remembered climbs
    NodeHandle walkedTo = 0;  // descendants: the last node of the subtree walked last
    for (int k = 0; k < n; ++k) {
        NodeHandle c = inputs[reverse ? n - 1 - k : k];
        if (descendants) {
            if (walkedTo && provider.compareNodes(c, walkedTo) <= 0)
                continue;
            walkedTo = lastDescendant(provider, c);
        }
        if (walkStep(situation, st, c, predicateContext, resolvingGlobals, sink, along, shared ? &marks : nullptr,
                     shared ? nullptr : &marks))
            return 1;
    }
    return 0;
}

// Whether the nodes of a run from one node come in document order, each
// once: walks that give nodes none of which holds another, in order, and
// steps after them that stay inside each node; or a descendant walk alone.
bool runInOrder(const Expression& path, Axis along, int next, int end)
{
    switch (along) {
    case AXIS_DESCENDANT:
    case AXIS_DESCENDANT_OR_SELF:
        return end == next;
    case AXIS_CHILD:
    case AXIS_ATTRIBUTE:
    case AXIS_SELF:
    case AXIS_PARENT:
    case AXIS_ROOT:
    case AXIS_FOLLOWING_SIBLING:
        break;
    default:
        return false;
    }
    for (int i = next; i < end; ++i)
        if (path.args[i]->step->axis == AXIS_NAMESPACE)
            return false;
    return true;
}

// Whether stepFromAll can give a node twice.
bool mayRepeat(const LocationStep& st, Axis along)
{
    if (isDisjoint(along))
        return false;
    return !predicatesPositionFree(st) || along == AXIS_PARENT || along == AXIS_ROOT;
}

}  // namespace

int Expression::walkPath(Situation& situation, NodeHandle start, Holder<Context>& nodes, Context& predicateContext,
                         int resolvingGlobals)
{
    // Runs of steps: a step from all nodes of the run before, then the steps
    // that give no node twice, node by node as each comes.
    const NodeHandle current = nodes->getCurrentNode();
    const int count = args.count();
    for (int i = 0; i < count && (isNode(start) || !nodes->isEmpty());) {
        const LocationStep* st = args[i]->step;
        Axis along = st->axis;
        int next = i + 1;
        if (next < count && joinsDescendants(*st, *args[next]->step)) {
            st = args[next++]->step;
            along = AXIS_DESCENDANT;
        }
        int end = next;
        while (end < count && isDisjoint(args[end]->step->axis))
            ++end;
        // From start, the empty *nodes takes the nodes at once.
        Holder<Context> made;
        if (!isNode(start))
            made.assign(new Context(current), true);
        Context& out = made.get() ? *made : *nodes;
        const bool one = isNode(start) || nodes->getSize() == 1;
        NodeMarks produced;
        ChainSink sink(*this, next, end, predicateContext, out, resolvingGlobals,
                       !one && mayRepeat(*st, along) ? &produced : nullptr);
        if (one ? walkStep(situation, *st, isNode(start) ? start : (*nodes)[0], predicateContext, resolvingGlobals,
                           sink, along)
                : stepFromAll(situation, *st, along, *nodes, predicateContext, resolvingGlobals, sink))
            return 1;
        if (!(one && runInOrder(*this, along, next, end)) && sortNodeSet(situation, out))
            return 1;
        if (made.get())
            nodes.assign(made.release(), true);
        start = 0;
        i = end;
    }
    nodes->reset();
    return 0;
}
