// The tree's view of a compiled XPath expression: the value, pattern or
// attribute value template of a stylesheet attribute, held by the attribute
// as a TreeExpression; it owns the Expression and the element owner.
#pragma once

#include "engine/tree/hooks.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"

// The owner of a stylesheet expression: an element owner that also reaches
// the XSLT functions and, during a run, the variables of the situation's
// processor.
class StylesheetOwner : public ElementOwner {
public:
    explicit StylesheetOwner(Element& element) : ElementOwner(element) {}
    VariableScope* variables(Situation& situation) override;
    XsltFunctionHost* xsltFunctions(Situation& situation) override;
};

class CompiledExpression final : public TreeExpression {
public:
    // A fresh expression of that kind whose names resolve at element and
    // whose errors are placed at it; element outlives the expression.
    CompiledExpression(Element& element, ExpressionKind kind) : owner_(element), expression_(&owner_, kind) {}
    CompiledExpression(const CompiledExpression&) = delete;
    CompiledExpression& operator=(const CompiledExpression&) = delete;

    int matchesPattern(Situation& situation, Context& context, int& matched) override;
    int evaluateToString(Situation& situation, Context& context, DStr& out) override;

    Expression& expression() { return expression_; }
    StylesheetOwner& owner() { return owner_; }

private:
    StylesheetOwner owner_;
    Expression expression_;
};

// The XPath expression behind a tree expression of this layer; null for
// null or for a tree expression of another kind.
Expression* xpathExpression(TreeExpression* compiled);
// The compiled expression of the element's attribute with that XSLT
// attribute code; null when there is no such attribute or it was not compiled.
Expression* attributeExpression(const Element& element, int code);
