// XSLT pattern matching: a path is matched from its last step towards the
// root; a step with positional predicates is walked from the node's parent
// only as far as the node itself (whole when a predicate calls last()),
// unless only its first predicate is positional.
#include "engine/base/situation.h"
#include "engine/tree/domprovider.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"

namespace {

// Finds whether one node passes the step, stopping at it.
class FindSink : public StepSink {
public:
    explicit FindSink(NodeHandle node) : node_(node) {}
    int take(Situation&, NodeHandle node, bool passed, bool& stop) override
    {
        if (node == node_) {
            found = passed;
            stop = true;
        }
        return 0;
    }
    bool found = false;

private:
    NodeHandle node_;
};

}  // namespace

int Expression::matchesPattern(Situation& situation, Context& context, bool& matched, int resolvingGlobals)
{
    matched = false;
    if (kind == EX_PATH)
        return matchSteps(situation, context.current(), args.count() - 1, matched, resolvingGlobals);
    if (kind == EX_UNION)
        for (int i = 0; i < args.count() && !matched; ++i)
            if (args[i]->matchesPattern(situation, context, matched, resolvingGlobals))
                return 1;
    return 0;
}

int Expression::matchSteps(Situation& situation, NodeHandle node, int index, bool& matched, int resolvingGlobals)
{
    DOMProvider& provider = domProviderOf(situation);
    matched = false;
    for (int i = index; i >= 0; --i) {
        if (node <= 1)
            return 0;
        Expression& step = *args[i];
        bool ok;
        switch (step.step->axis) {
        case AXIS_CHILD:
        case AXIS_ATTRIBUTE:
        case AXIS_ROOT:
            if (step.matchStep(situation, node, ok, resolvingGlobals))
                return 1;
            if (!ok)
                return 0;
            if (step.step->axis != AXIS_ROOT)
                node = provider.getParent(node);
            break;
        case AXIS_DESCENDANT_OR_SELF:
            if (step.matchStep(situation, node, ok, resolvingGlobals))
                return 1;
            if (!ok)
                return 0;
            // The steps before `//` must match the node itself or one of its ancestors.
            for (NodeHandle h = node; h > 1; h = provider.getParent(h)) {
                if (matchSteps(situation, h, i - 1, matched, resolvingGlobals))
                    return 1;
                if (matched)
                    return 0;
            }
            return 0;
        default:
            break;
        }
    }
    matched = true;
    return 0;
}

int Expression::matchStep(Situation& situation, NodeHandle node, bool& matched, int resolvingGlobals)
{
    DOMProvider& provider = domProviderOf(situation);
    matched = false;
    if (!step->matchesNodeTest(provider, node))
        return 0;
    if (step->predicates.count() == 0) {
        matched = true;
        return 0;
    }
    NodeHandle parent = provider.getParent(node);
    if (parent <= 1)
        return 0;
    int first = 0;
    if (step->hasPositionalPredicate) {
        if (step->axis != AXIS_CHILD || !step->onlyFirstPredicatePositional) {
            Context predicateContext;
            FindSink sink(node);
            if (walkStep(situation, *step, parent, predicateContext, resolvingGlobals, sink))
                return 1;
            matched = sink.found;
            return 0;
        }
        // Only the first predicate sees positions: they count the children
        // before the node that pass the node test, so only the node itself
        // is evaluated, not every sibling before it.
        Expression& positional = *step->predicates[0];
        int position = 1;
        for (NodeHandle h = provider.getPreviousSibling(node); h; h = provider.getPreviousSibling(h))
            if (step->matchesNodeTest(provider, h) && ++position > positional.positionTo && positional.positionTo)
                return 0;
        if (positional.positionFrom && position < positional.positionFrom)
            return 0;
        int size = -1;
        if (positional.usesLast) {
            size = position;
            for (NodeHandle h = provider.getNextSibling(node); h; h = provider.getNextSibling(h))
                size += step->matchesNodeTest(provider, h);
        }
        Context positioned;
        positioned.setVirtualPosition(node, position - 1, size);
        bool pass;
        if (positional.evaluatePredicate(situation, positioned, pass, resolvingGlobals))
            return 1;
        if (!pass)
            return 0;
        first = 1;
    }
    Context one;
    one.set(node);
    for (int i = first; i < step->predicates.count(); ++i) {
        bool pass;
        if (step->predicates[i]->evaluatePredicate(situation, one, pass, resolvingGlobals))
            return 1;
        if (!pass)
            return 0;
    }
    matched = true;
    return 0;
}

double defaultPriority(const Expression& path)
{
    if (path.args.count() != 1 || path.args[0]->step->predicates.count())
        return 0.5;
    const LocationStep& step = *path.args[0]->step;
    switch (step.nodeTest) {
    case NT_NODE:
    case NT_TEXT:
    case NT_COMMENT:
        return -0.5;
    case NT_PI:
        return step.literal.length() ? 0.0 : -0.5;
    case NT_NAME: {
        const Str* local = path.owner ? path.owner->dictionary().find(step.name.local) : nullptr;
        if (!(local && *local == "*"))
            return 0.0;
        return step.name.prefix == kNoNameId ? -0.5 : -0.25;
    }
    default:
        return 0.5;
    }
}
