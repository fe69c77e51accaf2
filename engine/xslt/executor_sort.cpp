// Sorting of the nodes an xsl:apply-templates or xsl:for-each selected, by
// the instruction's xsl:sort children read at its context.
#include "engine/tree/clist.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/executor_ops.h"
#include "engine/xslt/sortdef.h"

int sortSelection(Situation& situation, XSLElement& element, Context& context, int resolvingGlobals,
                  Context& selected)
{
    SortDefList definitions;
    definitions.resolvingGlobals = resolvingGlobals;
    if (makeSortDefs(element, situation, definitions, context, resolvingGlobals))
        return 1;
    if (!definitions.count())
        return 0;
    return selected.getList()->sort(situation, &element, selected, &definitions);
}
