// The executor's binding and declaring instructions: xsl:param,
// xsl:variable and xsl:with-param, xsl:key and xsl:decimal-format.
#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/base/xslcodes.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/executor_ops.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/variables.h"

int executeBinding(Situation& situation, XSLElement& e, Context& c, int g)
{
    Processor* p = processorFor(situation, e);
    QName name;
    if (!p || resolveNameAttribute(situation, e, XSLA_NAME, name))
        return 1;
    Expression* value = nullptr;
    if (evaluateBindingValue(situation, *p, e, c, g, value))
        return 1;
    VarsList& vars = *p->variables();
    if (e.op == XSL_WITH_PARAM)
        return vars.addPrebinding(situation, name, value);
    return vars.addBinding(situation, name, value, e.op == XSL_VARIABLE);
}

int executeKey(Situation& situation, XSLElement& e, Context&, int)
{
    // Keys are not available yet: refused rather than left empty.
    e.report(situation, MT_ERROR, 6, Str("key"), Str());
    return 1;
}

int executeDecimalFormat(Situation& situation, XSLElement& e, Context&, int)
{
    e.report(situation, MT_ERROR, 6, Str("decimal-format"), Str());
    return 1;
}
