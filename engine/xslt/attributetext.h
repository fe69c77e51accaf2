// The text of an XSLT element's attribute at a context: its attribute value
// template evaluated there, for the instructions that read such attributes
// once per execution (xsl:sort, xsl:number).
#pragma once

#include "engine/base/str.h"

class Context;
class Element;
class Expression;
class Situation;

// The text of an attribute value template of one literal part (the same at
// every context), or null for any other expression.
const Str* literalTemplateText(const Expression& compiled);

// The attribute with that XSLAttributeCode evaluated at context (its
// literal text when it holds no compiled template) into out; present tells
// whether the element has it (out is then emptied). 0, or 1 after an error.
int attributeText(Situation& situation, Element& element, int code, Context& context, int resolvingGlobals, Str& out,
                  bool& present);
