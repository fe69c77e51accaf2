// The processor's variables: host parameters, the on-demand evaluation of
// global variables and parameters, the unbinding of an instruction's local
// variables, and the scope that the run's expressions see.
#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/compiledexpression.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/stylesheet.h"
#include "engine/xslt/variables.h"

namespace {

// Runs at level 1 and call level 0 until it ends, whichever way.
struct SavedLevel {
    explicit SavedLevel(VarsList& v) : vars(v) { vars.saveLevel(1, 0); }
    ~SavedLevel() { vars.restoreLevel(); }
    // A copy would call restoreLevel a second time for a single saveLevel.
    SavedLevel(const SavedLevel&) = delete;
    SavedLevel& operator=(const SavedLevel&) = delete;
    VarsList& vars;
};

// The name attribute of a variable, parameter or with-param resolved at the
// element (no default namespace). 0, or 1 after an error.
int declaredName(Situation& situation, Element& element, QName& out)
{
    const Attribute* name = element.atts.find(XSLA_NAME);
    if (!name) {
        element.report(situation, MT_ERROR, 1, Str(), Str());
        return 1;
    }
    return element.resolveQName(situation, out, Str(name->textStr()), 0);
}

void qualifiedName(const Tree& tree, const QName& name, Str& out)
{
    tree.qnameToStr(name, out);
}

}  // namespace

// Takes the value from the select expression, else the empty string for a declaration without
// children, else a tree fragment built by running the children. On success the caller owns out;
// after an error it is null.
int evaluateBindingValue(Situation& situation, Processor& processor, XSLElement& declaration, Context& context,
                         int resolvingGlobals, Expression*& out)
{
    out = nullptr;
    VarsList* vars = processor.variables();
    if (Expression* select = attributeExpression(declaration, XSLA_SELECT)) {
        Holder<Expression> value(new Expression(select->getOwner(), EX_NONE));
        if (select->evaluate(situation, *value, context, resolvingGlobals))
            return 1;
        out = value.release();
        return 0;
    }
    Holder<Expression> value(new Expression(processor.valueOwner(), EX_NONE));
    // For example, an xsl:variable with a name and nothing else gets the empty string, and no tree
    // is built for it.
    if (!declaration.children.count()) {
        value->setString("");
        out = value.release();
        return 0;
    }
    value->setFragment();
    // The fragment is reached through value, so value has to stay held until the build is over.
    Tree* fragment = value->getFragment();
    fragment->generateIdNumber = processor.nextTreeNumber();
    TreeBuilder* made = nullptr;
    if (processor.pushTreeOutputter(situation, made, *fragment, 3))
        return 1;
    Holder<TreeBuilder> builder(made);
    // Templates called while the fragment is built see no bindings of the
    // caller's level.
    if (vars && !resolvingGlobals)
        vars->raiseCallLevel();
    // The result is kept instead of returned at once, because the call level and the outputter
    // must be put back after a failure too.
    int failed = declaration.children.execute(situation, context, resolvingGlobals);
    if (vars && !resolvingGlobals)
        vars->lowerCallLevel();
    // The pop stands first in the condition so that it runs even when the children failed;
    // otherwise later output would still go to this fragment's builder.
    if (processor.popTreeOutputter(situation, builder.release()) || failed)
        return 1;
    out = value.release();
    return 0;
}

// Only stores the text until applyGlobalParams turns it into a prebinding. A repeated name
// overwrites: size=1 and then size=2 leaves one entry with 2.
int Processor::addGlobalParam(Situation&, const char* name, const char* value)
{
    const Str key(name ? name : "");
    const Str text(value ? value : "");
    if (Str* pending = pendingParams_.find(key))
        *pending = text;
    else
        pendingParams_.append(key, text);
    return 0;
}

// Turns each stored host parameter into a string prebinding, which resolveGlobal later finds
// waiting for the xsl:param of that name. Without a stylesheet or variables the stored ones are
// dropped and the answer is still 0.
int Processor::applyGlobalParams(Situation& situation)
{
    if (!stylesheetTree_ || !vars_.get()) {
        pendingParams_.freeAll();
        return 0;
    }
    while (pendingParams_.count()) {
        StrStr* pair = pendingParams_.last();
        QName name;
        // Host names carry no namespace. The whole key becomes the local part, so even p:size is
        // not split at its colon.
        name.prefix = kNoNameId;
        name.uri = kNoNameId;
        name.local = stylesheetTree_->strToId(pair->key);
        Holder<Expression> value(new Expression(valueOwner(), EX_NONE));
        value->setString(pair->value);
        // The pair leaves the list before addPrebinding is tried, so a failure there does not
        // leave it to be applied again.
        delete pair;
        pendingParams_.removeLast();
        if (vars_->addPrebinding(situation, name, value.release()))
            return 1;
    }
    return 0;
}

// Called in two ways: executeStylesheet passes each global declaration in turn and has name filled
// in, while ProcessorScope passes a name that an expression needs and a null declaration. Either
// way the value is made at most once, and it is left as a binding rather than returned.
int Processor::resolveGlobal(Situation& situation, Context& context, QName& name, XSLElement* declaration)
{
    if (!stylesheetTree_ || !vars_.get())
        return 0;
    if (declaration && declaredName(situation, *declaration, name))
        return 1;
    Stylesheet* sheet = Stylesheet::of(*stylesheetTree_);
    Element* winner = sheet ? sheet->globals.find(name) : nullptr;
    if (!declaration) {
        // With no declaration at hand, an unknown variable is reported at the stylesheet's root.
        if (!winner || !(winner->type & VT_XSL_FLAG)) {
            Str text;
            qualifiedName(*stylesheetTree_, name, text);
            stylesheetTree_->getRoot().report(situation, MT_ERROR, 46, text, Str());
            return 1;
        }
    } else if (winner != declaration) {
        // Another declaration of this name is the one that counts, so this one is skipped without
        // an error.
        return 0;
    }
    auto& decl = *static_cast<XSLElement*>(winner);
    VarsList& vars = *vars_;
    // Must come before the lookup: a reference from deep inside a template then searches at level
    // 1 rather than among that template's locals. The destructor puts the levels back on every
    // return below.
    SavedLevel saved(vars);
    if (VarBindings* b = vars.find(name)) {
        // Already made on demand. If a refers to b, which is declared later, b is made while a is
        // evaluated, and its own turn in the stylesheet's loop ends here.
        if (vars.getBinding(*b))
            return 0;
        // The name is marked but has no value yet, so its evaluation has led back to itself, as
        // when a refers to b and b to a.
        if (b->evaluating) {
            Str text;
            qualifiedName(*stylesheetTree_, name, text);
            decl.report(situation, MT_ERROR, 47, text, Str());
            return 1;
        }
    }
    // Marked before evaluation starts, since an expression in the value can re-enter this method
    // through ProcessorScope.
    VarBindings& bindings = vars.markEvaluating(name);
    // The value is made one level above the globals, so that its own
    // locals and with-params never stand at level 1.
    Expression* value = nullptr;
    int failed = 0;
    if (decl.op == XSL_PARAM && vars.passedValueWaits(name)) {
        // A host parameter is its value: the declared one is not made.
        value = new Expression(valueOwner(), EX_NONE);
    } else {
        vars.openLevel();
        // The 1 says that globals are being resolved, which also keeps evaluateBindingValue from
        // moving the call level.
        failed = evaluateBindingValue(situation, *this, decl, context, 1, value);
        // Closed after a failure as well, and before addBinding, so that the value is bound at
        // level 1.
        vars.closeLevelWithPrebindings();
    }
    if (!failed)
        failed = vars.addBinding(situation, name, value, decl.op == XSL_PARAM ? 0 : 1);
    if (!failed)
        vars.unmarkEvaluating(bindings);
    return failed;
}

// Unbinds the xsl:variable children of an element; xsl:param children are passed over.
void Processor::removeChildVariableBindings(Situation& situation, Daddy& daddy)
{
    // Only elements marked while the stylesheet was built hold variables.
    if (!(daddy.type & VT_VARIABLE_CHILDREN_FLAG) || !vars_.get() || !daddy.isElementKind())
        return;
    auto& element = static_cast<Element&>(daddy);
    // Goes backwards, so that the variables declared last are unbound first.
    for (int i = daddy.children.count() - 1; i >= 0; --i) {
        Vertex* child = daddy.children.item(i);
        if (!(child->type & VT_XSL_FLAG) || static_cast<XSLElement*>(child)->op != XSL_VARIABLE)
            continue;
        const Attribute* att = static_cast<Element*>(child)->atts.find(XSLA_NAME);
        QName name;
        // A name that is absent or does not resolve gives nothing to look up, so the loop moves on
        // to the next child.
        if (!att || element.resolveQName(situation, name, Str(att->textStr()), 0))
            continue;
        vars_->removeBinding(name);
    }
}

// The parts of a QName are ids that mean something only within their dictionary. Names from the
// stylesheet's own dictionary are looked up directly; for others the dictionary goes along with
// the name.
Expression* Processor::getVariable(const QName& name, const HashTable& dictionary) const
{
    if (!vars_.get())
        return nullptr;
    if (stylesheetTree_ && &dictionary == &stylesheetTree_->dict())
        return vars_->getValue(name);
    return vars_->getValue(name, dictionary);
}

// Answers only what is bound already. For a global not yet evaluated, resolveGlobal makes the
// binding that a further find can then see.
Expression* ProcessorScope::find(const QName& name)
{
    VarsList* vars = processor_.variables();
    return vars ? vars->getValue(name) : nullptr;
}

int ProcessorScope::resolveGlobal(Situation& situation, const QName& name)
{
    // The global is evaluated in a context holding just the processor's current node, not the node
    // list of the expression that asked.
    Context context(processor_.currentNode());
    context.append(processor_.currentNode());
    // Processor::resolveGlobal takes a name it may write to, so it gets a copy of the constant
    // one.
    QName copy = name;
    return processor_.resolveGlobal(situation, context, copy, nullptr);
}
