// Sort definitions read from xsl:sort elements, with their defaults,
// warnings and errors, and the key evaluation the node list's sort calls.
#include "engine/xslt/sortdef.h"

#include <cstring>

#include "engine/base/holder.h"
#include "engine/base/names.h"
#include "engine/base/situation.h"
#include "engine/base/xslcodes.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/attributetext.h"
#include "engine/xslt/compiledexpression.h"

namespace {

// Only SM_NOT_QNAME is reported as an error and ends the reading; the others are warnings, after
// which the definition is still used.
enum SortMessage : int {
    SM_DATA_TYPE = 90,
    SM_ORDER = 91,
    SM_CASE_ORDER = 92,
    SM_NAIVE = 94,
    SM_NOT_QNAME = 100,
};

// Restores a context's current node when the evaluation that changed it ends.
class CurrentNodeScope {
public:
    CurrentNodeScope(Context& context, NodeHandle node) : context_(context), saved_(context.getCurrentNode())
    {
        // The member initializers have already saved the old node when this replaces it.
        context.setCurrentNode(node);
    }
    ~CurrentNodeScope() { context_.setCurrentNode(saved_); }
    CurrentNodeScope(const CurrentNodeScope&) = delete;
    CurrentNodeScope& operator=(const CurrentNodeScope&) = delete;

private:
    Context& context_;
    NodeHandle saved_;
};

bool isXslOp(Vertex* v, int op)
{
    // The flag is tested before the cast, because op is read only from elements of the XSL kind.
    return vertexKind(v->type) == VT_ELEMENT && (v->type & VT_XSL_FLAG) && static_cast<XSLElement*>(v)->op == op;
}

}  // namespace

// Returns 1 only when the evaluation fails. A level without select returns 0 with noSelect set and
// leaves out untouched, so the caller has to look at noSelect before using the key.
int SortDefList::evaluateKey(Situation& situation, Element*, int level, Context& context, DStr& out, int* noSelect)
{
    Expression* select = (*this)[level]->select;
    *noSelect = select ? 0 : 1;
    if (!select)
        return 0;
    // Makes current() in the select expression mean the node whose key is computed; both returns
    // below restore the previous one.
    CurrentNodeScope scope(context, context.current());
    Expression result(select->getOwner(), EX_NONE);
    if (select->evaluate(situation, result, context, resolvingGlobals))
        return 1;
    result.appendString(situation, out);
    return 0;
}

// Sets out only on success, and the caller then owns the definition; on an early return the holder
// deletes it.
int makeSortDef(Element& sortElement, Situation& situation, SortDef*& out, Context& context, int resolvingGlobals)
{
    Holder<SortDef> def(new SortDef);
    def->select = attributeExpression(sortElement, XSLA_SELECT);
    Str value;
    bool present;

    if (attributeText(situation, sortElement, XSLA_LANG, context, resolvingGlobals, value, present))
        return 1;
    // An empty lang counts as absent.
    if (present && value.length())
        def->lang = value;

    if (attributeText(situation, sortElement, XSLA_DATA_TYPE, context, resolvingGlobals, value, present))
        return 1;
    if (present) {
        if (value == "number") {
            def->text = 0;
        } else if (!(value == "text")) {
            // An unknown value that is a valid QName, such as "my:type", only draws a warning and
            // keeps the default; one that is no QName stops with an error. An empty value would be
            // shown in the message as a pair of quotes.
            if (!isValidQName(value)) {
                sortElement.report(situation, MT_ERROR, SM_NOT_QNAME, value.length() ? value : Str("\"\""), Str());
                return 1;
            }
            sortElement.report(situation, MT_WARNING, SM_DATA_TYPE, value, Str());
        }
    }

    if (attributeText(situation, sortElement, XSLA_ORDER, context, resolvingGlobals, value, present))
        return 1;
    // An unknown order is no error: the warning is given and the default direction stays.
    if (present) {
        if (value == "descending")
            def->ascending = 0;
        else if (!(value == "ascending"))
            sortElement.report(situation, MT_WARNING, SM_ORDER, value, Str());
    }

    if (attributeText(situation, sortElement, XSLA_CASE_ORDER, context, resolvingGlobals, value, present))
        return 1;
    if (present && !(value == "lower-first") && !(value == "upper-first"))
        sortElement.report(situation, MT_WARNING, SM_CASE_ORDER, value, Str());

    out = def.release();
    return 0;
}

int makeSortDefs(Element& element, Situation& situation, SortDefList& list, Context& context, int resolvingGlobals)
{
    // Kept in the list because evaluateKey() runs later and passes it on to each select
    // expression.
    list.resolvingGlobals = resolvingGlobals;
    for (int i = 0; i < element.children.count(); ++i) {
        Vertex* child = element.children.item(i);
        // Parameters may stand between the sorts, but any other child ends the search, so only
        // leading sorts count.
        if (isXslOp(child, XSL_WITH_PARAM))
            continue;
        if (!isXslOp(child, XSL_SORT))
            return 0;
        SortDef* def;
        if (makeSortDef(*toE(child), situation, def, context, resolvingGlobals))
            return 1;
        // The list owns def from here on; definitions added before a later failure stay in it.
        list.appendOwned(def);
        if (def->text)
            element.report(situation, MT_WARNING, SM_NAIVE, Str(), Str());
    }
    return 0;
}

// Orders by byte value, without regard to language or case: "Z" (0x5A) comes before "a" (0x61).
// strcmp promises only a sign, hence the reduction to -1, 0 or 1.
int collateCompare(const char* a, const char* b)
{
    const int c = std::strcmp(a, b);  // compares as unsigned bytes
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}
