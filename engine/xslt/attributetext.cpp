// Evaluating an attribute value template of an XSLT element to its text.
#include "engine/xslt/attributetext.h"

#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/compiledexpression.h"

int attributeText(Situation& situation, Element& element, int code, Context& context, int resolvingGlobals, Str& out,
                  bool& present)
{
    const Attribute* attribute = element.atts.find(code);
    present = attribute != nullptr;
    out.empty();
    if (!attribute)
        return 0;
    Expression* compiled = xpathExpression(attribute->expr);
    if (!compiled) {
        out = attribute->cont;
        return 0;
    }
    Expression result(compiled->getOwner(), EX_NONE);
    if (compiled->evaluate(situation, result, context, resolvingGlobals))
        return 1;
    result.toString(situation, out);
    return 0;
}
