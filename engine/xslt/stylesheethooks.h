// The stylesheet layer's hooks into the tree layer: the checks of XSLT
// elements while a stylesheet is built, and the stylesheet steps that fill
// its compiled structures (rules, imports and includes, declarations).
#pragma once

#include "engine/tree/hooks.h"

class DataLine;

class StylesheetHooks : public TreeHooks {
public:
    // The one instance; it holds no state of its own.
    static StylesheetHooks& instance();

    // ---- Execution: the processor of the situation (processorhooks.cpp) ----
    // Each forwards to situation.getProcessor(); without one the outputter is
    // null and the others report error 1.
    OutputterEvents* currentOutputter(Situation& situation) override;
    int applyNamespaceAlias(Situation& situation, Element& element, const EQName& name, EQName& out,
                            int& aliased) override;
    void removeChildVariableBindings(Situation& situation, Daddy& daddy) override;
    // The processor's share of building, for every tree it reads.
    void setCurrentBuilder(Situation& situation, TreeBuilder* builder) override;
    void mapBaseURI(Situation& situation, const Str& base, Str& out) override;
    void addStylesheetReference(Situation& situation, const Str& href) override;
    // The instruction executor (executor.cpp).
    int executeInstruction(Situation& situation, XSLElement& element, Context& context, int resolvingGlobals) override;
    int runFallback(Situation& situation, Element& element, Context& context, int resolvingGlobals, int& ran) override;

    // ---- Element checks (checks.cpp, avt.cpp) ----
    // The attribute check, then the top-level check, of a new XSLT element.
    int checkElement(Situation& situation, XSLElement& element) override;
    int validateChildren(Situation& situation, XSLElement& element) override;
    // Every attribute of a literal result element (or of an unknown XSLT
    // element in forwards-compatible mode) as an attribute value template.
    int compileAttribute(Situation& situation, Attribute& attribute) override;

    // ---- Stylesheet structures (structures and loading) ----

    // The top-level declarations of an element that has ended: rules,
    // whitespace tests, attribute sets, aliases, variables, output settings,
    // imports and includes (declarations.cpp, modules.cpp). The tree moves
    // its current parent back afterwards.
    int processStylesheetElement(Situation& situation, Tree& tree, Element& element, TreeBuilder* builder) override;
    int parsePrefixList(Situation& situation, Tree& tree, const Str& value, int code) override;
    StylesheetStructure* newImportStructure(Tree& tree, StylesheetStructure* importing) override;
    // At the end of the main module: precedences, the merge of declarations,
    // then the redefinition warnings.
    int checkRedefinitions(Situation& situation, Tree& tree) override;
    // The attribute sets named by the element's use-attribute-sets, seeing
    // only global variables (executor.cpp).
    int executeAttributeSets(Situation& situation, Element& element, Context& context, int resolvingGlobals) override;

    // Reads a module for xsl:import or xsl:include from line, which this call
    // takes over (closed and deleted on every way), into tree, named uri.
    // The tree must be built without stylesheet steps (a document tree);
    // owned tells whether the caller deletes it (else its reader keeps it).
    // With a processor in the situation the processor reads and keeps it;
    // without one the default parses a document tree with a builder of its own.
    // 0, or 1 after an error (tree then null).
    virtual int readModuleTree(Situation& situation, DataLine* line, const Str& uri, Tree*& tree, int& owned);
};
