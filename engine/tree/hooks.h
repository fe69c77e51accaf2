// The calls that the tree layer makes into the layers above it: compiled
// expressions (patterns, attribute value templates), the processor of the
// run (its outputter, namespace aliases, attribute sets, fallback) and the
// stylesheet compiler (element checks, top-level declarations). The XPath and
// XSLT layers derive from these interfaces; a tree uses TreeHooks::defaults()
// until its owner installs others.
#pragma once

#include <cstdint>

#include "engine/base/memory.h"
#include "engine/base/names.h"
#include "engine/base/str.h"

class Attribute;
class Context;
class Daddy;
class Element;
class OutputterEvents;
class Situation;
class StylesheetStructure;
class Tree;
class TreeBuilder;
class XSLElement;

// A compiled expression as the tree holds it (an attribute's value template
// or expression, a key's pattern). Owned by its attribute.
class TreeExpression : public Allocated {
public:
    virtual ~TreeExpression();
    // Whether the context's current node matches the expression as a
    // pattern: 0 with matched set, or 1 after an error.
    virtual int matchesPattern(Situation& situation, Context& context, int& matched) = 0;
    // Appends the expression's value at the context, converted to a string.
    virtual int evaluateToString(Situation& situation, Context& context, DStr& out) = 0;
};

// Every operation answers 0, or 1 after reporting through the situation.
class TreeHooks {
public:
    virtual ~TreeHooks();

    // The hooks of a tree without stylesheet layer: documents build and read,
    // stylesheet-only steps do nothing, execution reports error 1.
    static TreeHooks& defaults();

    // Execution (the processor of the situation's run).
    // The processor's current outputter, or null when no run is under way.
    virtual OutputterEvents* currentOutputter(Situation& situation);
    // When the uri of a literal result element's name has an alias, sets
    // aliased and makes out the name with the alias for its uri.
    virtual int applyNamespaceAlias(Situation& situation, Element& element, const EQName& name, EQName& out,
                                    int& aliased);
    virtual int executeAttributeSets(Situation& situation, Element& element, Context& context, int resolvingGlobals);
    virtual void removeChildVariableBindings(Situation& situation, Daddy& daddy);
    // Runs the xsl:fallback children; ran tells whether there was one.
    virtual int runFallback(Situation& situation, Element& element, Context& context, int resolvingGlobals, int& ran);
    virtual int executeInstruction(Situation& situation, XSLElement& element, Context& context, int resolvingGlobals);

    // Stylesheet building.
    // The attribute and top-level checks of an XSLT element.
    virtual int checkElement(Situation& situation, XSLElement& element);
    // The check of an XSLT element's children, at its end.
    virtual int validateChildren(Situation& situation, XSLElement& element);
    // Compiles an attribute of a stylesheet element as an attribute value template.
    virtual int compileAttribute(Situation& situation, Attribute& attribute);
    // The exclude- and extension-element-prefixes of a stylesheet element.
    virtual int parsePrefixList(Situation& situation, Tree& tree, const Str& value, int code);
    // The stylesheet steps of an element that has ended (rules, imports, ...).
    // The element is still the current parent; afterwards the tree makes its
    // parent (as it was before the call) current again.
    virtual int processStylesheetElement(Situation& situation, Tree& tree, Element& element, TreeBuilder* builder);
    // The structure of a module brought in by xsl:import, inserted in front of
    // the importing structure's imports; null in trees without stylesheet layer.
    virtual StylesheetStructure* newImportStructure(Tree& tree, StylesheetStructure* importing);
    // After a stylesheet is built: the redefinition warnings.
    virtual int checkRedefinitions(Situation& situation, Tree& tree);

    // The processor's share of building.
    virtual void setCurrentBuilder(Situation& situation, TreeBuilder* builder);
    // The processor's mapping of a base URI (the URI itself by default).
    virtual void mapBaseURI(Situation& situation, const Str& base, Str& out);
    // An accepted xml-stylesheet reference (option 0x100).
    virtual void addStylesheetReference(Situation& situation, const Str& href);
};
