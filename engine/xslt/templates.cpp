// Template application: apply-templates over a node list with the mode
// stack and the built-in rules, apply-imports, for-each; and the names the
// result gets (namespace aliases, generated prefixes).
#include "engine/base/situation.h"
#include "engine/base/stackguard.h"
#include "engine/output/outputter.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/stylesheet.h"

namespace {

// The built-in rule of a node without template: elements and the root
// apply templates to their children (in the same mode), text and attributes
// write their value, everything else writes nothing.
enum class BuiltIn { Children, Value, Nothing };

// A node type outside the two groups falls to Nothing, so applyRule answers 0 for it and the walk
// goes on with the next node.
BuiltIn builtInFor(int type)
{
    switch (type) {
    case DOM_ELEMENT:
    case 9:
        return BuiltIn::Children;
    case DOM_ATTRIBUTE:
    case DOM_TEXT:
    case 4:
        return BuiltIn::Value;
    default:
        return BuiltIn::Nothing;
    }
}

}  // namespace

// Takes the context over and leaves the caller's pointer null, so the list is freed on every way
// out, errors included. For each node it asks the stylesheet for the best rule in the current mode
// and hands the answer, null included, to applyRule, which calls back here for a node's children.
// The first failure ends the walk with 1.
int Processor::applyTemplates(Situation& situation, Context*& context, int resolvingGlobals)
{
    Holder<Context> owned(context);
    context = nullptr;
    // Each level of built-in descent nests another call through applyRule, so the stack is checked
    // before any other work, and a very deep tree ends in a reported failure.
    if (KYR_STACK_EXHAUSTED(situation))
        return reportStackExhausted(situation);
    Stylesheet* sheet = stylesheetTree_ ? Stylesheet::of(*stylesheetTree_) : nullptr;
    if (!sheet) {
        situation.reportMessage(MT_ERROR, 1, Str(), Str());
        return 1;
    }
    Context& c = *owned;
    for (; !c.isFinished(); c.next()) {
        c.setCurrentNode(c.current());
        XSLElement* rule = nullptr;
        if (sheet->findBestRule(situation, c, getCurrentMode(), 0, nullptr, rule) ||
            applyRule(situation, c, rule, resolvingGlobals))
            return 1;
    }
    return 0;
}

int Processor::applyRule(Situation& situation, Context& context, XSLElement* rule, int resolvingGlobals)
{
    if (rule)
        return rule->execute(situation, context, resolvingGlobals);
    DOMProvider& dom = *situation.getDOMProvider();
    const NodeHandle node = context.current();
    switch (builtInFor(dom.getNodeType(node))) {
    case BuiltIn::Children: {
        // The children straight from the provider: child::node() without
        // an expression to evaluate.
        const std::int32_t n = dom.getChildCount(node);
        if (!n)
            return 0;
        // held frees the list if an append throws. It must let go before applyTemplates, which
        // takes the list over; otherwise the list would be deleted twice.
        Context* children = new Context(node);
        Holder<Context> held(children);
        for (std::int32_t i = 0; i < n; ++i)
            children->append(dom.getChildNo(node, i));
        children->reset();
        held.release();
        return applyTemplates(situation, children, resolvingGlobals);
    }
    case BuiltIn::Value: {
        OutputterObj* out = topOutputter();
        const char* value = dom.getNodeValue(node);
        // No outputter or no value counts as success with nothing written. The outcome is kept in
        // failed so that the value goes back to the provider after a failed write too.
        const int failed = out && value ? out->writeTextChars(situation, value) : 0;
        dom.freeValue(node, value);
        return failed;
    }
    case BuiltIn::Nothing:
        break;
    }
    return 0;
}

// Works on the current node alone and neither advances nor frees the context, which stays the
// caller's.
int Processor::applyImports(Situation& situation, Context& context, const SubtreeInfo* module)
{
    Stylesheet* sheet = stylesheetTree_ ? Stylesheet::of(*stylesheetTree_) : nullptr;
    if (!sheet)
        return 0;
    XSLElement* rule = nullptr;
    if (sheet->findBestRule(situation, context, getCurrentMode(), 1, module, rule))
        return 1;
    // The built-in rules stand below every imported rule.
    return applyRule(situation, context, rule, 0);
}

int Processor::forEach(Situation& situation, XSLElement& forEach, Context*& context, int resolvingGlobals)
{
    Holder<Context> owned(context);
    context = nullptr;
    // An empty body needs no pass over the nodes; owned still frees the list.
    if (!forEach.children.count())
        return 0;
    Context& c = *owned;
    for (; !c.isFinished(); c.next()) {
        c.setCurrentNode(c.current());
        if (forEach.children.execute(situation, c, resolvingGlobals))
            return 1;
        // The body binds its variables anew for each node. If they stayed, the second node would
        // bind the same name at the same level, which VarsList::addBinding refuses with error 53.
        removeChildVariableBindings(situation, forEach);
    }
    return 0;
}

// Without a matching alias out and found stay untouched, so the caller must set them beforehand.
// The first match wins, and only the uri of name is replaced.
void Processor::applyNamespaceAlias(const EQName& name, EQName& out, int& found) const
{
    if (!stylesheetTree_)
        return;
    const AliasList* aliases = getAliasList(*stylesheetTree_);
    if (!aliases)
        return;
    for (int i = 0; i < aliases->count(); ++i) {
        const AliasItem& item = (*aliases)[i];
        if (stylesheetTree_->idToStr(item.stylesheetNamespace) == name.uri) {
            out = name;
            out.uri = stylesheetTree_->idToStr(item.resultNamespace);
            found = 1;
            return;
        }
    }
}
