// Attribute values of stylesheet elements compiled into expressions,
// attribute value templates split at their braces.
#include "engine/xslt/avt.h"

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/compiledexpression.h"
#include "engine/xslt/instructions.h"
#include "engine/xslt/stylesheethooks.h"

namespace {

// Appends bytes[from, to) to out with each "}}" taken as one "}".
void appendClosingPairs(DStr& out, const char* bytes, int from, int to)
{
    for (int i = from; i < to; ++i) {
        out += bytes[i];
        if (bytes[i] == '}' && i + 1 < to && bytes[i + 1] == '}')
            ++i;
    }
}

// Splits the template text into atoms and expressions appended to avt's parts.
int compileTemplate(Situation& situation, Expression& avt, const char* text, int n)
{
    ExpressionOwner* owner = avt.getOwner();
    int i = 0;
    DStr literal;
    DStr doubled;
    while (true) {
        // Literal part: up to the first "{" that is not doubled; "{{" yields "{".
        doubled.empty();
        while (i < n && !(text[i] == '{' && !(i + 1 < n && text[i + 1] == '{'))) {
            doubled += text[i];
            i += text[i] == '{' ? 2 : 1;
        }
        const char* collected = doubled;
        literal.empty();
        appendClosingPairs(literal, collected, 0, doubled.length());
        if (literal.length()) {
            auto* atom = new Expression(owner, EX_ATOM);
            avt.args.appendOwned(atom);
            atom->setString(literal);
        }
        // A trailing single "{" is dropped.
        if (i >= n - 1)
            return 0;
        // Expression part: up to the first "}" that is not doubled; "}}" yields "}".
        const int from = ++i;
        while (i < n && !(text[i] == '}' && !(i + 1 < n && text[i + 1] == '}')))
            i += text[i] == '}' ? 2 : 1;
        const int to = i < n ? i : n;
        if (to > from) {
            DStr source;
            appendClosingPairs(source, text, from, to);
            Holder<Expression> part(new Expression(owner, EX_NONE));
            if (part->parse(situation, source, 0))
                return 1;
            avt.args.appendOwned(part.release());
        }
        if (i >= n)
            return 0;
        ++i;
    }
}

}  // namespace

int compileExpression(Situation& situation, Attribute& attribute, int isTemplate, int kind)
{
    Daddy* parent = attribute.parent;
    if (!parent || vertexKind(parent->type) != VT_ELEMENT || !attribute.canHoldExpression()) {
        // An attribute outside an element has no namespaces to compile
        // against (and only a stylesheet's can hold what is compiled).
        attribute.report(situation, MT_ERROR, 1, Str(), Str());
        return 1;
    }
    attribute.setExpression(nullptr);
    auto* compiled = new CompiledExpression(*toE(parent), isTemplate ? EX_AVT : EX_NONE);
    attribute.setExpression(compiled);
    const Str& value = attribute.textStr();
    const int n = value.length();
    const char* text = n ? static_cast<const char*>(value) : "";
    if (isTemplate)
        return compileTemplate(situation, compiled->expression(), text, n);
    return compiled->expression().parse(situation, value, kind == AK_PATTERN);
}

int StylesheetHooks::compileAttribute(Situation& situation, Attribute& attribute)
{
    return compileExpression(situation, attribute, 1, AK_LITERAL);
}
