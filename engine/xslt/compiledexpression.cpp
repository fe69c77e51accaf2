// Matching and evaluating a compiled stylesheet expression for the tree layer.
#include "engine/xslt/compiledexpression.h"

#include <typeinfo>

#include "engine/base/situation.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/xsltfunctions.h"

// Null unless a processor with variables is present, so a caller has to expect no scope outside a
// run.
VariableScope* StylesheetOwner::variables(Situation& situation)
{
    Processor* p = situation.getProcessor();
    return p && p->variables() ? &p->variableScope() : nullptr;
}

// One shared host serves every expression, whatever the situation.
XsltFunctionHost* StylesheetOwner::xsltFunctions(Situation&) { return &XsltFunctions::instance(); }

// matched is written even after a failure, so the return value has to be looked at first.
int CompiledExpression::matchesPattern(Situation& situation, Context& context, int& matched)
{
    bool found = false;
    const int failed = expression_.matchesPattern(situation, context, found, 0);
    matched = found ? 1 : 0;
    return failed;
}

int CompiledExpression::evaluateToString(Situation& situation, Context& context, DStr& out)
{
    // The 0 is resolvingGlobals: this path never evaluates on behalf of a global variable being
    // resolved.
    return expression_.evaluateToText(situation, out, context, 0);
}

// The null test has to come first, because typeid of a dereferenced null pointer throws
// std::bad_typeid.
Expression* xpathExpression(TreeExpression* compiled)
{
    // The class is final: a type comparison replaces the walk of dynamic_cast.
    if (!compiled || typeid(*compiled) != typeid(CompiledExpression))
        return nullptr;
    return &static_cast<CompiledExpression*>(compiled)->expression();
}

Expression* attributeExpression(const Element& element, int code) { return xpathExpression(element.getAttExpr(code)); }
