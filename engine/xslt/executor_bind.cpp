// The executor's binding and declaring instructions: xsl:param,
// xsl:variable and xsl:with-param, xsl:key and xsl:decimal-format.
#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/base/xslcodes.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/decimalformat.h"
#include "engine/xslt/compiledexpression.h"
#include "engine/xslt/executor_ops.h"
#include "engine/xslt/keys.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/variables.h"

// Makes the value first and only then puts it under its name. An xsl:with-param goes to the
// prebindings, where an xsl:param of the same name finds it through passedValueWaits; the other
// two become bindings at once.
int executeBinding(Situation& situation, XSLElement& e, Context& c, int g)
{
    Processor* p = processorFor(situation, e);
    QName name;
    if (!p || resolveNameAttribute(situation, e, XSLA_NAME, name))
        return 1;
    Expression* value = nullptr;
    // A parameter given a value by its caller never makes its own (nor
    // runs what its content would run); the stand-in is replaced on binding.
    if (e.op == XSL_PARAM && p->variables() && p->variables()->passedValueWaits(name))
        value = new Expression(p->valueOwner(), EX_NONE);
    else if (evaluateBindingValue(situation, *p, e, c, g, value))
        return 1;
    // No null check is needed, since processorFor answers a processor only when its variables
    // exist.
    VarsList& vars = *p->variables();
    if (e.op == XSL_WITH_PARAM)
        return vars.addPrebinding(situation, name, value);
    // The last argument is 1 for xsl:variable and 0 for xsl:param, whose waiting passed value
    // takes the place of this one.
    return vars.addBinding(situation, name, value, e.op == XSL_VARIABLE);
}

// Registers the key without evaluating anything: match and use are handed on as compiled
// expressions.
int executeKey(Situation& situation, XSLElement& e, Context&, int)
{
    Processor* p = processorFor(situation, e);
    QName name;
    if (!p || resolveNameAttribute(situation, e, XSLA_NAME, name))
        return 1;
    KeySet* keys = p->keys();
    if (!keys) {
        e.report(situation, MT_ERROR, 1, Str(), Str());
        return 1;
    }
    // The key is filed under its expanded name, so p:k and q:k are one name when both prefixes
    // stand for the same URI.
    EQName expanded;
    e.tree->expandQName(name, expanded);
    return keys->addKey(situation, expanded, attributeExpression(e, XSLA_MATCH), attributeExpression(e, XSLA_USE));
}

int executeDecimalFormat(Situation& situation, XSLElement& e, Context&, int)
{
    Processor* p = processorFor(situation, e);
    if (!p)
        return 1;
    EQName expanded;  // empty for the unnamed format
    // Unlike a key, a format may lack a name; one that is present but does not resolve is still an
    // error.
    if (e.atts.find(XSLA_NAME)) {
        QName name;
        if (resolveNameAttribute(situation, e, XSLA_NAME, name))
            return 1;
        e.tree->expandQName(name, expanded);
    }
    DecimalFormatList* formats = p->decimalFormats();
    if (!formats) {
        e.report(situation, MT_ERROR, 1, Str(), Str());
        return 1;
    }
    return formats->declare(situation, e, expanded);
}
