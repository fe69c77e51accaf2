// The stylesheet hooks' execution group: the tree layer reaches the
// processor of the run through them.
#include "engine/base/situation.h"
#include "engine/output/outputter.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/stylesheethooks.h"

// Forwards calls from the tree layer to the processor attached to the situation, and settles what
// happens when there is none. Without a processor there is no outputter to answer, a base URI
// comes back unchanged and a namespace alias lookup reports an error, while the hooks that only
// change processor state do nothing.
OutputterEvents* StylesheetHooks::currentOutputter(Situation& situation)
{
    Processor* p = situation.getProcessor();
    return p ? p->topOutputter() : nullptr;
}

int StylesheetHooks::applyNamespaceAlias(Situation& situation, Element& element, const EQName& name, EQName& out,
                                         int& aliased)
{
    // Cleared before the processor is looked up, so that the caller reads 0 on the error path too;
    // out is left untouched there.
    aliased = 0;
    Processor* p = situation.getProcessor();
    if (!p) {
        element.report(situation, MT_ERROR, 1, Str(), Str());
        return 1;
    }
    p->applyNamespaceAlias(name, out, aliased);
    return 0;
}

void StylesheetHooks::removeChildVariableBindings(Situation& situation, Daddy& daddy)
{
    if (Processor* p = situation.getProcessor())
        p->removeChildVariableBindings(situation, daddy);
}

void StylesheetHooks::setCurrentBuilder(Situation& situation, TreeBuilder* builder)
{
    if (Processor* p = situation.getProcessor())
        p->setCurrentTreeBuilder(builder);
}

void StylesheetHooks::mapBaseURI(Situation& situation, const Str& base, Str& out)
{
    if (Processor* p = situation.getProcessor())
        p->mapBaseURI(situation, base, out);
    else
        out = base;
}

void StylesheetHooks::addStylesheetReference(Situation& situation, const Str& href)
{
    if (Processor* p = situation.getProcessor())
        p->addStylesheetReference(href);
}
