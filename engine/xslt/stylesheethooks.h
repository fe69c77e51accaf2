// The stylesheet layer's hooks into the tree layer: the checks of XSLT
// elements while a stylesheet is built, and the stylesheet steps that fill
// its compiled structures (rules, imports and includes, declarations).
#pragma once

#include "engine/tree/hooks.h"

class StylesheetHooks : public TreeHooks {
public:
    // The one instance; it holds no state of its own.
    static StylesheetHooks& instance();

    // ---- Element checks (checks.cpp, avt.cpp) ----
    // The attribute check, then the top-level check, of a new XSLT element.
    int checkElement(Situation& situation, XSLElement& element) override;
    int validateChildren(Situation& situation, XSLElement& element) override;
    // Every attribute of a literal result element (or of an unknown XSLT
    // element in forwards-compatible mode) as an attribute value template.
    int compileAttribute(Situation& situation, Attribute& attribute) override;

    // ---- Stylesheet structures (structures and loading) ----
};
