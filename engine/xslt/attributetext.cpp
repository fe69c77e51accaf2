// Evaluating an attribute value template of an XSLT element to its text.
#include "engine/xslt/attributetext.h"

#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/compiledexpression.h"

const Str* literalTemplateText(const Expression& compiled)
{
    // An empty value compiles to no parts, so it gets null here and goes through evaluation
    // instead.
    if (compiled.kind != EX_AVT || compiled.args.count() != 1 || compiled.args[0]->kind != EX_ATOM)
        return nullptr;
    return compiled.args[0]->stringValue();
}

int attributeText(Situation& situation, Element& element, int code, Context& context, int resolvingGlobals, Str& out,
                  bool& present)
{
    const Attribute* attribute = element.atts.find(code);
    present = attribute != nullptr;
    out.empty();
    if (!attribute)
        return 0;
    // Null when the attribute was never compiled, as with literal kinds; its raw text is then the
    // answer.
    Expression* compiled = xpathExpression(attribute->expression());
    if (!compiled) {
        out.assignBytes(attribute->text(), attribute->textLength());
        return 0;
    }
    // A template without braces needs no context, so evaluation is skipped.
    if (const Str* literal = literalTemplateText(*compiled)) {
        out = *literal;
        return 0;
    }
    // Evaluation goes into a separate buffer, so out stays empty after an error.
    DStr text;
    if (compiled->evaluateToText(situation, text, context, resolvingGlobals))
        return 1;
    out = text;
    return 0;
}
