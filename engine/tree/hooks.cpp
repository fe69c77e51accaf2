// The default hooks: a tree without stylesheet layer above it.
#include "engine/tree/hooks.h"

#include "engine/base/situation.h"
#include "engine/tree/vertex.h"

// Provides the answers a tree gets while no stylesheet layer is installed, through one shared
// stateless object. Steps that concern stylesheets do nothing and answer success, so that plain
// documents can be built and read, while executing an instruction is reported as an error. Output
// parameters that tell whether something happened are still set.
TreeExpression::~TreeExpression() = default;
TreeHooks::~TreeHooks() = default;

TreeHooks& TreeHooks::defaults()
{
    // Holds no state: every tree may share it.
    static TreeHooks hooks;
    return hooks;
}

OutputterEvents* TreeHooks::currentOutputter(Situation&) { return nullptr; }

int TreeHooks::applyNamespaceAlias(Situation&, Element&, const EQName&, EQName&, int& aliased)
{
    // out stays unwritten, so a caller may read it only when aliased is nonzero.
    aliased = 0;
    return 0;
}

int TreeHooks::executeAttributeSets(Situation&, Element&, Context&, int) { return 0; }
void TreeHooks::removeChildVariableBindings(Situation&, Daddy&) {}

int TreeHooks::runFallback(Situation&, Element&, Context&, int, int& ran)
{
    // The answer 0 means just that nothing failed; ran is what tells the caller that no fallback
    // was executed.
    ran = 0;
    return 0;
}

int TreeHooks::executeInstruction(Situation& situation, XSLElement& element, Context&, int)
{
    element.report(situation, MT_ERROR, 1, Str(), Str());
    return 1;
}

int TreeHooks::checkElement(Situation&, XSLElement&) { return 0; }
int TreeHooks::validateChildren(Situation&, XSLElement&) { return 0; }
int TreeHooks::compileAttribute(Situation&, Attribute&) { return 0; }
int TreeHooks::parsePrefixList(Situation&, Tree&, const Str&, int) { return 0; }
int TreeHooks::processStylesheetElement(Situation&, Tree&, Element&, TreeBuilder*) { return 0; }
StylesheetStructure* TreeHooks::newImportStructure(Tree&, StylesheetStructure*) { return nullptr; }
int TreeHooks::checkRedefinitions(Situation&, Tree&) { return 0; }
void TreeHooks::setCurrentBuilder(Situation&, TreeBuilder*) {}
void TreeHooks::mapBaseURI(Situation&, const Str& base, Str& out) { out = base; }
void TreeHooks::addStylesheetReference(Situation&, const Str&) {}
