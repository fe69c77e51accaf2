// The executor's control instructions: apply-templates, call-template,
// choose, for-each, if, the stylesheet element (globals, then templates from
// the start node), template (variable level and the template limits) and
// unknown instructions of forwards-compatible mode.
#include <utility>

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/base/xslcodes.h"
#include "engine/tree/clist.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/compiledexpression.h"
#include "engine/xslt/executor.h"
#include "engine/xslt/executor_ops.h"
#include "engine/xslt/instructions.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/stylesheet.h"
#include "engine/xslt/variables.h"

namespace {

constexpr int kNoSuchTemplate = 52;
constexpr int kHandlerAbort = 109;
constexpr int kTemplateDepth = 3;
constexpr int kTemplatesInstantiated = 4;

// Pops the mode an instruction pushed.
class ModeScope {
public:
    ~ModeScope()
    {
        if (processor_)
            processor_->popMode();
    }
    void push(Processor& processor, QName* mode)
    {
        processor.pushMode(mode);
        processor_ = &processor;
    }

private:
    Processor* processor_ = nullptr;
};

bool isXsl(const Vertex* v, int op) { return (v->type & VT_XSL_FLAG) && static_cast<const XSLElement*>(v)->op == op; }

// The step of a relative path of one child or attribute step without
// predicates, or null.
const LocationStep* plainStep(const Expression& path)
{
    if (path.kind != EX_PATH || path.args.count() != 1)
        return nullptr;
    const LocationStep* step = path.args[0]->step;
    if (!step || step->predicates.count() || (step->axis != AXIS_CHILD && step->axis != AXIS_ATTRIBUTE))
        return nullptr;
    return step;
}

// A selection of one plain step, or the union of a plain attribute step and
// a plain child step (`@*|node()`), as the steps in document order: the
// attributes come before the children. False for any other selection.
bool plainSteps(const Expression& selection, const LocationStep*& first, const LocationStep*& second)
{
    first = second = nullptr;
    if (selection.kind != EX_UNION) {
        first = plainStep(selection);
        return first != nullptr;
    }
    if (selection.args.count() != 2)
        return false;
    first = plainStep(*selection.args[0]);
    second = plainStep(*selection.args[1]);
    if (!first || !second || first->axis == second->axis)
        return false;
    if (first->axis == AXIS_CHILD)
        std::swap(first, second);
    return true;
}

void appendStep(DOMProvider& dom, const LocationStep& step, NodeHandle from, Context& out)
{
    if (step.axis == AXIS_CHILD && step.nodeTest == NT_NODE && !(from & 1)) {
        // Every child of a node of this engine's trees passes node(): the
        // child list as it stands.
        const int type = dom.getNodeType(from);
        Vertex* v = reinterpret_cast<Vertex*>(from);
        if ((type != DOM_ELEMENT && type != DOM_DOCUMENT) || !v->isDaddy())
            return;
        const ChildList& children = toD(v)->children;
        for (int i = 0; i < children.count(); ++i)
            out.append(reinterpret_cast<NodeHandle>(children.item(i)));
        return;
    }
    AxisWalk walk(dom, step.axis, from);
    for (NodeHandle h = step.nextOnAxis(walk); h; h = step.nextOnAxis(walk))
        out.append(h);
}

// The selection of select at context into a new context (owned by the caller).
int select(Situation& situation, Expression& selection, Context& context, int resolvingGlobals, Holder<Context>& out)
{
    const LocationStep *first, *second;
    if (plainSteps(selection, first, second)) {
        // The nodes straight off the axes, with no path machinery.
        out.assign(new Context(context.getCurrentNode()), true);
        const NodeHandle from = context.current();
        if (from > 1) {
            DOMProvider& dom = domProviderOf(situation);
            appendStep(dom, *first, from, *out);
            if (second)
                appendStep(dom, *second, from, *out);
        }
        out->reset();
        return 0;
    }
    Context* made = nullptr;
    if (selection.createContext(situation, made, context, -1, resolvingGlobals))
        return 1;
    out.assign(made, true);
    return 0;
}

// The boolean value of the element's test at context.
int testOf(Situation& situation, Element& element, Context& context, int resolvingGlobals, bool& out)
{
    out = false;
    Expression* test = attributeExpression(element, XSLA_TEST);
    if (!test)
        return 0;
    Expression value(test->getOwner(), EX_NONE);
    if (test->evaluate(situation, value, context, resolvingGlobals))
        return 1;
    out = value.toBoolean();
    return 0;
}

// Counts one event of a template limit while a handler is in force.
int countLimit(Situation& situation, Element& element, int kind)
{
    const std::uint64_t count = situation.getLiveLimit(kind);
    if (count == kUnlimited)
        return 0;
    if (count) {
        situation.setLiveLimit(kind, count - 1);
        return 0;
    }
    const std::uint64_t granted = situation.limitReached(kind);
    situation.setLiveLimit(kind, granted);
    if (granted)
        return 0;
    element.report(situation, MT_ERROR, kHandlerAbort, Str(), Str());
    return 1;
}

}  // namespace

int executeApplyTemplates(Situation& situation, XSLElement& e, Context& c, int g)
{
    Processor* p = processorFor(situation, e);
    if (!p)
        return 1;
    ModeScope mode;
    if (e.atts.find(XSLA_MODE)) {
        Holder<QName> name(new QName);
        if (resolveNameAttribute(situation, e, XSLA_MODE, *name))
            return 1;
        mode.push(*p, name.get());  // the stack owns the name once it holds it
        name.release();
    } else if (p->getCurrentMode()) {
        mode.push(*p, nullptr);
    }
    Holder<Context> selected;
    if (Expression* selection = attributeExpression(e, XSLA_SELECT)) {
        if (select(situation, *selection, c, g, selected))
            return 1;
    } else {
        StylesheetOwner owner(e);
        Expression children(&owner, EX_PATH);
        children.appendStep(AXIS_CHILD, NT_NODE);
        if (select(situation, children, c, g, selected))
            return 1;
    }
    if (selected->isEmpty())
        return 0;
    if (sortSelection(situation, e, c, g, *selected))
        return 1;
    // The with-param children make their prebindings; sort children do nothing.
    if (e.children.execute(situation, c, g))
        return 1;
    Context* taken = selected.release();
    if (p->applyTemplates(situation, taken, g))
        return 1;
    p->variables()->removePrebindings();
    return 0;
}

int executeCallTemplate(Situation& situation, XSLElement& e, Context& c, int g)
{
    Processor* p = processorFor(situation, e);
    QName name;
    if (!p || resolveNameAttribute(situation, e, XSLA_NAME, name))
        return 1;
    Stylesheet* sheet = Stylesheet::of(*e.tree);
    XSLElement* templ = sheet ? sheet->findRuleByName(name) : nullptr;
    if (!templ) {
        e.report(situation, MT_ERROR, kNoSuchTemplate, e.tree->idToStr(name.local), Str());
        return 1;
    }
    if (e.children.execute(situation, c, g) || templ->execute(situation, c, g))
        return 1;
    p->variables()->removePrebindings();
    return 0;
}

int executeChoose(Situation& situation, XSLElement& e, Context& c, int g)
{
    for (int i = 0; i < e.children.count(); ++i) {
        Vertex* child = e.children.item(i);
        if (!isXsl(child, XSL_WHEN)) {
            if (child->execute(situation, c, g))
                return 1;
            continue;
        }
        bool chosen;
        if (testOf(situation, *toE(child), c, g, chosen))
            return 1;
        if (chosen)
            return child->execute(situation, c, g);
    }
    return 0;
}

int executeForEach(Situation& situation, XSLElement& e, Context& c, int g)
{
    Processor* p = processorFor(situation, e);
    Expression* selection = attributeExpression(e, XSLA_SELECT);
    if (!p || !selection)
        return p ? 0 : 1;
    Holder<Context> selected;
    if (select(situation, *selection, c, g, selected))
        return 1;
    if (selected->isEmpty() || !e.children.count())
        return 0;
    if (sortSelection(situation, e, c, g, *selected))
        return 1;
    Context* taken = selected.release();
    return p->forEach(situation, e, taken, g);
}

int executeIf(Situation& situation, XSLElement& e, Context& c, int g, int& ran)
{
    bool passed;
    if (testOf(situation, e, c, g, passed))
        return 1;
    ran = passed && e.children.count();
    return ran ? e.children.execute(situation, c, g) : 0;
}

int executeStylesheet(Situation& situation, XSLElement& e, Context& c, int g)
{
    Processor* p = processorFor(situation, e);
    if (!p)
        return 1;
    Holder<Context> start(c.copy());
    // Keys and decimal formats first, so that any global may use them.
    for (int i = 0; i < e.children.count(); ++i) {
        Vertex* child = e.children.item(i);
        if ((isXsl(child, XSL_KEY) || isXsl(child, XSL_DECIMAL_FORMAT)) && child->execute(situation, *start, g))
            return 1;
    }
    QName name;
    for (int i = 0; i < e.children.count(); ++i) {
        Vertex* child = e.children.item(i);
        // Top-level elements of other namespaces, extension elements
        // included, are data that the run ignores (XSLT 1.0 section 2.2).
        if (!(child->type & VT_XSL_FLAG))
            continue;
        auto* x = static_cast<XSLElement*>(child);
        if (!(instructionRule(x->op).flags & RULE_TOPLEVEL))
            continue;
        int failed = 0;
        switch (x->op) {
        case XSL_PARAM:
        case XSL_VARIABLE:
            failed = p->resolveGlobal(situation, *start, name, x);
            break;
        case XSL_TEMPLATE:
        case XSL_KEY:
        case XSL_DECIMAL_FORMAT:
        case XSL_FORWARD:  // unknown top-level elements are ignored, fallback and all
            break;
        default:
            failed = x->execute(situation, *start, g);
        }
        if (failed)
            return 1;
    }
    VarsList& vars = *p->variables();
    vars.openLevel();
    Context* taken = start.release();
    if (p->applyTemplates(situation, taken, g))
        return 1;
    vars.closeLevelWithPrebindings();
    return 0;
}

int executeTemplate(Situation& situation, XSLElement& e, Context& c, int g)
{
    Processor* p = processorFor(situation, e);
    if (!p)
        return 1;
    VarsList& vars = *p->variables();
    vars.openLevel();
    if (situation.hasLimitHandler() &&
        (countLimit(situation, e, kTemplateDepth) || countLimit(situation, e, kTemplatesInstantiated)))
        return 1;
    if (e.children.execute(situation, c, g))
        return 1;
    // The depth is given back after a body that succeeded; the count never.
    if (situation.hasLimitHandler()) {
        const std::uint64_t depth = situation.getLiveLimit(kTemplateDepth);
        if (depth != kUnlimited)
            situation.setLiveLimit(kTemplateDepth, depth + 1);
    }
    vars.closeLevel();
    return 0;
}

int executeForwardCompatible(Situation& situation, XSLElement& e, Context& c, int g)
{
    int ran = 0;
    if (runFallback(situation, e, c, g, ran))
        return 1;
    if (ran || !e.parent || e.parent->kind() != VT_ELEMENT)
        return 0;
    return runFallback(situation, *toE(e.parent), c, g, ran);
}
