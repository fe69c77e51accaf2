// Sorting of the nodes an xsl:apply-templates or xsl:for-each selected.
#include "engine/base/situation.h"
#include "engine/base/xslcodes.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/executor_ops.h"

int sortSelection(Situation& situation, XSLElement& element, Context&, int, Context&)
{
    for (int i = 0; i < element.children.count(); ++i) {
        Vertex* child = element.children.item(i);
        if ((child->type & VT_XSL_FLAG) && static_cast<XSLElement*>(child)->op == XSL_SORT) {
            // Not yet available: refused rather than left unsorted.
            toE(child)->report(situation, MT_ERROR, 6, Str("sort"), Str());
            return 1;
        }
    }
    return 0;
}
